// The route-test call over cleartext HTTP/2 against a scripted gRPC server (libnghttp2,
// a helper program), and against Debian's v2ray, whose routing service lives under
// another name and answers the call with a trailers-only error. Loopback only.

#include "system/RouteTestService.h"
#include "fakes/ProcessGroupProbe.h"
#include "fakes/SilentPort.h"
#include "fakes/TestPrograms.h"
#include "support/AwaitTask.h"
#include "system/LoopbackPort.h"
#include "system/RouteTestProtocol.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Ties the helper program's life to this object: the constructor passes the scripted answers as
// arguments and reads the port from the first output line, and later lines are kept as requests.
// Reading the port first matters, because whatever line comes first is consumed there and would
// not reach Requests().
class GrpcServer
{
public:
    // Starts the helper with the answers; Port() is 0 when it did not come up.
    explicit GrpcServer(const QStringList& answers)
    {
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start(TestProgramPath(QStringLiteral("grpc_route_server")), answers);
        if (!m_process.waitForStarted(5000))
            return;
        // A started process has not bound its port yet. Waiting for a complete line, for at most
        // 5000 ms, keeps readLine from returning half of it.
        ProcessGroupProbe::WaitUntil([&] { return m_process.canReadLine(); }, 5000);
        const QByteArray line = m_process.readLine().trimmed();
        // "PORT 40123" gives 40123: the five characters of "PORT " are cut off. Any other line, or
        // digits that do not parse, leave 0, which the tests reject with ASSERT_GT.
        if (line.startsWith("PORT "))
            m_port = line.mid(5).toInt();
    }
    // The wait after the kill reaps the helper before the QProcess member is destroyed, and its
    // limit of 3000 ms keeps a stuck process from blocking the test run.
    ~GrpcServer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    int Port() const { return m_port; }

    // "REQUEST <path> <hex>" lines printed so far.
    QList<QByteArray> Requests()
    {
        // The client may have its answer before the helper's output has arrived here, so the first
        // line gets up to 200 ms. When nothing comes, the lines gathered by earlier calls are
        // still returned.
        ProcessGroupProbe::WaitUntil([&] { return m_process.canReadLine(); }, 200);
        while (m_process.canReadLine())
            m_requests.append(m_process.readLine().trimmed());
        return m_requests;
    }

private:
    QProcess m_process;
    int m_port = 0;
    QList<QByteArray> m_requests;
};

// Uses EXPECT_TRUE because the fatal ASSERT macros need a function that returns void. A text that
// does not parse therefore marks the test as failed, but the test goes on with the target as it
// stands.
RouteTestTarget Target(const QString& text)
{
    RouteTestTarget target;
    EXPECT_TRUE(RouteTestProtocol::TryParseTarget(text, target)) << text.toStdString();
    return target;
}

// The fixed "proxy" matters to the answer table below: it is the text a result carries when the
// server says that no rule matched.
RouteTestEndpoint Endpoint(int port)
{
    return RouteTestEndpoint(port, QStringLiteral("in"), QStringLiteral("proxy"));
}

class RouteTestCall : public ::testing::Test
{
protected:
    // A skip raised in SetUp keeps the test body from running, so the tests built on this fixture
    // need no check of their own for the helper.
    void SetUp() override
    {
        if (!QFileInfo(TestProgramPath(QStringLiteral("grpc_route_server"))).isExecutable())
            GTEST_SKIP() << "the gRPC test server is not built";
    }
};

// Compares path and body as one string, so a change in field order, a default value or the framing
// shows up here. The size is asserted first because at(0) on an empty list would abort the
// program.
TEST_F(RouteTestCall, SendsTheExactRequestAndReadsTheTag)
{
    GrpcServer server({QStringLiteral("match:direct")});
    ASSERT_GT(server.Port(), 0);
    const RouteTestResult result
        = TestSupport::Await(RouteTestService::TestAsync(Endpoint(server.Port()), Target(QStringLiteral("1.2.3.4"))));
    EXPECT_EQ(result, (RouteTestResult{QStringLiteral("direct"), RouteTestOutcome::Matched}));
    const QList<QByteArray> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0),
              "REQUEST /xray.app.router.command.RoutingService/TestRoute "
              "000000001b0a0f0a02696e1002220401020304"
              "30bb031208"
                  + QByteArray("outbound").toHex());
}

