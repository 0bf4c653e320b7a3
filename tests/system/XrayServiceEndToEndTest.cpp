// A real session end to end: a local server (Debian's v2ray for vmess and vless,
// ss-server for shadowsocks) on a loopback port, the configuration the builder writes
// for it, the runner starting the core (Debian's v2ray behind the "xray" test wrapper),
// an HTTP request through the session's local SOCKS inbound to a local HTTP server,
// and a stop that leaves no core process behind. Loopback only.

#include "config/XrayConfigBuilder.h"
#include "fakes/FakeDnsCache.h"
#include "fakes/ProcessGroupProbe.h"
#include "fakes/TestPrograms.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "platform/linux/LinuxProcessLauncher.h"
#include "storage/AppPaths.h"
#include "support/NamedCases.h"
#include "system/Loc.h"
#include "system/LoopbackPort.h"
#include "system/XrayService.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The same id goes into the server's JSON and into the client's ServerEntry; vmess and vless
// servers turn away a client whose id they don't list.
const QString Uuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");
const QString SsPassword = QStringLiteral("end-to-end-secret");
// Sent by LocalHttpServer and compared byte for byte at the end of the tunnel, so a changed text
// needs no other edit: Content-Length is taken from its size.
const QByteArray Body = "served through the session";

// Answers every request with Body and closes the connection.
class LocalHttpServer : public QTcpServer
{
public:
    // Everything runs on the thread that owns the server, driven by signals. It therefore answers
    // only while that thread's event loop turns, which QCoro::waitFor sees to during the request.
    LocalHttpServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(Body.size()) + "\r\n\r\n" + Body);
                    // Bytes still queued by write() are sent before the socket closes, so the body
                    // isn't cut off.
                    socket->disconnectFromHost();
                });
                // The socket frees itself once the connection ends. The delete is deferred because
                // the signal comes from the socket's own code.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

// Blocks for at most 200 ms and makes a real connection, dropped again when the probe goes out of
// scope. The server under test thus sees a short connection without data for a successful knock.
bool Accepts(int port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return probe.waitForConnected(200);
}

// The protocol string drives both ends: StartServerSide picks the program and its settings by it,
// and Client picks the credentials.
struct ProxyCase
{
    const char* name;
    const char* protocol;
};

PELAGON_PRINT_CASE_NAME(ProxyCase)

class EndToEndFixture : public ::testing::Test
{
protected:
    // Both GTEST_SKIP and a failed ASSERT return from here at once. The test body is then not run,
    // but TearDown still is, possibly with m_service unset.
    void SetUp() override
    {
        for (const char* tool : {"/usr/bin/v2ray", "/usr/bin/ss-server"})
            if (!QFileInfo::exists(QString::fromLatin1(tool)))
                GTEST_SKIP() << tool << " is not installed";
        if (!QFileInfo(TestProgramPath(QStringLiteral("xray"))).isExecutable())
            GTEST_SKIP() << "the xray test wrapper is not built";
        ASSERT_TRUE(m_root.isValid());
        // The two root folders must be set before any other AppPaths call below, since the engine
        // and rules folders and the core's path are asked for right after and have to lie in the
        // temporary tree.
        AppPaths::SetInstallDirectoryForTesting(m_root.filePath(QStringLiteral("install")));
        AppPaths::SetDataDirectoryForTesting(m_root.filePath(QStringLiteral("data/Pelagon")));
        ASSERT_TRUE(QDir().mkpath(AppPaths::EngineDirectory()));
        ASSERT_TRUE(QDir().mkpath(AppPaths::RulesDirectory()));
        // QFile::copy creates no folders, so the engine folder has to exist by now. It carries the
        // permissions over, which keeps the copy executable.
        ASSERT_TRUE(QFile::copy(TestProgramPath(QStringLiteral("xray")), AppPaths::XrayExecutable()));
        // Port 0 lets the system choose a free port; the tests read it back with serverPort().
        ASSERT_TRUE(m_http.listen(QHostAddress::LocalHost, 0));
        m_dns = std::make_shared<FakeDnsCache>();
        m_service = std::make_unique<XrayService>(std::make_shared<LinuxProcessLauncher>(), m_dns);
    }

