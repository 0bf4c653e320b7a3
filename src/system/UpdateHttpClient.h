#pragma once

#include "util/CancellationToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

// A response whose headers have arrived; the body is read piece by piece.
class UpdateHttpResponse
{
public:
    explicit UpdateHttpResponse(QNetworkReply* reply);
    ~UpdateHttpResponse();
    UpdateHttpResponse(const UpdateHttpResponse&) = delete;
    UpdateHttpResponse& operator=(const UpdateHttpResponse&) = delete;

    int StatusCode() const;
    // From Content-Length; none when the server sent none.
    std::optional<qint64> ContentLength() const;
    // Up to maxBytes of the body; 0 at its end. Throws UpdateNetworkError when the
    // transfer breaks, OperationCanceledError when the token is cancelled.
    QCoro::Task<qint64> ReadAsync(char* buffer, qint64 maxBytes, CancellationToken token);

private:
    QNetworkReply* m_reply;
};

// The HTTP client of every update request. It owns its connections and is used on
// the thread that made it. Redirects are followed (never from HTTPS to HTTP), and
// the proxy is exactly the one given: with none, no proxy at all, whatever the
// environment says.
class UpdateHttpClient
{
public:
    UpdateHttpClient(const QNetworkProxy& proxy, std::chrono::milliseconds timeout,
                     std::optional<QSslConfiguration> sslConfiguration = std::nullopt);
    ~UpdateHttpClient();
    UpdateHttpClient(const UpdateHttpClient&) = delete;
    UpdateHttpClient& operator=(const UpdateHttpClient&) = delete;

    // Sent with every request; a later value of the same name replaces the earlier one.
    void SetHeader(const QByteArray& name, const QByteArray& value);
    QByteArray Header(const QByteArray& name) const;
    std::chrono::milliseconds Timeout() const { return m_timeout; }
    QNetworkProxy Proxy() const;

    // The whole body; the time-out covers the whole request. A status outside 2xx or
    // a transfer failure throws UpdateNetworkError; the time-out throws
    // UpdateTimeoutError; the token's cancellation OperationCanceledError.
    QCoro::Task<QByteArray> GetBytesAsync(QUrl url, CancellationToken token);
    // Completes once the headers of a 2xx answer have arrived; the time-out covers only
    // that far. Failures as for GetBytesAsync.
    QCoro::Task<std::unique_ptr<UpdateHttpResponse>> GetHeadersAsync(QUrl url, CancellationToken token);

private:
    QNetworkReply* Send(const QUrl& url);

    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::chrono::milliseconds m_timeout;
    std::optional<QSslConfiguration> m_ssl;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
};
