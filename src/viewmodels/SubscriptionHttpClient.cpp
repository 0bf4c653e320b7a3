#include "viewmodels/SubscriptionHttpClient.h"

#include "system/Loc.h"
#include "viewmodels/SubscriptionUserInfoParser.h"
#include "viewmodels/ViewModelsLog.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// The running session's local proxy for every destination while it runs, the
// system's proxy settings otherwise.
class RunningCoreOrSystemProxy : public QNetworkProxyFactory
{
public:
    explicit RunningCoreOrSystemProxy(std::shared_ptr<SubscriptionHttpClient::ProxyUrlProvider> provider) : m_provider(std::move(provider))
    {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        if (*m_provider) {
            if (const std::optional<QString> url = (*m_provider)()) {
                const QUrl proxy(*url, QUrl::StrictMode);
                if (proxy.isValid() && !proxy.host().isEmpty() && proxy.port() > 0)
                    return {QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host(), quint16(proxy.port()))};
                qCWarning(lcViewModels) << "The session's local proxy address is not usable; going without it";
            }
        }
        return QNetworkProxyFactory::systemProxyForQuery(query);
    }

private:
    std::shared_ptr<SubscriptionHttpClient::ProxyUrlProvider> m_provider;
};

struct ReplyDeleter
{
    void operator()(QNetworkReply* reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

// The body as text by the charset the response declares (UTF-8 when none);
// nothing for a charset this program cannot decode.
std::optional<QString> decodeBody(const QByteArray& body, const QByteArray& contentType)
{
    QByteArray charset;
    for (const QByteArray& parameter : contentType.split(';')) {
        const QByteArray p = parameter.trimmed();
        if (p.toLower().startsWith("charset=")) {
            charset = p.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (charset.isEmpty())
        return QStringDecoder(QStringDecoder::Utf8).decode(body);
    const QByteArray name = charset.toLower();
    if (name == "us-ascii" || name == "ascii")
        return QStringDecoder(QStringDecoder::Latin1).decode(body);
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForName(name.constData());
    if (!encoding || *encoding == QStringConverter::System)
        return std::nullopt;
    return QStringDecoder(*encoding).decode(body);
}

QString statusMessage(int status, const QString& reason)
{
    const QString answer = reason.trimmed().isEmpty() ? QString::number(status) : QStringLiteral("%1 %2").arg(status).arg(reason.trimmed());
    return Loc::Format(QStringLiteral("Subscription_HttpStatus"), {answer});
}

// The reply's own error text, with a reason where Qt gives none: its safety
// check against decompression bombs fails with "Decompression failed: " and
// nothing after it (and the encoding header is gone by then). That check fires
// only past the body limit (set on each request), so that is the reason.
QString failureText(const QNetworkReply* reply, qint64 maxBodyBytes)
{
    const QString text = reply->errorString().trimmed();
    if ((reply->error() == QNetworkReply::ProtocolFailure || reply->error() == QNetworkReply::UnknownContentError)
        && text.endsWith(QLatin1Char(':')))
        return Loc::Format(QStringLiteral("Subscription_TooLarge"), {maxBodyBytes});
    return reply->errorString();
}

// Why a redirect the response asked for was not followed; nothing when it was
// not refused (a 3xx status without one, say). Only the target's scheme is
// named: the address itself may carry a token.
std::optional<QString> refusedRedirect(const QNetworkReply* reply, int status)
{
    if (status < 300 || status > 399 || !reply->hasRawHeader("Location"))
        return std::nullopt;
    const QUrl target = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location").trimmed()));
    const QString scheme = target.scheme().toLower();
    switch (reply->error()) {
    case QNetworkReply::TooManyRedirectsError:
        return Loc::Format(QStringLiteral("Subscription_RedirectTooMany"), {QStringLiteral("%1 %2").arg(status).arg(reply->errorString())});
    case QNetworkReply::InsecureRedirectError:
        return Loc::GetString(QStringLiteral("Subscription_RedirectInsecure"));
    case QNetworkReply::NoError:
        return std::nullopt;
    default:
        break;
    }
    if (scheme != u"http" && scheme != u"https")
        return Loc::Format(QStringLiteral("Subscription_RedirectScheme"), {scheme.isEmpty() ? QStringLiteral("(none)") : scheme});
    return Loc::Format(QStringLiteral("Subscription_RedirectFailed"), {reply->errorString()});
}

} // namespace

SubscriptionHttpClient::SubscriptionHttpClient(QObject* parent) : QObject(parent), m_proxyUrlProvider(std::make_shared<ProxyUrlProvider>())
{}

SubscriptionHttpClient::~SubscriptionHttpClient() = default;

void SubscriptionHttpClient::SetLocalProxyUrlProvider(ProxyUrlProvider provider)
{
    *m_proxyUrlProvider = std::move(provider);
}

QNetworkAccessManager* SubscriptionHttpClient::manager()
{
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        m_manager->setProxyFactory(new RunningCoreOrSystemProxy(m_proxyUrlProvider));
    }
    return m_manager;
}

std::optional<QString> SubscriptionHttpClient::UrlProblem(const QString& url)
{
    const QUrl target(url, QUrl::StrictMode);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.isRelative() || target.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return Loc::GetString(QStringLiteral("Subscription_InvalidUrl"));
    return std::nullopt;
}

std::optional<SubscriptionUserInfo> SubscriptionHttpClient::ReadUserInfo(const QNetworkReply* reply)
{
    static const QByteArray header = QByteArrayLiteral("subscription-userinfo");
    if (!reply || !reply->hasRawHeader(header))
        return std::nullopt;
    // Several headers of the name arrive joined with ", "; the first one counts.
    QByteArray value = reply->rawHeader(header);
    const qsizetype comma = value.indexOf(", ");
    if (comma >= 0)
        value.truncate(comma);
    return SubscriptionUserInfoParser::ParseSubscriptionUserInfo(QString::fromUtf8(value));
}

QCoro::Task<SubscriptionFetchResult> SubscriptionHttpClient::FetchSubscriptionAsync(QString url, NullableString userAgent, bool headersOnly,
                                                                                    std::optional<std::chrono::milliseconds> timeout)
{
    SubscriptionFetchResult result;
    if (std::optional<QString> problem = UrlProblem(url)) {
        result.Error = std::move(problem);
        co_return result;
    }
    const QUrl target(url, QUrl::StrictMode);

    QNetworkRequest request(target);
    request.setRawHeader("User-Agent", userAgent ? userAgent->toUtf8() : QByteArray(DefaultUserAgent));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A compressed body is checked for a bomb only once it has decoded to this
    // much, which the body limit would refuse anyway; below it nothing fails
    // for its compression ratio alone.
    request.setDecompressedSafetyCheckThreshold(m_maxBodyBytes);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager()->get(request));
    QNetworkReply* const r = reply.get();

    enum class Stop
    {
        None,
        TimeLimit,
        TooLarge,
        HeadersIn
    };
    auto stop = std::make_shared<Stop>(Stop::None);
    std::chrono::milliseconds limit = m_requestTimeLimit;
    if (timeout && *timeout < limit)
        limit = *timeout;
    // The wait ends on this timer: when the reply finishes, or at once when
    // the request is stopped early. A reply that has already failed is not
    // aborted (the network code would fail it a second time); the deleter
    // drops its connection instead. Shared with the handlers, which the reply
    // may still call after this routine has returned.
    const auto done = std::make_shared<QTimer>();
    done->setSingleShot(true);
    done->start(limit + std::chrono::seconds(1));
    connect(r, &QNetworkReply::finished, done.get(), [timer = done.get()]() { timer->start(0); });
    auto stopWith = [r, stop, done](Stop why) {
        if (*stop != Stop::None)
            return;
        *stop = why;
        // The headers are all a probe wants: its reply is dropped by the
        // deleter, which ends the request without failing the reply. An abort
        // here could meet a failure the network thread has already sent on its
        // way (an error status), which Qt would then report a second time.
        if (why == Stop::HeadersIn || r->isFinished() || r->error() != QNetworkReply::NoError) {
            done->start(0);
            return;
        }
        // Not from inside the reply's own signal: the network code goes on after it.
        QMetaObject::invokeMethod(
            r,
            [r]() {
                if (!r->isFinished() && r->error() == QNetworkReply::NoError)
                    r->abort();
            },
            Qt::QueuedConnection);
        // The abort finishes the reply; should the reply fail before the abort
        // runs, it is left alone and the wait ends here all the same.
        done->start(std::chrono::milliseconds(50));
    };
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    connect(&limitTimer, &QTimer::timeout, r, [stopWith]() { stopWith(Stop::TimeLimit); });
    limitTimer.start(limit);
    if (headersOnly) {
        connect(r, &QNetworkReply::metaDataChanged, r, [r, stopWith]() {
            const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // A redirect that will be followed is not the answer yet.
            const bool redirect = status.toInt() >= 300 && status.toInt() < 400 && r->hasRawHeader("Location");
            if (status.isValid() && !redirect)
                stopWith(Stop::HeadersIn);
        });
    } else {
        const qint64 maxBytes = m_maxBodyBytes;
        connect(r, &QNetworkReply::downloadProgress, r, [stopWith, maxBytes](qint64 received, qint64) {
            if (received > maxBytes)
                stopWith(Stop::TooLarge);
        });
    }

    if (!r->isFinished())
        co_await *done;
    limitTimer.stop();
    done->stop();

    switch (*stop) {
    case Stop::TimeLimit:
        result.Error = Loc::Format(QStringLiteral("Subscription_TimedOut"), {double(limit.count()) / 1000.0});
        co_return result;
    case Stop::TooLarge:
        result.Error = Loc::Format(QStringLiteral("Subscription_TooLarge"), {m_maxBodyBytes});
        co_return result;
    case Stop::None:
    case Stop::HeadersIn:
        break;
    }

    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        result.Error = failureText(r, m_maxBodyBytes);
        co_return result;
    }
    const int code = status.toInt();
    if (code < 200 || code > 299) {
        result.Error
            = refusedRedirect(r, code).value_or(statusMessage(code, r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
        co_return result;
    }
    if (*stop != Stop::HeadersIn && r->error() != QNetworkReply::NoError) {
        // The status line was fine but the body broke off, or could not be decoded.
        result.Error = failureText(r, m_maxBodyBytes);
        co_return result;
    }
    if (!headersOnly) {
        std::optional<QString> text = decodeBody(r->readAll(), r->rawHeader("Content-Type"));
        if (!text) {
            result.Error = Loc::GetString(QStringLiteral("Subscription_BadCharset"));
            co_return result;
        }
        result.Content = std::move(*text);
    }
    result.Usage = ReadUserInfo(r);
    co_return result;
}