    void TearDown() override
    {
        // Null when SetUp skipped or failed before its last line. The core is stopped before the
        // server it talks to.
        if (m_service)
            m_service->StopForShutdown();
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(3000);
        }
        // The overrides are static state and would otherwise reach into the next test of the
        // process, pointing at a folder that is deleted with m_root.
        AppPaths::SetInstallDirectoryForTesting(QString());
        AppPaths::SetDataDirectoryForTesting(QString());
    }

    // Starts the server side for the protocol on a free loopback port; false when it
    // did not come up.
    bool StartServerSide(const QString& protocol, int port)
    {
        // Merging stderr into stdout lets a single readAll() return all the server printed, both
        // for the failure message and for the later search in its log.
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.setStandardInputFile(QProcess::nullDevice());
        // ss-server takes its whole setup from the command line, while v2ray needs a JSON file.
        // Verbose output (-v) matters here, because the test looks for the target port in the
        // server's log.
        if (protocol == QStringLiteral("ss")) {
            m_server.start(QStringLiteral("/usr/bin/ss-server"),
                           {QStringLiteral("-s"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                            QStringLiteral("-k"), SsPassword, QStringLiteral("-m"), QStringLiteral("aes-256-gcm"), QStringLiteral("-v")});
        } else {
            // The two protocols differ in their inbound settings: vless wants an explicit
            // "decryption": "none", vmess has an alterId per client.
            const QString clients = protocol == QStringLiteral("vmess")
                ? QStringLiteral(R"({"clients": [{"id": "%1", "alterId": 0}]})").arg(Uuid)
                : QStringLiteral(R"({"clients": [{"id": "%1"}], "decryption": "none"})").arg(Uuid);
            // The first arg() fills %1 with the port. The second fills %2 and %3 in one pass, so
            // the braces and quotes of the clients text are inserted as they are and never
            // searched for placeholders.
            const QString config
                = QStringLiteral(
                      R"({"log": {"loglevel": "info"}, "inbounds": [{"listen": "127.0.0.1", "port": %1, "protocol": "%2", "settings": %3}], "outbounds": [{"protocol": "freedom"}]})")
                      .arg(port)
                      .arg(protocol, clients);
            const QString path = m_root.filePath(QStringLiteral("server.json"));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(config.toUtf8());
            file.close();
            m_server.start(QStringLiteral("/usr/bin/v2ray"), {QStringLiteral("-config"), path});
        }
        // Says only that the program was launched; whether it listens is found out below.
        if (!m_server.waitForStarted(5000))
            return false;
        // The wait ends early when the process dies, so a bad setup doesn't cost the full 10
        // seconds. Since that also makes WaitUntil succeed, the state is checked once more: only a
        // server still running counts as up.
        return ProcessGroupProbe::WaitUntil([&] { return Accepts(port) || m_server.state() == QProcess::NotRunning; }, 10000)
            && m_server.state() == QProcess::Running;
    }

    // The cipher is used for "ss" alone, and its default equals the method StartServerSide gives
    // ss-server. Passing another one yields an entry the core is expected to refuse.
    static std::unique_ptr<ServerEntry> Client(const QString& protocol, int port, const QString& cipher = QStringLiteral("aes-256-gcm"))
    {
        auto entry = std::make_unique<ServerEntry>();
        ServerEntry& server = *entry;
        server.SetName(protocol + QStringLiteral(" on loopback"));
        server.SetProtocol(protocol);
        server.SetHost(QStringLiteral("127.0.0.1"));
        server.SetPort(port);
        if (protocol == QStringLiteral("ss")) {
            server.SetEncryption(cipher);
            server.SetPassword(SsPassword);
        } else {
            server.SetUuid(Uuid);
        }
        return entry;
    }

    // localPort becomes the session's own inbound, the port GetThroughSocks connects to. The
    // builder gets a second, separately picked port as its third argument.
    BuiltXrayConfig Build(const ServerEntry& server, int localPort) const
    {
        AppSettings settings;
        settings.LocalMixedPort = localPort;
        // Global routing sends loopback destinations through the server as well.
        settings.RoutingMode = QStringLiteral("global");
        return XrayConfigBuilder::Build(server, settings, LoopbackPort::PickFree(), nullptr, std::nullopt);
    }

    // Declared first and so destroyed last: the folder with the configurations and the copied core
    // outlives the service and the server process.
    QTemporaryDir m_root;
    LocalHttpServer m_http;
    QProcess m_server;
    std::shared_ptr<FakeDnsCache> m_dns;
    std::unique_ptr<XrayService> m_service;
};

// The manager lives in the coroutine's frame, so it stays alive across the co_await until the
// reply has been read. The result is the body and an error text, which is empty on success.
QCoro::Task<std::pair<QByteArray, QString>> GetThroughSocks(int socksPort, int httpPort)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), static_cast<quint16>(socksPort)));
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/hello").arg(httpPort)));
    // Bounds the wait: a tunnel that swallows the request ends as an error after 15 seconds
    // without progress instead of hanging the test.
    request.setTransferTimeout(15000);
    // The caller of get() owns the reply. Being declared after the manager, it is destroyed before
    // it.
    std::unique_ptr<QNetworkReply> reply(co_await manager.get(request));
    co_return std::make_pair(reply->readAll(), reply->error() == QNetworkReply::NoError ? QString() : reply->errorString());
}

