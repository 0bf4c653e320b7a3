/*
 * Runs GET requests as coroutines on top of Qt's signal-driven replies, yielding either a whole
 * body or a response whose body is read in pieces. Both request paths check the token, start the
 * reply, suspend in a ReplyWait and then inspect the reply, because the wait tells them only that
 * something happened, not what. A stop callback carries cancellation, and the deadline where there
 * is one, into the wait. The shared failure check turns bad statuses and broken transfers into
 * UpdateNetworkError.
 */
#include "system/UpdateHttpClient.h"

#include "system/SystemLog.h"
#include "system/UpdateErrors.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <coroutine>
#include <functional>

namespace {

// How often a waiting request looks at its token and its deadline. Cancellation may
// come from any thread, so it is polled here rather than posted to a reply that may
// be gone by the time the post arrives.
constexpr int TickMs = 50;

// Deferred deletion matters because a coroutine resumes inside a timer callback bound to the
// wait's context object: when it then drops that object, the callback is still on the stack.
struct LaterDeleter
{
    void operator()(QObject* o) const
    {
        if (o)
            o->deleteLater();
    }
};

// Suspends until the reply has finished, has data (when asked for), its headers
// arrived (when asked for), or stop() says so. Resumes through the event loop, never
// from inside the reply's own signal. Copies share one state (the coroutine machinery
// may copy an awaiter).
class ReplyWait
{
public:
    // A finished reply ends the wait in every mode; Data and Headers only add earlier reasons to
    // wake.
    enum class For
    {
        Finish,
        Data,
        Headers
    };

    ReplyWait(QNetworkReply* reply, For what, std::function<bool()> stop) : m_state(std::make_shared<State>(reply, what, std::move(stop)))
    {}

    // When this is true the coroutine does not suspend and no context is made, which is why the
    // state's destructor tests for one.
    bool await_ready() const { return m_state->ready(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The callbacks hold a plain pointer: a shared one would form a cycle, as the state owns
        // the context and the context's connections own the callbacks. The awaiter in the
        // suspended coroutine keeps the state alive.
        State* state = m_state.get();
        state->context.reset(new QObject);
        QObject* context = state->context.get();
        auto fire = [state, handle, context] {
            if (state->fired)
                return;
            // Several signals can come before the zero timer runs, for example readyRead and then
            // finished. Only the first may schedule a resume, since resuming the same suspension
            // twice is undefined.
            state->fired = true;
            QTimer::singleShot(0, context, [handle] { handle.resume(); });
        };
        QObject::connect(state->reply, &QNetworkReply::finished, context, fire);
        if (state->what == For::Data)
            QObject::connect(state->reply, &QNetworkReply::readyRead, context, fire);
        if (state->what == For::Headers) {
            // Metadata also changes for a redirect, so the condition is tested again on each
            // signal: a 302 leaves the coroutine waiting, the 200 after it wakes it.
            auto check = [state, fire] {
                if (state->ready())
                    fire();
            };
            QObject::connect(state->reply, &QNetworkReply::metaDataChanged, context, check);
            QObject::connect(state->reply, &QNetworkReply::readyRead, context, check);
        }
        state->tick = new QTimer(context);
        QObject::connect(state->tick, &QTimer::timeout, context, [state, fire] {
            if (state->stop())
                fire();
        });
        state->tick->start(TickMs);
    }
    void await_resume() const {}

    static bool HeadersArrived(QNetworkReply* reply)
    {
        // Before an answer the attribute is invalid. Any 3xx status counts as not yet arrived, so
        // a reply that ends with one is noticed through its finish instead.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A redirect is followed inside the reply; only the final answer counts.
        return status.isValid() && (status.toInt() < 300 || status.toInt() >= 400);
    }

private:
    struct State
    {
        State(QNetworkReply* r, For w, std::function<bool()> s) : reply(r), what(w), stop(std::move(s)) {}
        // The context goes later; nothing may reach this state once it is gone.
        ~State()
        {
            if (context) {
                // The context outlives this state until the event loop deletes it, so the reply's
                // signals are cut and the timer is deleted at once; a later tick would otherwise
                // use a destroyed state.
                QObject::disconnect(reply, nullptr, context.get(), nullptr);
                delete tick;
            }
        }
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        bool ready() const
        {
            // Asking stop() here as well means an already cancelled or expired request does not
            // suspend at all.
            if (reply->isFinished() || stop())
                return true;
            if (what == For::Data)
                return reply->bytesAvailable() > 0;
            if (what == For::Headers)
                return HeadersArrived(reply);
            return false;
        }
        QNetworkReply* reply;
        For what;
        std::function<bool()> stop;
        std::unique_ptr<QObject, LaterDeleter> context;
        QTimer* tick = nullptr;
        bool fired = false;
    };
    std::shared_ptr<State> m_state;
};

// Gives 0 when no HTTP status was received, because an invalid variant converts to 0.
int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A finished or header-complete reply that is not a 2xx answer becomes the error.
void throwIfFailed(QNetworkReply* reply)
{
    // The status is judged before Qt's own error, which is also set for answers such as 404; that
    // one becomes "HTTP status 404 (Not Found)". A connection lost after a 200 falls through to
    // the error string, with 200 as its status code.
    const int status = statusOf(reply);
    if (status != 0 && (status < 200 || status > 299)) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        const QString text = reason.isEmpty() ? QStringLiteral("HTTP status %1").arg(status)
                                              : QStringLiteral("HTTP status %1 (%2)").arg(status).arg(reason);
        throw UpdateNetworkError(text, status);
    }
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateNetworkError(reply->errorString(), status);
}

} // namespace

