#pragma once

#include "viewmodels/SubscriptionFetchResult.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The HTTP side of subscription downloads: one network manager, made on the
// owner's thread on first use, whose proxy follows the running session. While a
// session runs every request goes through its local HTTP proxy, loopback URLs
// included (a proxy factory of this manager's own, so Qt's application-wide rule
// that loopback never takes a proxy does not apply); otherwise the system's proxy
// settings decide.
//
// Requests never throw: every failure becomes the result's error text. Only http
// and https URLs are fetched. A request has an overall time limit of its own (Qt's
// transfer time-out only measures inactivity) and a body size limit.
class SubscriptionHttpClient : public QObject
{
    Q_OBJECT

public:
    using ProxyUrlProvider = std::function<std::optional<QString>()>;

    static constexpr const char* DefaultUserAgent = "v2ezaV/7.22";

    explicit SubscriptionHttpClient(QObject* parent = nullptr);
    ~SubscriptionHttpClient() override;

    // Asked for every request: "http://127.0.0.1:<port>" while a session runs.
    void SetLocalProxyUrlProvider(ProxyUrlProvider provider);

    // 10 seconds by default: the whole request, body included.
    void SetRequestTimeLimit(std::chrono::milliseconds limit) { m_requestTimeLimit = limit; }
    std::chrono::milliseconds RequestTimeLimit() const { return m_requestTimeLimit; }
    // 16 MiB by default; a larger body fails the request.
    void SetMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }

    // GET `url` with `userAgent` (or the default one). With `headersOnly` the
    // request ends as soon as the response headers are in. `timeout` limits this
    // request further.
    QCoro::Task<SubscriptionFetchResult> FetchSubscriptionAsync(QString url, NullableString userAgent, bool headersOnly,
                                                                std::optional<std::chrono::milliseconds> timeout);

    // Why `url` cannot be fetched, in the UI language: it is no absolute http
    // or https address. Nothing for a URL a request can be made to.
    static std::optional<QString> UrlProblem(const QString& url);

    // The parsed "subscription-userinfo" header of a response, when it has one.
    static std::optional<SubscriptionUserInfo> ReadUserInfo(const QNetworkReply* reply);

private:
    QNetworkAccessManager* manager();

    // Shared with the manager's proxy factory, which may ask from another thread
    // of the network stack; the provider only reads plain values.
    std::shared_ptr<ProxyUrlProvider> m_proxyUrlProvider;
    QNetworkAccessManager* m_manager = nullptr;
    std::chrono::milliseconds m_requestTimeLimit{10000};
    qint64 m_maxBodyBytes = 16 * 1024 * 1024;
};
