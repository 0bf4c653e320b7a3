// The three AI-service checks through a local HTTP (CONNECT) proxy to a local TLS
// server that plays the three services, and the region rule. Loopback only.

#include "system/AiUnlockCheckService.h"
#include "fakes/LocalConnectProxy.h"
#include "fakes/ScriptedHttpServer.h"
#include "fakes/TestCertificates.h"
#include "support/AwaitTask.h"

#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using Request = ScriptedHttpServer::Request;

// Every test gets its own TLS server, proxy and service. All three service addresses point at the
// one server, so a test sets the server's answer and then calls the check it is about.
class AiChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString reason;
        // A skip in SetUp also keeps the test body from running, so no test meets the null server
        // and service.
        if (!TestCertificates::Available(&reason))
            GTEST_SKIP() << reason.toStdString();
        m_server = std::make_unique<ScriptedHttpServer>(true);
        ASSERT_TRUE(m_server->Listen());
        ASSERT_TRUE(m_proxy.Listen());
        AiUnlockCheckService::Options options;
        options.OpenAiBase = m_server->BaseUrl();
        options.AnthropicBase = m_server->BaseUrl();
        options.GeminiBase = m_server->BaseUrl();
        // The server's certificate comes from a test authority that the system does not know.
        // Without this entry the handshake fails and the checks report Blocked whatever the server
        // answers.
        options.ExtraCaCertificates = {TestCertificates::Authority()};
        m_service = std::make_unique<AiUnlockCheckService>(options);
    }

    // The answer stays in force for all later requests until OnRequest is set again.
    void Answer(int status, const QByteArray& body = {})
    {
        m_server->OnRequest = [status, body](const Request&) { return ScriptedHttpServer::Answer(status, body); };
    }

    std::unique_ptr<ScriptedHttpServer> m_server;
    LocalConnectProxy m_proxy;
    std::unique_ptr<AiUnlockCheckService> m_service;
};