UpdateHttpResponse::UpdateHttpResponse(QNetworkReply* reply) : m_reply(reply)
{}

// The response owns its reply. Dropping it midway aborts the transfer, so the rest of the body is
// not downloaded for nobody.
UpdateHttpResponse::~UpdateHttpResponse()
{
    if (!m_reply->isFinished())
        m_reply->abort();
    m_reply->deleteLater();
}

int UpdateHttpResponse::StatusCode() const
{
    return statusOf(m_reply);
}

std::optional<qint64> UpdateHttpResponse::ContentLength() const
{
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid())
        return std::nullopt;
    // A length that does not parse or is negative is reported as absent, leaving 0 to mean a body
    // declared empty.
    bool ok = false;
    const qint64 n = length.toLongLong(&ok);
    return ok && n >= 0 ? std::optional<qint64>(n) : std::nullopt;
}

// The buffer must stay valid until the task completes, as the coroutine may suspend before filling
// it. maxBytes must be above 0, or a read of nothing would look like the end of the body.
QCoro::Task<qint64> UpdateHttpResponse::ReadAsync(char* buffer, qint64 maxBytes, CancellationToken token)
{
    for (;;) {
        token.throwIfCancellationRequested();
        // Buffered bytes are handed out before the finish is looked at, so a finished reply is
        // drained first and only then reports its end or its failure.
        if (m_reply->bytesAvailable() > 0)
            co_return m_reply->read(buffer, maxBytes);
        if (m_reply->isFinished()) {
            throwIfFailed(m_reply);
            co_return 0;
        }
        // No clock takes part here. After a cancellation the wait ends and the check at the top of
        // the loop throws.
        auto stop = [token] { return token.isCancellationRequested(); };
        ReplyWait wait(m_reply, ReplyWait::For::Data, stop);
        co_await wait;
    }
}

UpdateHttpClient::UpdateHttpClient(const QNetworkProxy& proxy, std::chrono::milliseconds timeout,
                                   std::optional<QSslConfiguration> sslConfiguration)
    : m_manager(std::make_unique<QNetworkAccessManager>())
    , m_timeout(timeout)
    , m_ssl(std::move(sslConfiguration))
{
    m_manager->setProxy(proxy);
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

UpdateHttpClient::~UpdateHttpClient() = default;

void UpdateHttpClient::SetHeader(const QByteArray& name, const QByteArray& value)
{
    // Names match without regard to case, and the first spelling stays: setting "user-agent" after
    // "User-Agent" changes only the value.
    for (auto& h : m_headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    m_headers.append({name, value});
}

QByteArray UpdateHttpClient::Header(const QByteArray& name) const
{
    for (const auto& h : m_headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QNetworkProxy UpdateHttpClient::Proxy() const
{
    return m_manager->proxy();
}

QNetworkReply* UpdateHttpClient::Send(const QUrl& url)
{
    QNetworkRequest request(url);
    for (const auto& h : m_headers)
        request.setRawHeader(h.first, h.second);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (m_ssl)
        request.setSslConfiguration(*m_ssl);
    return m_manager->get(request);
}

QCoro::Task<QByteArray> UpdateHttpClient::GetBytesAsync(QUrl url, CancellationToken token)
{
    // Checked before sending, so a cancelled token starts no request.
    token.throwIfCancellationRequested();
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(Send(url));
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = m_timeout.count();
    // The clock is copied with its start time, so the copy measures the same span. A negative
    // limit turns the time-out off. Expiry is seen on a tick: with a limit of 120 ms, at about 150
    // ms.
    auto stop = [token, clock, limit] { return token.isCancellationRequested() || (limit >= 0 && clock.elapsed() >= limit); };
    ReplyWait wait(reply.get(), ReplyWait::For::Finish, stop);
    co_await wait;
    // The reply is asked, not the clock, so one that finished just as the time ran out is still
    // used. If both the token and the deadline ended the wait, cancellation wins.
    if (!reply->isFinished()) {
        reply->abort();
        if (token.isCancellationRequested())
            throw OperationCanceledError();
        throw UpdateTimeoutError();
    }
    throwIfFailed(reply.get());
    co_return reply->readAll();
}

QCoro::Task<std::unique_ptr<UpdateHttpResponse>> UpdateHttpClient::GetHeadersAsync(QUrl url, CancellationToken token)
{
    token.throwIfCancellationRequested();
    QNetworkReply* reply = Send(url);
    // Ownership passes to the response straight away, so each throw below also aborts and releases
    // the reply.
    auto response = std::make_unique<UpdateHttpResponse>(reply);
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = m_timeout.count();
    auto stop = [token, clock, limit] { return token.isCancellationRequested() || (limit >= 0 && clock.elapsed() >= limit); };
    ReplyWait wait(reply, ReplyWait::For::Headers, stop);
    co_await wait;
    // A reply may finish without headers, as when the connection fails; that is left to the
    // failure check below instead of being called a time-out.
    if (!reply->isFinished() && !ReplyWait::HeadersArrived(reply)) {
        reply->abort();
        if (token.isCancellationRequested())
            throw OperationCanceledError();
        throw UpdateTimeoutError();
    }
    throwIfFailed(reply);
    co_return response;
}