// The name becomes the suffix of the generated test name, so it must be unique within the table
// and hold only letters, digits or underscores.
struct ServiceAnswerCase
{
    const char* name;
    const char* answer;
    RouteTestOutcome outcome;
    const char* text;
};

// GoogleTest finds this overload by argument-dependent lookup. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const ServiceAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class RouteTestAnswers
    : public RouteTestCall
    , public ::testing::WithParamInterface<ServiceAnswerCase>
{};

// One server start and one call per table row. The outcome check prints the text too, since a
// wrong outcome is hard to explain without the message that came with it.
TEST_P(RouteTestAnswers, BecomeTheirResult)
{
    GrpcServer server({QString::fromUtf8(GetParam().answer)});
    ASSERT_GT(server.Port(), 0);
    const RouteTestResult result
        = TestSupport::Await(RouteTestService::TestAsync(Endpoint(server.Port()), Target(QStringLiteral("example.com"))));
    EXPECT_EQ(result.Outcome, GetParam().outcome) << result.Text.toStdString();
    EXPECT_EQ(result.Text, QString::fromUtf8(GetParam().text));
}

// The rows pin an order of precedence. Status 2 with "common%2Ferrors%3A%20not%20enough..."
// decodes to "common/errors: not enough..." and counts as NoRuleMatched, with or without that
// prefix, so the text becomes the endpoint's "proxy" and not the message. Other errors show their
// decoded message: "routing%20failed%3A%20boom" becomes "routing failed: boom". An empty message
// falls back to the number, as in "grpc-status 14". Bodies that cannot be read share one text,
// whatever is wrong with them.
INSTANTIATE_TEST_SUITE_P(
    Answers, RouteTestAnswers,
    ::testing::Values(
        ServiceAnswerCase{"Matched", "match:proxy", RouteTestOutcome::Matched, "proxy"},
        ServiceAnswerCase{"NoRuleMatched", "error:2:common%2Ferrors%3A%20not%20enough%20information%20for%20making%20a%20decision",
                          RouteTestOutcome::NoRuleMatched, "proxy"},
        ServiceAnswerCase{"TrailersOnlyNoRuleMatched", "trailers-only:2:not%20enough%20information%20for%20making%20a%20decision",
                          RouteTestOutcome::NoRuleMatched, "proxy"},
        ServiceAnswerCase{"GrpcErrorMessage", "error:13:routing%20failed%3A%20boom", RouteTestOutcome::Failed, "routing failed: boom"},
        ServiceAnswerCase{"TrailersOnlyError", "trailers-only:12:unknown%20service", RouteTestOutcome::Failed, "unknown service"},
        ServiceAnswerCase{"GrpcErrorWithoutMessage", "error:14:", RouteTestOutcome::Failed, "grpc-status 14"},
        ServiceAnswerCase{"HttpStatus", "http:503", RouteTestOutcome::Failed, "HTTP 503"},
        ServiceAnswerCase{"NoGrpcStatus", "nostatus:00000000026205", RouteTestOutcome::Failed, "no grpc-status in response"},
        ServiceAnswerCase{"TruncatedAnswer", "body:0000000009620570726f", RouteTestOutcome::Failed, "malformed TestRoute response"},
        ServiceAnswerCase{"CompressedFrame",
                          "body:01000000076205"
                          "70726f7879",
                          RouteTestOutcome::Failed, "malformed TestRoute response"},
        ServiceAnswerCase{"WireType3", "body:00000000010b", RouteTestOutcome::Failed, "malformed TestRoute response"},
        ServiceAnswerCase{"OversizedVarint", "body:000000000c62ffffffffffffffffffff01", RouteTestOutcome::Failed,
                          "malformed TestRoute response"},
        ServiceAnswerCase{"EmptyBody", "body:", RouteTestOutcome::Failed, "malformed TestRoute response"}),
    [](const auto& info) { return std::string(info.param.name); });

// The exact wording comes from the transport and is not pinned; the test asks just for a failure
// with some text to show.
TEST_F(RouteTestCall, ResetStreamAndRefusedConnectionFailWithTheTransportMessage)
{
    GrpcServer server({QStringLiteral("reset")});
    ASSERT_GT(server.Port(), 0);
    const RouteTestResult reset = TestSupport::Await(RouteTestService::TestAsync(Endpoint(server.Port()), Target(QStringLiteral("a.io"))));
    EXPECT_EQ(reset.Outcome, RouteTestOutcome::Failed);
    EXPECT_FALSE(reset.Text.isEmpty());

    // Listening on port 0 lets the system pick a free port, and closing the socket leaves a number
    // on which nobody listens. The connection is then refused at once, which must not be reported
    // as a time-out.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const int port = closed.serverPort();
    closed.close();
    const RouteTestResult refused = TestSupport::Await(RouteTestService::TestAsync(Endpoint(port), Target(QStringLiteral("a.io"))));
    EXPECT_EQ(refused.Outcome, RouteTestOutcome::Failed);
    EXPECT_FALSE(refused.Text.isEmpty());
    EXPECT_NE(refused.Text, QStringLiteral("timed out"));
}