// The body is judged before the status: a 200 that names an unsupported country is Blocked.
// Without such a body only the 403 blocks here, while 404 and 500 still count as Unlocked.
TEST_F(AiChecks, OpenAiLooksAtTheBodyThenAt403)
{
    struct Case
    {
        int status;
        QByteArray body;
        AiUnlockStatus expected;
    };
    const Case cases[] = {
        {401, R"({"error": {"message": "You didn't provide an API key."}})", AiUnlockStatus::Unlocked},
        {200, R"({"error": {"code": "UNSUPPORTED_COUNTRY_REGION_TERRITORY"}})", AiUnlockStatus::Blocked},
        {403, "forbidden", AiUnlockStatus::Blocked},
        {404, "", AiUnlockStatus::Unlocked},
        {500, "", AiUnlockStatus::Unlocked},
    };
    for (const Case& c : cases) {
        Answer(c.status, c.body);
        EXPECT_EQ(TestSupport::Await(m_service->CheckOpenAiAsync(m_proxy.Port())), c.expected) << c.status;
    }
    // An assertion, not an expectation, because last() must not be called on an empty list.
    ASSERT_FALSE(m_server->Requests.isEmpty());
    EXPECT_EQ(m_server->Requests.last().Method, "GET");
    EXPECT_EQ(m_server->Requests.last().Target, "/");
    // Every request went through the proxy, to the service's own address.
    EXPECT_EQ(m_proxy.Targets.size(), 5);
    EXPECT_EQ(m_proxy.Targets.first(), "127.0.0.1:" + QByteArray::number(m_server->Port()));
}

// Unlike the OpenAI check, 404 and 500 block here, so the two rules cannot be merged.
TEST_F(AiChecks, AnthropicIsJudgedByItsStatusCode)
{
    for (int status : {200, 302, 400, 401, 405}) {
        Answer(status);
        EXPECT_EQ(TestSupport::Await(m_service->CheckClaudeAsync(m_proxy.Port())), AiUnlockStatus::Unlocked) << status;
    }
    for (int status : {403, 404, 429, 500}) {
        Answer(status);
        EXPECT_EQ(TestSupport::Await(m_service->CheckClaudeAsync(m_proxy.Port())), AiUnlockStatus::Blocked) << status;
    }
    EXPECT_EQ(m_server->Requests.last().Method, "GET");
    EXPECT_EQ(m_server->Requests.last().Target, "/v1/messages");
}

TEST_F(AiChecks, AnthropicDoesNotWaitForTheBody)
{
    // Headers and the start of a long body, then nothing more. (Not 401: Qt reads a 401
    // to its end before it hands it over, to see whether to authenticate.)
    m_server->OnRequest
        = [](const Request&) { return QByteArray("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 100000\r\n\r\n{\"type\":"); };
    // The verdict has to come from the headers, since the promised 100000 bytes never arrive.
    EXPECT_EQ(TestSupport::Await(m_service->CheckClaudeAsync(m_proxy.Port())), AiUnlockStatus::Unlocked);
}

// Builds an answer in the nested form the check unpacks: a guard line, then an outer array whose
// third element is a string that holds JSON itself. For Russia the inner text is [["Russia"]], and
// its quotes are escaped before it goes into the outer string.
QByteArray GeminiBody(const QString& region)
{
    const QString inner = QStringLiteral(R"([["%1"]])").arg(region);
    QString escaped = inner;
    // Only quotes are escaped, so a region passed in must not contain a backslash or a quote of
    // its own.
    escaped.replace(QStringLiteral("\""), QStringLiteral("\\\""));
    return ")]}'\n\n" + QStringLiteral(R"([["wrb.fr","K4WWud","%1",null,null,null,"generic"]])").arg(escaped).toUtf8();
}

// Unlocked needs both a 200 and a readable region that is not blocked. The other rows break one
// step each: no array, an empty row, a null, empty or non-JSON inner string, an empty or numeric
// region, and a second array after the first. All of them end as Blocked, not as an error.
TEST_F(AiChecks, GeminiReadsTheRegionOfItsAnswer)
{
    struct Case
    {
        int status;
        QByteArray body;
        AiUnlockStatus expected;
    };
    const Case cases[] = {
        {200, GeminiBody(QStringLiteral("United States")), AiUnlockStatus::Unlocked},
        {200, GeminiBody(QStringLiteral("Hong Kong, China")), AiUnlockStatus::Unlocked},
        {200, GeminiBody(QStringLiteral("中国")), AiUnlockStatus::Blocked},
        {200, GeminiBody(QStringLiteral("Russia")), AiUnlockStatus::Blocked},
        {500, GeminiBody(QStringLiteral("United States")), AiUnlockStatus::Blocked},
        {200, "no array here", AiUnlockStatus::Blocked},
        {200, ")]}'\n[[]]", AiUnlockStatus::Blocked},
        {200, R"([["wrb.fr","K4WWud","[[]]"]])", AiUnlockStatus::Blocked},
        {200, R"([["wrb.fr","K4WWud",null]])", AiUnlockStatus::Blocked},
        {200, R"([["wrb.fr","K4WWud",""]])", AiUnlockStatus::Blocked},
        {200, R"([["wrb.fr","K4WWud","not json"]])", AiUnlockStatus::Blocked},
        {200, R"([["wrb.fr","K4WWud","[[\"\"]]"]])", AiUnlockStatus::Blocked},
        {200, R"([["wrb.fr","K4WWud","[[1]]"]])", AiUnlockStatus::Blocked},
        {200, GeminiBody(QStringLiteral("United States")) + "\n[[\"second chunk\"]]", AiUnlockStatus::Blocked},
    };
    for (const Case& c : cases) {
        Answer(c.status, c.body);
        EXPECT_EQ(TestSupport::Await(m_service->CheckGeminiAsync(m_proxy.Port())), c.expected) << c.body.toStdString();
    }
    const Request& request = m_server->Requests.last();
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Target, "/_/BardChatUi/data/batchexecute?rpcids=K4WWud");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36");
    ASSERT_TRUE(request.Body.startsWith("f.req="));
    // Skips the six characters of "f.req=". The decoder leaves a plus sign as it is, so a space
    // sent as plus would show up in the comparison below.
    const QString value = QUrl::fromPercentEncoding(request.Body.mid(6));
    EXPECT_EQ(value, QStringLiteral(R"([[["K4WWud","[[1],[\"en-US\"]]",null,"generic"]]])"));
    EXPECT_EQ(value.size(), 49);
}

