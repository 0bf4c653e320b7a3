/*
 * Each check builds a client bound to the local proxy port, sends one request, awaits the answer
 * and reduces it to Unlocked or Blocked. They differ in what counts as proof: the OpenAI check
 * looks for signs of refusal, the Anthropic check goes by the status alone, and the Gemini check
 * must find a region in the body and then pass it through the term lists. The checks share only
 * the options, which they do not change, so they can run in any order.
 */
#include "system/AiUnlockCheckService.h"

#include "system/HttpExchange.h"
#include "system/SystemLog.h"
#include "util/JsonParser.h"
#include "util/TextRules.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSslConfiguration>

namespace {

const QByteArray BrowserUserAgent
    = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";

bool IsSuccessStatus(int code)
{
    return code >= 200 && code <= 299;
}

} // namespace

const QStringList AiUnlockCheckService::ConditionalTerms = {QStringLiteral("China"), QStringLiteral("中国")};
const QStringList AiUnlockCheckService::ExceptionTerms = {
    QStringLiteral("Hong Kong"), QStringLiteral("香港"),   QStringLiteral("Macau"), QStringLiteral("Macao"),
    QStringLiteral("澳门"),      QStringLiteral("Taiwan"), QStringLiteral("台湾"),
};
const QStringList AiUnlockCheckService::AlwaysBlockedTerms = {
    QStringLiteral("Russia"), QStringLiteral("俄罗斯"), QStringLiteral("Iran"),   QStringLiteral("伊朗"), QStringLiteral("North Korea"),
    QStringLiteral("朝鲜"),   QStringLiteral("Syria"),  QStringLiteral("叙利亚"), QStringLiteral("Cuba"), QStringLiteral("古巴"),
};

AiUnlockCheckService::AiUnlockCheckService() = default;

AiUnlockCheckService::AiUnlockCheckService(Options options) : m_options(std::move(options))
{}

bool AiUnlockCheckService::ContainsAny(const QString& text, const QStringList& terms)
{
    for (const QString& term : terms)
        if (TextRules::ContainsIgnoreCase(text, term))
            return true;
    return false;
}

bool AiUnlockCheckService::IsBlockedRegion(const QString& region)
{
    // Tested before the exceptions, so an exception term in the same text cannot lift one of these
    // blocks.
    if (ContainsAny(region, AlwaysBlockedTerms))
        return true;
    // "China" alone is blocked, while "Hong Kong, China" matches both lists and passes. A text
    // that matches no list passes too.
    return ContainsAny(region, ConditionalTerms) && !ContainsAny(region, ExceptionTerms);
}

std::unique_ptr<QNetworkAccessManager> AiUnlockCheckService::CreateProxiedClient(int proxyPort)
{
    auto client = std::make_unique<QNetworkAccessManager>();
    // The proxy is set on this client alone, so the application's other connections keep their own
    // settings. The port has to fit in 16 bits, because the cast drops anything above them.
    client->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(proxyPort)));
    return client;
}

QUrl AiUnlockCheckService::Endpoint(const QUrl& base, const QString& path, const QString& query) const
{
    QUrl url = base;
    // Replaces the path of the base instead of appending to it: a base ending in "/api" would lose
    // that part.
    url.setPath(path);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

void AiUnlockCheckService::Prepare(QNetworkRequest& request) const
{
    // A redirect is handed back as it is, so the checks see the 3xx status itself and judge it by
    // their own rules.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!m_options.ExtraCaCertificates.isEmpty()) {
        // Starting from the default configuration makes the extra authorities add to the usual
        // ones; a blank configuration would drop those.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_options.ExtraCaCertificates);
        request.setSslConfiguration(ssl);
    }
}

// The value is JSON that carries a second JSON text as a string, hence the backslashes before the
// inner quotes. Without the percent-encoding, its brackets, quotes and commas would go into the
// form body raw.
QByteArray AiUnlockCheckService::GeminiRequestBody()
{
    // [[["K4WWud","[[1],[\"en-US\"]]",null,"generic"]]]
    const QString value = QStringLiteral(R"([[["K4WWud","[[1],[\"en-US\"]]",null,"generic"]]])");
    // Form encoding: the value's reserved characters as %XX (it holds no blanks).
    return QByteArrayLiteral("f.req=") + QUrl::toPercentEncoding(value);
}

// Unwraps two layers of JSON: the third item of the first row is a string that is JSON again, and
// the first item of that text's first row is the region. For [["a","b","[[\"Japan\"]]"]] the outer
// parse yields the string [["Japan"]] and the inner one yields Japan. A different shape at any
// step gives nothing.
std::optional<QString> AiUnlockCheckService::GeminiRegion(const QByteArray& body)
{
    const QString text = QString::fromUtf8(body);
    // Skips whatever stands before the first "[[", so text ahead of the JSON does not spoil the
    // parse.
    const qsizetype start = text.indexOf(QStringLiteral("[["));
    if (start < 0)
        return std::nullopt;
    const JsonParseResult outer = JsonParser::parse(QStringView(text).sliced(start));
    if (!outer.ok())
        return std::nullopt;
    const JsonArray* root = outer.value->arrayPtr();
    if (!root || root->isEmpty())
        return std::nullopt;
    const JsonArray* first = root->at(0).arrayPtr();
    // The size test comes first because index 2 may be read only when the row has at least three
    // items.
    if (!first || first->size() < 3 || !first->at(2).isString() || first->at(2).toString().isEmpty())
        return std::nullopt;
    const JsonParseResult inner = JsonParser::parse(QStringView(first->at(2).toString()));
    if (!inner.ok())
        return std::nullopt;
    const JsonArray* innerRoot = inner.value->arrayPtr();
    if (!innerRoot || innerRoot->isEmpty())
        return std::nullopt;
    const JsonArray* innerFirst = innerRoot->at(0).arrayPtr();
    if (!innerFirst || innerFirst->isEmpty() || !innerFirst->at(0).isString())
        return std::nullopt;
    const QString region = innerFirst->at(0).toString();
    // An empty name would match no blocking term and pass as unlocked; returning nothing makes the
    // check answer Blocked.
    if (region.isEmpty())
        return std::nullopt;
    return region;
}