TEST_F(RouteTestCall, ServerThatNeverAnswersRunsIntoTheCallLimit)
{
    GrpcServer server({QStringLiteral("hang")});
    ASSERT_GT(server.Port(), 0);
    // The first argument limits the connection set-up, the second the call. This server accepts
    // the connection, so the 500 ms limit is the one that ends the wait.
    RouteTestService service(2000ms, 500ms);
    const RouteTestResult result = TestSupport::Await(service.Test(Endpoint(server.Port()), Target(QStringLiteral("a.io"))));
    EXPECT_EQ(result, RouteTestService::Failed(QStringLiteral("timed out")));
}

TEST_F(RouteTestCall, ConnectionThatIsNeverSetUpRunsIntoTheConnectLimit)
{
    const SilentPort silent;
    ASSERT_NE(silent.Port(), 0);

    // The call limit is far away; only the set-up limit can end this call in time.
    RouteTestService service(300ms, 60000ms);
    // The bound checked below is 30000 ms: far above the 300 ms set-up limit, so a slow machine
    // passes, and half the 60000 ms call limit, so a call ended by the wrong limit fails.
    QElapsedTimer clock;
    clock.start();
    const RouteTestResult result = TestSupport::Await(service.Test(Endpoint(silent.Port()), Target(QStringLiteral("a.io"))));
    EXPECT_EQ(result, RouteTestService::Failed(QStringLiteral("timed out")));
    EXPECT_LT(clock.elapsed(), 30000);
}

TEST(RouteTestAgainstV2ray, UnknownServiceComesBackAsATrailersOnlyError)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/v2ray")))
        GTEST_SKIP() << "v2ray is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The number has to be known before v2ray starts, because it goes into the configuration as
    // well as into the endpoint.
    const int apiPort = LoopbackPort::PickFree();
    // The rule sends what arrives at the inbound tagged "api" to the outbound of the same tag,
    // which is how v2ray hands connections to its own API service.
    const QString config = QStringLiteral(
                               R"({"log": {"loglevel": "warning"}, "api": {"tag": "api", "services": ["RoutingService"]},
            "inbounds": [{"tag": "api", "listen": "127.0.0.1", "port": %1, "protocol": "dokodemo-door",
                          "settings": {"address": "127.0.0.1"}}],
            "outbounds": [{"tag": "direct", "protocol": "freedom"}],
            "routing": {"rules": [{"type": "field", "inboundTag": ["api"], "outboundTag": "api"}]}})")
                               .arg(apiPort);
    QFile file(dir.filePath(QStringLiteral("api.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(config.toUtf8());
    file.close();

    QProcess core;
    core.setStandardInputFile(QProcess::nullDevice());
    // With both streams merged, the failure message for a core that does not listen shows its log
    // and its errors together.
    core.setProcessChannelMode(QProcess::MergedChannels);
    core.start(QStringLiteral("/usr/bin/v2ray"), {QStringLiteral("-config"), file.fileName()});
    ASSERT_TRUE(core.waitForStarted(5000));
    // A running process may still be loading its configuration. A new socket is tried each time
    // until one connects, with 200 ms per attempt and 10 s in all.
    const bool listening = ProcessGroupProbe::WaitUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(apiPort));
            return probe.waitForConnected(200);
        },
        10000);
    ASSERT_TRUE(listening) << core.readAll().toStdString();

    const RouteTestResult result
        = TestSupport::Await(RouteTestService::TestAsync(Endpoint(apiPort), Target(QStringLiteral("example.com"))));
    core.kill();
    core.waitForFinished(3000);
    EXPECT_EQ(result.Outcome, RouteTestOutcome::Failed);
    // The error names the service that was asked for, which shows that the message of a reply
    // without a body reached the result.
    EXPECT_TRUE(result.Text.contains(QStringLiteral("xray.app.router.command.RoutingService"))) << result.Text.toStdString();
}

} // namespace