TEST_F(AiChecks, NoProxyListeningBlocksEveryCheckAtOnce)
{
    // Port 0 lets the system pick a free port; closing the listener then leaves a port number
    // where connections are refused.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    const int port = gone.serverPort();
    gone.close();
    EXPECT_EQ(TestSupport::Await(m_service->CheckOpenAiAsync(port)), AiUnlockStatus::Blocked);
    EXPECT_EQ(TestSupport::Await(m_service->CheckClaudeAsync(port)), AiUnlockStatus::Blocked);
    EXPECT_EQ(TestSupport::Await(m_service->CheckGeminiAsync(port)), AiUnlockStatus::Blocked);
}

TEST_F(AiChecks, UntrustedCertificateAndTimeOutAreBlocked)
{
    Answer(200);
    // These options lack the test authority. The server would answer 200, which counts as
    // Unlocked, so Blocked can only come from the failed certificate check.
    AiUnlockCheckService::Options untrusting;
    untrusting.OpenAiBase = m_server->BaseUrl();
    // The temporary service lives until the end of the full expression, so it outlasts the awaited
    // check.
    EXPECT_EQ(TestSupport::Await(AiUnlockCheckService(untrusting).CheckOpenAiAsync(m_proxy.Port())), AiUnlockStatus::Blocked);

    m_server->OnRequest = [](const Request&) { return ScriptedHttpServer::NoAnswer; };
    AiUnlockCheckService::Options quick;
    quick.OpenAiBase = m_server->BaseUrl();
    // The authority is trusted again here, which leaves the silent server as the only reason for
    // Blocked.
    quick.ExtraCaCertificates = {TestCertificates::Authority()};
    // A short limit keeps the test quick, as it has to wait the whole time out.
    quick.Timeout = std::chrono::milliseconds(300);
    EXPECT_EQ(TestSupport::Await(AiUnlockCheckService(quick).CheckOpenAiAsync(m_proxy.Port())), AiUnlockStatus::Blocked);
}

TEST_F(AiChecks, CancellationEndsTheCheckAsCancelled)
{
    m_server->OnRequest = [](const Request&) { return ScriptedHttpServer::NoAnswer; };
    // The timer fires from the event loop while the check is being awaited, so the cancellation
    // reaches a request already under way.
    CancellationSource source;
    QTimer::singleShot(200, [&source] { source.cancel(); });
    // Cancelling throws instead of returning Blocked, so callers can tell a stopped check from a
    // failed one.
    EXPECT_THROW(TestSupport::Await(m_service->CheckGeminiAsync(m_proxy.Port(), source.token())), OperationCanceledError);
}

// China blocks unless the text also names Hong Kong, Taiwan or Macao, but that exemption does not
// help an always blocked country: "Russia, Hong Kong" stays blocked. Letter case is ignored, as
// "IRAN" and "china mainland" show. An empty region is not blocked by this rule, although the
// Gemini check reports Blocked for one, so that check must treat it separately.
TEST(AiRegions, BlockedRegionRule)
{
    struct Case
    {
        const char* region;
        bool blocked;
    };
    for (const Case& c : {Case{"Hong Kong, China", false}, Case{"中国台湾", false}, Case{"China", true}, Case{"中国", true},
                          Case{"china mainland", true}, Case{"Macao, China", false}, Case{"Russia", true}, Case{"Russia, Hong Kong", true},
                          Case{"IRAN", true}, Case{"United States", false}, Case{"", false}}) {
        EXPECT_EQ(AiUnlockCheckService::IsBlockedRegion(QString::fromUtf8(c.region)), c.blocked) << c.region;
    }
    // An empty list of terms matches nothing.
    EXPECT_FALSE(AiUnlockCheckService::ContainsAny(QStringLiteral("anything"), {}));
    EXPECT_TRUE(AiUnlockCheckService::ContainsAny(QStringLiteral("North korea"), AiUnlockCheckService::AlwaysBlockedTerms));
}

} // namespace