QCoro::Task<AiUnlockStatus> AiUnlockCheckService::CheckOpenAiAsync(int proxyPort, CancellationToken token) const
{
    // Held in the coroutine's frame, so the client outlives the suspended request that uses it.
    const std::unique_ptr<QNetworkAccessManager> client = CreateProxiedClient(proxyPort);
    QNetworkRequest request(Endpoint(m_options.OpenAiBase, QStringLiteral("/")));
    Prepare(request);
    const HttpExchangeResult answer = co_await HttpExchange::SendAsync(
        *client, request, "GET", {}, HttpExchange::Limits{m_options.Timeout, HttpExchange::NoLimit}, token);
    if (!answer.Answered()) {
        qCInfo(lcSystem) << "OpenAI check: no answer:" << answer.ErrorText;
        co_return AiUnlockStatus::Blocked;
    }
    // Either sign is enough: the error code anywhere in the body, whatever the status, or a 403
    // with any body. All other answers count as unlocked, so a 302 without that text does as well.
    if (TextRules::ContainsIgnoreCase(QString::fromUtf8(answer.Body), u"unsupported_country_region_territory")
        || answer.StatusCode == 403) {
        qCInfo(lcSystem) << "OpenAI check: refused, status" << answer.StatusCode;
        co_return AiUnlockStatus::Blocked;
    }
    co_return AiUnlockStatus::Unlocked;
}

QCoro::Task<AiUnlockStatus> AiUnlockCheckService::CheckClaudeAsync(int proxyPort, CancellationToken token) const
{
    const std::unique_ptr<QNetworkAccessManager> client = CreateProxiedClient(proxyPort);
    QNetworkRequest request(Endpoint(m_options.AnthropicBase, QStringLiteral("/v1/messages")));
    Prepare(request);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The verdict needs only the status, so the exchange is asked for the headers alone.
    const HttpExchangeResult answer
        = co_await HttpExchange::SendAsync(*client, request, "GET", {}, HttpExchange::Limits{m_options.Timeout, HttpExchange::NoLimit},
                                           token, HttpExchange::ReadMode::HeadersOnly);
    if (!answer.Answered()) {
        qCInfo(lcSystem) << "Anthropic check: no answer:" << answer.ErrorText;
        co_return AiUnlockStatus::Blocked;
    }
    const int code = answer.StatusCode;
    // This GET carries no key, so an error is a normal reply: 400, 401 and 405 show that the
    // service dealt with the request itself. Codes such as 403, 404, 429 or 503 fall through to
    // Blocked.
    if (code == 400 || code == 401 || code == 405 || (code >= 200 && code <= 399))
        co_return AiUnlockStatus::Unlocked;
    qCInfo(lcSystem) << "Anthropic check: refused, status" << code;
    co_return AiUnlockStatus::Blocked;
}

QCoro::Task<AiUnlockStatus> AiUnlockCheckService::CheckGeminiAsync(int proxyPort, CancellationToken token) const
{
    const std::unique_ptr<QNetworkAccessManager> client = CreateProxiedClient(proxyPort);
    QNetworkRequest request(
        Endpoint(m_options.GeminiBase, QStringLiteral("/_/BardChatUi/data/batchexecute"), QStringLiteral("rpcids=K4WWud")));
    Prepare(request);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("User-Agent", BrowserUserAgent);
    // Has to match the "f.req=" form body that GeminiRequestBody builds.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const HttpExchangeResult answer = co_await HttpExchange::SendAsync(
        *client, request, "POST", GeminiRequestBody(), HttpExchange::Limits{m_options.Timeout, HttpExchange::NoLimit}, token);
    // Only a 2xx answer is worth parsing here. A redirect, which Prepare leaves unfollowed,
    // therefore ends as Blocked, unlike in the other two checks.
    if (!answer.Answered() || !IsSuccessStatus(answer.StatusCode)) {
        qCInfo(lcSystem) << "Gemini check: no usable answer, status" << answer.StatusCode << answer.ErrorText;
        co_return AiUnlockStatus::Blocked;
    }
    const std::optional<QString> region = GeminiRegion(answer.Body);
    if (!region) {
        qCInfo(lcSystem) << "Gemini check: the answer has no region";
        co_return AiUnlockStatus::Blocked;
    }
    if (IsBlockedRegion(*region)) {
        qCInfo(lcSystem) << "Gemini check: region" << *region << "is blocked";
        co_return AiUnlockStatus::Blocked;
    }
    co_return AiUnlockStatus::Unlocked;
}
