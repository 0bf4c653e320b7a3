/*
 * Reduces one gRPC exchange with a local routing API to a RouteTestResult. TestAsync forwards to a
 * shared instance; Test encodes the target, awaits the exchange and judges the answer from the
 * transport inward: timeout, HTTP answer, protocol, HTTP status, gRPC status, body. The first
 * check that fails supplies the text, so the order of the branches matters.
 */
#include "system/RouteTestService.h"

#include "system/HttpExchange.h"
#include "system/RouteTestProtocol.h"
#include "system/SystemLog.h"
#include "util/PercentEncoding.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QUrl>

namespace {

// The first value of a gRPC field: from the trailers when the answer had any, else from
// the headers. Qt files trailer fields among the reply's headers, after the header
// block's own fields, so the last occurrence is the trailer's.
std::optional<QByteArray> GrpcField(const HttpExchangeResult& answer, const QByteArray& name)
{
    std::optional<QByteArray> found;
    for (const auto& [key, value] : answer.Headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            found = value;
    // An absent field gives nullopt, not an empty value; Test needs the difference for
    // grpc-status.
    return found;
}

} // namespace

RouteTestService::RouteTestService(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds callTimeout)
    : m_client(std::make_unique<QNetworkAccessManager>())
    , m_connectTimeout(connectTimeout)
    , m_callTimeout(callTimeout)
{
    // The loopback API is never reached through a proxy, whatever the environment says.
    m_client->setProxy(QNetworkProxy::NoProxy);
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
RouteTestService::~RouteTestService() = default;

RouteTestResult RouteTestService::Failed(const QString& text)
{
    return RouteTestResult{text, RouteTestOutcome::Failed};
}

QCoro::Task<RouteTestResult> RouteTestService::TestAsync(RouteTestEndpoint endpoint, RouteTestTarget target)
{
    // Never released: replies may still be finishing when the program ends.
    static RouteTestService* const shared = new RouteTestService();
    co_return co_await shared->Test(std::move(endpoint), std::move(target));
}

// The parameters are taken by value because the coroutine reads endpoint again after its
// suspension.
QCoro::Task<RouteTestResult> RouteTestService::Test(RouteTestEndpoint endpoint, RouteTestTarget target)
{
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1/xray.app.router.command.RoutingService/TestRoute").arg(endpoint.Port)));
    // A cleartext connection has no TLS handshake in which to agree on HTTP/2, so the client must
    // start with it directly.
    request.setAttribute(QNetworkRequest::Http2DirectAttribute, true);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    // A redirect is not followed: a 302 over HTTP/2 ends below as the failure "HTTP 302".
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/grpc"));
    request.setRawHeader("TE", "trailers");
    const QByteArray body = RouteTestProtocol::EncodeTestRouteRequest(target, endpoint.InboundTag);

    // Both limits are milliseconds, so swapping them would still compile: the call's comes first,
    // then the connection's.
    const HttpExchange::Limits limits{m_callTimeout, m_connectTimeout};
    const HttpExchangeResult answer = co_await HttpExchange::SendAsync(*m_client, request, "POST", body, limits);

    RouteTestResult result;
    if (answer.TimedOut) {
        result = Failed(QStringLiteral("timed out"));
    } else if (answer.StatusCode == 0) {
        result = Failed(answer.ErrorText.isEmpty() ? QStringLiteral("no answer") : answer.ErrorText);
    } else if (!answer.Http2Used) {
        result = Failed(QStringLiteral("the route-test API did not answer over HTTP/2"));
    } else if (answer.StatusCode < 200 || answer.StatusCode > 299) {
        // gRPC reports a failed call under HTTP 200 as well, so passing this check says nothing
        // yet about the call itself.
        result = Failed(QStringLiteral("HTTP %1").arg(answer.StatusCode));
    } else if (const std::optional<QByteArray> status = GrpcField(answer, "grpc-status"); !status) {
        result = Failed(QStringLiteral("no grpc-status in response"));
    } else if (*status == "0") {
        // Status 0 is gRPC's OK. The answer must still yield a tag to count as Matched.
        QString tag;
        if (RouteTestProtocol::TryDecodeOutboundTag(answer.Body, tag))
            result = RouteTestResult{tag, RouteTestOutcome::Matched};
        else
            result = Failed(QStringLiteral("malformed TestRoute response"));
    } else {
        // gRPC percent-encodes this field; a missing one becomes empty text, and the status number
        // is shown instead.
        const QString message = PercentEncoding::Decode(QString::fromUtf8(GrpcField(answer, "grpc-message").value_or(QByteArray())));
        // The wording alone marks this case, whatever the non-zero status; the result then names
        // the endpoint's default outbound.
        if (message.contains(QStringLiteral("not enough information for making a decision")))
            result = RouteTestResult{endpoint.DefaultOutboundTag, RouteTestOutcome::NoRuleMatched};
        else
            result = Failed(message.isEmpty() ? QStringLiteral("grpc-status ") + QString::fromUtf8(*status) : message);
    }
    if (result.Outcome == RouteTestOutcome::Failed)
        qCInfo(lcSystem) << "route test failed:" << result.Text;
    co_return result;
}
