// The session road end to end: the control panel with the real core runner (Debian's
// v2ray behind the "xray" test wrapper), the real desktop proxy setting (gsettings on
// its keyfile backend in the test's own configuration folder) and the real settings
// store, against a local v2ray server and a local HTTP server. Loopback only.

#include "viewmodels/ControlPanelViewModel.h"

#include "ViewModelTestSupport.h"

#include "fakes/FakeAppUpdater.h"
#include "fakes/FakeDialogService.h"
#include "fakes/FakeDnsCache.h"
#include "fakes/FakeElevation.h"
#include "fakes/FakeShell.h"
#include "fakes/FakeThemeHelper.h"
#include "fakes/FakeTunControl.h"
#include "fakes/RoutedHttpServer.h"
#include "fakes/TestCertificates.h"
#include "fakes/TestPrograms.h"
#include "models/AppSettings.h"
#include "platform/linux/LinuxProcessLauncher.h"
#include "platform/linux/LinuxProxySettingsStore.h"
#include "storage/AppPaths.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "system/LoopbackPort.h"
#include "system/SystemProxyService.h"
#include "system/XrayService.h"
#include "viewmodels/DesktopSystemProxy.h"
#include "viewmodels/XraySessionCore.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "support/LocalBodyServer.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// The local server and the client entries must use the same id, since a VLESS server accepts only
// the users it knows.
const QString Uuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");
const QByteArray Body = TestSupport::ServedBody;

using TestSupport::accepts;
using TestSupport::BodyServer;

// The session's mixed inbound; the older test core serves it as SOCKS.
QCoro::Task<QByteArray> getThroughLocalProxy(int proxyPort, int httpPort)
{
    // The manager is declared before the reply, so the reply is destroyed first. The manager is
    // the reply's parent and would otherwise delete it a second time.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), quint16(proxyPort)));
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/hello").arg(httpPort)));
    request.setTransferTimeout(15000);
    std::unique_ptr<QNetworkReply> reply(co_await manager.get(request));
    // Errors are not reported here: a failed request brings back something other than the served
    // body, and the caller's comparison fails.
    co_return reply->readAll();
}

// The body that a request through the proxy brings back, or "error: " and the reason.
QCoro::Task<QByteArray> getThrough(QNetworkProxy proxy, QUrl url, std::optional<QSslConfiguration> tls = std::nullopt)
{
    // The proxy, address and TLS settings are taken by value, so they live in the coroutine's own
    // frame while it is suspended on the request.
    QNetworkAccessManager manager;
    manager.setProxy(proxy);
    QNetworkRequest request(url);
    if (tls)
        request.setSslConfiguration(*tls);
    request.setTransferTimeout(15000);
    std::unique_ptr<QNetworkReply> reply(co_await manager.get(request));
    if (reply->error() != QNetworkReply::NoError)
        co_return "error: " + reply->errorString().toUtf8();
    co_return reply->readAll();
}

// Builds an entry for the loopback server. Two entries with the same port differ only in their
// name and identity, which is enough to tell which one is active after a switch.
std::shared_ptr<ServerEntry> client(const QString& name, int port)
{
    auto server = std::make_shared<ServerEntry>();
    server->SetName(name);
    server->SetProtocol(QStringLiteral("vless"));
    server->SetHost(QStringLiteral("127.0.0.1"));
    server->SetPort(port);
    server->SetUuid(Uuid);
    return server;
}

