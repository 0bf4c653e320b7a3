/*
 * Turns Qt's signal-driven network reply into one awaitable call. Reply signals, two timers and
 * the cancellation bridge feed a single semaphore, on which the coroutine sleeps. Once woken, it
 * consults the token, then the time-out flag, then the reply itself, and throws or fills the
 * result accordingly. The handlers refer to locals of the coroutine, so the order in which those
 * are declared matters.
 */
#include "system/HttpExchange.h"

#include "system/CancellationBridge.h"
#include "util/AsyncSemaphore.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>

#include <memory>

namespace {

struct DeleteLater
{
    void operator()(QObject* object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace

// A header that is present with an empty value gives an empty array, which differs from nullopt
// for a header that is absent.
std::optional<QByteArray> HttpExchangeResult::Header(const QByteArray& name) const
{
    for (const auto& [key, value] : Headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// The request, verb and body are taken by value because the coroutine may outlive the caller's
// temporaries. The client is a reference and must stay alive until the task ends.
QCoro::Task<HttpExchangeResult> HttpExchange::SendAsync(QNetworkAccessManager& client, QNetworkRequest request, QByteArray verb,
                                                        QByteArray body, Limits limits, CancellationToken token, ReadMode mode)
{
    // Checked before the reply is created, so a token cancelled beforehand sends nothing.
    token.throwIfCancellationRequested();

    // Replies are released through the event loop: abort() emits from inside itself.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(verb == "GET" && body.isEmpty() ? client.get(request)
                                                                                      : client.sendCustomRequest(request, verb, body));

    HttpExchangeResult result;
    // Starts without permits, so the wait below suspends until end() releases one. A release that
    // comes before the wait is kept, not lost.
    AsyncSemaphore done(0);
    bool ended = false;
    bool connected = false;
    bool timedOut = false;
    // Several sources may fire for one exchange, such as metaDataChanged and later finished; the
    // flag lets only the first release the semaphore.
    auto end = [&] {
        if (!ended) {
            ended = true;
            done.release();
        }
    };
    auto markConnected = [&] { connected = true; };
    auto expire = [&] {
        timedOut = true;
        end();
    };
    auto expireConnect = [&] {
        if (!connected)
            expire();
    };

    // Every connection ends with the scope, before the locals it refers to.
    QObject scope;
    QTimer total;
    QTimer connectLimit;
    QObject::connect(reply.get(), &QNetworkReply::finished, &scope, end);
    // Each of these signals shows that the connection is up. The encrypted signal comes only with
    // TLS, so plain HTTP relies on the others.
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &scope, markConnected);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &scope, markConnected);
    QObject::connect(reply.get(), &QIODevice::readyRead, &scope, markConnected);
    QObject::connect(reply.get(), &QNetworkReply::encrypted, &scope, markConnected);
    // The finished connection stays in place too, so a failure before any header still ends the
    // wait.
    if (mode == ReadMode::HeadersOnly)
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &scope, end);
    // Zero is a real limit that expires on the next pass of the event loop; NoLimit is -1 and
    // starts no timer.
    if (limits.Total.count() >= 0) {
        total.setSingleShot(true);
        QObject::connect(&total, &QTimer::timeout, &scope, expire);
        total.start(limits.Total);
    }
    if (limits.Connect.count() >= 0) {
        connectLimit.setSingleShot(true);
        QObject::connect(&connectLimit, &QTimer::timeout, &scope, expireConnect);
        connectLimit.start(limits.Connect);
    }
    auto cancel = [&] { end(); };
    // Declared last and so destroyed first, while the callback, scope and semaphore it leads to
    // still exist.
    const CancellationBridge bridge(token, &scope, cancel);

    co_await done.acquireAsync();

    // abort() emits finished synchronously; with the scope disconnected, no handler runs while the
    // outcome is being worked out.
    QObject::disconnect(reply.get(), nullptr, &scope, nullptr);
    total.stop();
    connectLimit.stop();

    // The cancel callback sets no flag, so the token itself is asked. Asking it first lets a
    // cancellation win over a limit that ran out at the same moment.
    if (token.isCancellationRequested()) {
        reply->abort();
        throw OperationCanceledError();
    }
    if (timedOut) {
        reply->abort();
        result.TimedOut = true;
        result.Error = QNetworkReply::TimeoutError;
        result.ErrorText = QStringLiteral("timed out");
        co_return result;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.StatusCode = status.isValid() ? status.toInt() : 0;
    result.Headers = reply->rawHeaderPairs();
    result.Http2Used = reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
    if (reply->isFinished()) {
        result.Body = reply->readAll();
        // An error status is an answer; its "error" is only the status restated.
        if (reply->error() != QNetworkReply::NoError && result.StatusCode == 0) {
            // A 404 keeps NoError with StatusCode 404, while a refused connection has status 0 and
            // is recorded here.
            result.Error = reply->error();
            result.ErrorText = reply->errorString();
        }
    } else {
        // Reached when the headers ended the wait with the body still arriving; aborting drops the
        // rest of the transfer.
        reply->abort();
    }
    co_return result;
}