class XrayServiceEndToEnd
    : public EndToEndFixture
    , public ::testing::WithParamInterface<ProxyCase>
{};

TEST_P(XrayServiceEndToEnd, RequestThroughTheSessionReachesTheLocalServerAndStopLeavesNoCore)
{
    const QString protocol = QString::fromLatin1(GetParam().protocol);
    const int serverPort = LoopbackPort::PickFree();
    ASSERT_TRUE(StartServerSide(protocol, serverPort)) << m_server.readAll().toStdString();

    const int localPort = LoopbackPort::PickFree();
    const BuiltXrayConfig config = Build(*Client(protocol, serverPort), localPort);
    const bool started = QCoro::waitFor(m_service->StartAsync(config));
    ASSERT_TRUE(started) << m_service->LastError().toStdString() << "\n" << m_service->GetLogBuffer().join(QLatin1Char('\n')).toStdString();
    // A start may also succeed with the outcome TimedOut, so the log line is checked to prove that
    // the real core's start message was recognised.
    EXPECT_TRUE(m_service->GetLogBuffer().contains(QRegularExpression(QStringLiteral("^\\[Pelagon\\] core readiness: Ready in \\d+ ms$"))))
        << m_service->GetLogBuffer().join(QLatin1Char('\n')).toStdString();

    // waitFor runs a nested event loop on this thread, which is also what lets m_http accept and
    // answer the request. A plain blocking wait would never get a reply.
    const auto [body, error] = QCoro::waitFor(GetThroughSocks(localPort, m_http.serverPort()));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(body, Body);
    // The server side handled the connection to the HTTP server, so the request really
    // went through the tunnel.
    ProcessGroupProbe::WaitUntil([&] { return m_server.bytesAvailable() > 0; }, 2000);
    const QByteArray serverLog = m_server.readAll();
    EXPECT_TRUE(serverLog.contains(QByteArray::number(m_http.serverPort()))) << serverLog.toStdString();

    // The core is found by its configuration path, which lies below the data folder. The server's
    // own server.json sits directly in m_root, so that process isn't matched.
    const QList<qint64> cores = ProcessGroupProbe::FindByCommandLine(AppPaths::DataDirectory());
    ASSERT_FALSE(cores.isEmpty());
    // The groups are noted while the cores still live; afterwards there is no process left to ask.
    QList<qint64> groups;
    for (qint64 pid : cores)
        groups.append(ProcessGroupProbe::GroupOf(pid));

    QCoro::waitFor(m_service->StopAsync());
    EXPECT_FALSE(m_service->IsRunning());
    for (qint64 group : groups) {
        // A group of 0 or 1 could not belong to the core and would make the check that follows
        // meaningless.
        ASSERT_GT(group, 1);
        EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return !ProcessGroupProbe::HasLiveMembers(group); }, 3000));
    }
    EXPECT_TRUE(ProcessGroupProbe::FindByCommandLine(AppPaths::DataDirectory()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Servers, XrayServiceEndToEnd,
                         ::testing::Values(ProxyCase{"Vmess", "vmess"}, ProxyCase{"Vless", "vless"}, ProxyCase{"Shadowsocks", "ss"}),
                         TestSupport::CaseName());

class XrayServiceRefusedConfig : public EndToEndFixture
{};

// No server is started, because the core refuses the cipher while loading its configuration and
// exits before any connection. LastError must then hold the translated hint, a blank line and the
// core's own words, in that order.
TEST_F(XrayServiceRefusedConfig, UnknownCipherGivesTheHintAndTheCoresOwnLine)
{
    const BuiltXrayConfig config
        = Build(*Client(QStringLiteral("ss"), LoopbackPort::PickFree(), QStringLiteral("foo-512-bar")), LoopbackPort::PickFree());
    EXPECT_FALSE(QCoro::waitFor(m_service->StartAsync(config)));
    const QString error = m_service->LastError();
    const QString hint = Loc::Format(QStringLiteral("Xray_Hint_UnknownCipher"), {QStringLiteral("foo-512-bar")});
    EXPECT_TRUE(error.startsWith(hint + QStringLiteral("\r\n\r\n"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("unknown cipher method: foo-512-bar"))) << error.toStdString();
    EXPECT_FALSE(m_service->IsRunning());
    EXPECT_TRUE(ProcessGroupProbe::FindByCommandLine(AppPaths::DataDirectory()).isEmpty());
}

} // namespace