// The control panel on the real core runner, desktop proxy and settings store, with
// a local v2ray server (two list entries point at it) and a local HTTP server.
class SessionEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Missing programs skip the test instead of failing it. TearDown still runs after a skip,
        // so it has to cope with a panel that was never made.
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/v2ray")) || !QFileInfo::exists(QStringLiteral("/usr/bin/gsettings")))
            GTEST_SKIP() << "v2ray or gsettings is not installed";
        if (!QFileInfo(TestProgramPath(QStringLiteral("xray"))).isExecutable())
            GTEST_SKIP() << "the xray test wrapper is not built";
        // With another backend gsettings would change the proxy of the desktop that runs the
        // tests, so this is checked before anything is written.
        ASSERT_EQ(qEnvironmentVariable("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));

        ASSERT_TRUE(root.isValid());
        // Both folders are redirected before the stores and the panel are made, so that paths
        // taken from AppPaths lie under the temporary root.
        AppPaths::SetInstallDirectoryForTesting(root.filePath(QStringLiteral("install")));
        AppPaths::SetDataDirectoryForTesting(root.filePath(QStringLiteral("data/Pelagon")));
        // QFile::copy does not create missing folders, so the engine folder has to exist before
        // the wrapper is copied into it.
        ASSERT_TRUE(QDir().mkpath(AppPaths::EngineDirectory()));
        ASSERT_TRUE(QDir().mkpath(AppPaths::RulesDirectory()));
        ASSERT_TRUE(QFile::copy(TestProgramPath(QStringLiteral("xray")), AppPaths::XrayExecutable()));

        // Port 0 lets the system choose; the tests read the real one back through serverPort().
        ASSERT_TRUE(http.listen(QHostAddress::LocalHost, 0));
        serverPort = LoopbackPort::PickFree();
        ASSERT_TRUE(server.start(root.filePath(QStringLiteral("server.json")), serverPort, Uuid));
        // A started process is not yet a listening one. Waiting for the port keeps the first
        // request from racing the server's startup.
        ASSERT_TRUE(TestAwait::spinUntil([&] { return accepts(serverPort); }, 10000));

        // The service writes through the same store object that the tests read, so they see the
        // setting as it reached the desktop.
        SystemProxyService::Install(std::make_shared<SystemProxyService>(store));
        // Settings, core, profiles and desktop proxy are real here; the dialogs, TUN control,
        // updater, elevation, shell and theme helper are fakes.
        panel = std::make_unique<ControlPanelViewModel>(ControlPanelViewModel::Services{
            dialogs, std::make_shared<SettingsService>(), std::make_shared<XraySessionCore>(xray), std::make_shared<FakeTunControl>(),
            std::make_shared<FakeAppUpdater>(), std::make_shared<ConfigProfileStore>(), std::make_shared<DesktopSystemProxy>(),
            std::make_shared<FakeElevation>(), std::make_shared<FakeShell>(), std::make_shared<FakeThemeHelper>()});
        servers = {client(QStringLiteral("first"), serverPort), client(QStringLiteral("second"), serverPort)};
        selected = servers[0];
        // The provider reads the fixture's field when it is called, so a test changes the
        // selection by assigning to selected.
        panel->SelectedServerProvider = [this] { return selected; };
        panel->ServersProvider = [this] { return servers; };
        panel->CanStartProvider = [] { return true; };
        // The v2ray server is already listening on serverPort, so a port that is free now is a
        // different one.
        localPort = LoopbackPort::PickFree();
        panel->SetLocalPort(localPort);
        // Global routing sends loopback destinations through the server as well.
        panel->SetRoutingModeValue(QStringLiteral("global"));
        endpoint = QStringLiteral("127.0.0.1:%1").arg(localPort);
    }

    // Whatever ends the test, no core keeps running and nothing stays installed.
    void TearDown() override
    {
        // The panel goes first, while the core and the proxy service it works with still exist.
        // The path overrides are lifted last, after the core has been stopped.
        panel.reset();
        xray->StopForShutdown();
        SystemProxyService::Install(nullptr);
        AppPaths::SetInstallDirectoryForTesting(QString());
        AppPaths::SetDataDirectoryForTesting(QString());
    }

    // The id of the running core: the v2ray process whose command line names a file
    // under this test's own folder.
    qint64 corePid() const
    {
        // Two conditions are needed: the folder excludes v2ray processes of other programs, and
        // the name xray_config.json excludes this test's own server, which runs from server.json
        // in the same folder.
        const QByteArray mine = root.path().toUtf8();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            // /proc also holds entries that are not processes, such as "self" and "sys".
            if (!number)
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            // A process can end between the listing and this open, so a failure just moves on to
            // the next one.
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = cmdline.readAll();
            if (text.contains(mine) && text.contains("xray_config.json"))
                return pid;
        }
        return 0;
    }

    // Declared first and so destroyed last: the folder outlives the server and the core, whose
    // files lie in it.
    QTemporaryDir root;
    BodyServer http;
    int serverPort = 0;
    TestSupport::VlessServer server;
    std::shared_ptr<LinuxProxySettingsStore> store = std::make_shared<LinuxProxySettingsStore>();
    std::shared_ptr<XrayService> xray
        = std::make_shared<XrayService>(std::make_shared<LinuxProcessLauncher>(), std::make_shared<FakeDnsCache>());
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::unique_ptr<ControlPanelViewModel> panel;
    QList<std::shared_ptr<ServerEntry>> servers;
    std::shared_ptr<ServerEntry> selected;
    int localPort = 0;
    QString endpoint;
};

} // namespace

TEST_F(SessionEndToEnd, StartSwitchAndStopKeepTheDesktopProxyAndSettingsInStep)
{
    // StartStop is a toggle: this call connects, and the same call at the end of the test
    // disconnects.
    TestAwait::run(panel->StartStop(), 30000);
    ASSERT_TRUE(panel->IsRunning());
    EXPECT_EQ(store->ReadProxyServer(0, ProxyScheme::Http), endpoint);
    EXPECT_EQ(TestAwait::run(getThroughLocalProxy(localPort, http.serverPort()), 30000), Body);

    // The new selection takes effect through the switch call below, which keeps the session
    // running.
    selected = servers[1];
    TestAwait::run(panel->SwitchToSelectedServerAsync(), 30000);
    ASSERT_TRUE(panel->IsRunning());
    EXPECT_EQ(panel->ActiveServer, servers[1]);
    // The switch keeps the local port, so the desktop's proxy address is the same as before it.
    EXPECT_EQ(store->ReadProxyServer(0, ProxyScheme::Http), endpoint);
    EXPECT_EQ(TestAwait::run(getThroughLocalProxy(localPort, http.serverPort()), 30000), Body);

    TestAwait::run(panel->StartStop(), 30000);
    EXPECT_FALSE(panel->IsRunning());
    EXPECT_FALSE(xray->IsRunning());
    // The whole core's process group is killed at once; the stand-in's port
    // helper may close its socket a moment after the core itself has gone.
    EXPECT_TRUE(TestAwait::spinUntil([&] { return !accepts(localPort); }, 5000));
    // Checked as "not Manual", so any other mode passes, and so does a mode that cannot be read.
    EXPECT_NE(store->ReadMode(0), std::optional<ProxyMode>(ProxyMode::Manual));
    // A second service loads the settings, so the values come from what was stored and not from
    // the panel.
    SettingsService reader;
    auto stored = TestAwait::run(reader.LoadSettingsAsync());
    EXPECT_FALSE(stored->IsTunMode);
    EXPECT_EQ(stored->LocalMixedPort, localPort);
}

TEST_F(SessionEndToEnd, ACoreKilledDuringTheSessionEndsItClearsTheProxyAndSaysWhy)
{
    TestAwait::run(panel->StartStop(), 30000);
    ASSERT_TRUE(panel->IsRunning());
    ASSERT_EQ(store->ReadProxyServer(0, ProxyScheme::Http), endpoint);
    const qint64 pid = corePid();
    // Must be a real id before the kill below: kill with 0 would signal the test's own process
    // group.
    ASSERT_GT(pid, 0);

    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    // The end of the session and its dialog arrive through the event loop, so both are awaited
    // together without assuming an order.
    ASSERT_TRUE(TestAwait::spinUntil([&] { return !panel->IsRunning() && !dialogs->calls().isEmpty(); }, 10000));
    EXPECT_NE(store->ReadMode(0), std::optional<ProxyMode>(ProxyMode::Manual));
    EXPECT_EQ(panel->ActiveServer, nullptr);
    EXPECT_FALSE(panel->IsReapplying());
    ASSERT_EQ(dialogs->calls().size(), 1);
    EXPECT_EQ(dialogs->calls()[0].title, Loc::GetString(QStringLiteral("Error_SessionEnded")));
    // 137 is 128 + 9, the usual shell exit code for a process ended by signal 9, SIGKILL.
    EXPECT_TRUE(dialogs->calls()[0].message.contains(QStringLiteral("137"))) << dialogs->calls()[0].message.toStdString();
    EXPECT_TRUE(xray->GetLogBuffer().contains(Loc::GetString(QStringLiteral("XrayLog_Stopped"))));

    // A new connect works, once the killed core's port helper has let the port go.
    ASSERT_TRUE(TestAwait::spinUntil([&] { return !accepts(localPort); }, 5000));
    TestAwait::run(panel->StartStop(), 30000);
    ASSERT_TRUE(panel->IsRunning());
    EXPECT_EQ(store->ReadProxyServer(0, ProxyScheme::Http), endpoint);
    EXPECT_EQ(TestAwait::run(getThroughLocalProxy(localPort, http.serverPort()), 30000), Body);
    TestAwait::run(panel->StartStop(), 30000);
    EXPECT_FALSE(panel->IsRunning());
    // Still the one dialog from the kill: the new connect and the wanted stop added none.
    EXPECT_EQ(dialogs->calls().size(), 1);
}

TEST_F(SessionEndToEnd, TheSessionPortAnswersHttpProxyRequestsConnectAndSocksAlike)
{
    QString reason;
    if (!TestCertificates::Available(&reason))
        GTEST_SKIP() << reason.toStdString();
    RoutedHttpServer secure(true);
    ASSERT_TRUE(secure.Listen());
    secure.Route(QStringLiteral("/secure"), RoutedHttpServer::Response(200, "served over tls"));

    TestAwait::run(panel->StartStop(), 30000);
    ASSERT_TRUE(panel->IsRunning());
    // The desktop's http and https pairs both point at the session's one port.
    EXPECT_EQ(store->ReadProxyServer(0, ProxyScheme::Http), endpoint);
    EXPECT_EQ(store->ReadProxyServer(0, ProxyScheme::Https), endpoint);

    // Both proxies name the same port and differ only in the protocol the client speaks to it.
    const QNetworkProxy httpProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(localPort));
    const QNetworkProxy socksProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), quint16(localPort));
    const QUrl page(QStringLiteral("http://127.0.0.1:%1/hello").arg(http.serverPort()));
    const QUrl securePage = secure.BaseUrl().resolved(QUrl(QStringLiteral("/secure")));
    EXPECT_EQ(TestAwait::run(getThrough(httpProxy, page), 30000), Body);
    // For an https address Qt asks an HTTP proxy for a CONNECT tunnel, so this covers a different
    // request form from the plain page above.
    EXPECT_EQ(TestAwait::run(getThrough(httpProxy, securePage, secure.ClientSslConfiguration()), 30000), "served over tls");
    EXPECT_EQ(TestAwait::run(getThrough(socksProxy, page), 30000), Body);
    // Shows that the TLS answer came from the real server, and that it was asked once.
    ASSERT_EQ(secure.Requests.size(), 1);
    EXPECT_EQ(secure.Requests[0].Target, "/secure");

    // Many connections of both kinds at once.
    QList<QNetworkAccessManager*> managers;
    QList<QNetworkReply*> replies;
    for (int i = 0; i < 16; ++i) {
        // The proxy is set per manager, and one manager limits its parallel connections to a host,
        // so every request gets its own. The panel as parent deletes the managers if an assertion
        // leaves the test early.
        auto* manager = new QNetworkAccessManager(panel.get());
        // Even numbers use HTTP and odd ones SOCKS, so eight of each kind run side by side.
        manager->setProxy(i % 2 ? socksProxy : httpProxy);
        QNetworkRequest request(page);
        request.setTransferTimeout(15000);
        managers.append(manager);
        replies.append(manager->get(request));
    }
    ASSERT_TRUE(TestAwait::spinUntil(
        [&] { return std::all_of(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isFinished(); }); }, 30000));
    for (QNetworkReply* reply : replies)
        EXPECT_EQ(reply->readAll(), Body) << reply->errorString().toStdString();
    // The replies are children of their managers and go with them, so they are not deleted
    // separately.
    qDeleteAll(managers);

    TestAwait::run(panel->StartStop(), 30000);
    EXPECT_FALSE(panel->IsRunning());
    EXPECT_TRUE(TestAwait::spinUntil([&] { return !accepts(localPort); }, 5000));
}

TEST_F(SessionEndToEnd, ACoreThatNeverOpensItsPortFailsTheStartAndTheDesktopProxyStaysUnset)
{
    // Runs and prints, but never listens.
    ASSERT_TRUE(QFile::remove(AppPaths::XrayExecutable()));
    // Takes the place of the wrapper that SetUp copied, so the panel starts this script as its
    // core.
    QFile core(AppPaths::XrayExecutable());
    ASSERT_TRUE(core.open(QIODevice::WriteOnly));
    // With exec the sleep replaces the shell in the same process, so stopping the core leaves no
    // child behind.
    core.write("#!/bin/sh\necho 'waiting for nothing'\nexec sleep 1000\n");
    core.close();
    // A newly written file is not executable. Without this the start would fail at launch and
    // never reach the wait for the port.
    ASSERT_TRUE(core.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    TestAwait::run(panel->StartStop(), 30000);
    EXPECT_FALSE(panel->IsRunning());
    EXPECT_FALSE(xray->IsRunning());
    EXPECT_EQ(panel->ActiveServer, nullptr);
    EXPECT_NE(store->ReadMode(0), std::optional<ProxyMode>(ProxyMode::Manual));
    EXPECT_NE(store->ReadProxyServer(0, ProxyScheme::Http), endpoint);
    ASSERT_EQ(dialogs->calls().size(), 1);
    EXPECT_EQ(dialogs->calls()[0].title, Loc::GetString(QStringLiteral("Error_StartFailed")));
    // The message is built from the port and the core's own output, so the line the script printed
    // must have been captured by then.
    EXPECT_EQ(dialogs->calls()[0].message, XrayService::DescribeClosedPort(localPort, QStringLiteral("waiting for nothing")));
}
