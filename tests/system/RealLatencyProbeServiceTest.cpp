// Real latency through a temporary core: the retry-by-tag loop against a fake core that
// refuses outbounds as Xray does, and a batch end to end through Debian's v2ray (behind
// the "xray" test wrapper) and ss-server to a local HTTPS 204 server. After every batch
// neither the speed-test configuration nor a core process may remain. Loopback only.

#include "system/RealLatencyProbeService.h"
#include "fakes/FakeElevatedCommandRunner.h"
#include "fakes/FakeNetworkControl.h"
#include "fakes/FakeNetworkInterfaces.h"
#include "fakes/FakePrivilege.h"
#include "fakes/ProcessGroupProbe.h"
#include "fakes/ScriptedHttpServer.h"
#include "fakes/TestCertificates.h"
#include "fakes/TestPrograms.h"
#include "models/ServerEntry.h"
#include "platform/linux/LinuxProcessLauncher.h"
#include "storage/AppPaths.h"
#include "storage/SettingsService.h"
#include "support/AwaitTask.h"
#include "system/Loc.h"
#include "system/LoopbackPort.h"
#include "system/TunService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using ServerPtr = std::shared_ptr<ServerEntry>;
// Shared by the entries that Ss makes and the ss-server of the end-to-end fixture, so a default
// entry is accepted there.
const QString SsPassword = QStringLiteral("latency-secret");

// The cipher is the one ss-server is started with below, so an entry can differ from a working one
// just by host, port or password. No id is set; a test that refers to an entry by id sets it
// itself.
ServerPtr Ss(const QString& name, const QString& host, int port, const QString& password = SsPassword)
{
    auto server = std::make_shared<ServerEntry>();
    server->SetName(name);
    server->SetProtocol(QStringLiteral("ss"));
    server->SetHost(host);
    server->SetPort(port);
    server->SetEncryption(QStringLiteral("aes-256-gcm"));
    server->SetPassword(password);
    return server;
}

// Collects what a batch reports, in order of arrival and without merging repeats. The callback
// keeps the address of this object, so the object must stay in place until the batch has ended.
struct Reports
{
    QList<QPair<ServerPtr, int>> items;
    RealLatencyProbeService::ReportCallback Callback()
    {
        return [this](const ServerPtr& server, int ms) { items.append({server, ms}); };
    }
    // Gives the first report for a server, compared by pointer and not by content. A failed probe
    // is reported as -1, so -2 keeps a server that was not reported at all apart from one that
    // failed.
    int Of(const ServerPtr& server) const
    {
        for (const auto& [s, ms] : items)
            if (s == server)
                return ms;
        return -2;
    }
};

// Gives each test its own install and data directories under a temporary root, so that the
// service, the installed core and the checks for leftovers all agree on the paths from AppPaths.
class RealLatency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        AppPaths::SetInstallDirectoryForTesting(m_root.filePath(QStringLiteral("install")));
        AppPaths::SetDataDirectoryForTesting(m_root.filePath(QStringLiteral("data/Pelagon")));
        // QFile::copy, which InstallCore relies on, creates no parent directories, so they are
        // made beforehand.
        ASSERT_TRUE(QDir().mkpath(AppPaths::EngineDirectory()));
        ASSERT_TRUE(QDir().mkpath(AppPaths::RulesDirectory()));
        // Created after the redirection, so that any path it takes from AppPaths already points
        // into the temporary root.
        m_settings = std::make_unique<SettingsService>();
    }

    // The variables and the path overrides belong to the whole process, so they are undone for the
    // tests that follow. Removing a variable that was not set does no harm, which lets derived
    // fixtures share this clean-up.
    void TearDown() override
    {
        qunsetenv("REFUSING_CORE_MARKER");
        qunsetenv("REFUSING_CORE_LOG");
        qunsetenv("REFUSING_CORE_SILENT");
        AppPaths::SetInstallDirectoryForTesting(QString());
        AppPaths::SetDataDirectoryForTesting(QString());
    }

    // Puts a test program where the service looks for the core. QFile::copy does not overwrite, so
    // a second call in the same test returns false.
    bool InstallCore(const QString& program) { return QFile::copy(TestProgramPath(program), AppPaths::XrayExecutable()); }

    // The service gets a raw pointer to the settings, so it must not outlive the fixture. No
    // TunService is passed; the test about a TUN session builds its own service.
    std::unique_ptr<RealLatencyProbeService> Service(RealLatencyProbeService::Options options = {})
    {
        return std::make_unique<RealLatencyProbeService>(m_settings.get(), nullptr, std::make_shared<LinuxProcessLauncher>(), options);
    }

    // The file must be gone as soon as the awaited batch has ended, while the process gets up to
    // three seconds to vanish. The core is recognised by the configuration path on its command
    // line, so unrelated cores do not count.
    void ExpectNothingLeft()
    {
        EXPECT_FALSE(QFileInfo::exists(AppPaths::SpeedtestConfigFile()));
        EXPECT_TRUE(ProcessGroupProbe::WaitUntil(
            [] { return ProcessGroupProbe::FindByCommandLine(AppPaths::SpeedtestConfigFile()).isEmpty(); }, 3000));
    }

    // Declared before the settings because members are destroyed in reverse order: the directory
    // is removed after the settings object is gone.
    QTemporaryDir m_root;
    std::unique_ptr<SettingsService> m_settings;
};

// No core is installed here, so the empty error also shows that an empty batch ends without
// complaining about the executable, which the next test gets with the same set-up.
TEST_F(RealLatency, EmptyBatchEndsAtOnce)
{
    auto service = Service();
    Reports reports;
    TestSupport::Await(service->ProbeAllAsync({}, {}, reports.Callback()));
    EXPECT_TRUE(reports.items.isEmpty());
    EXPECT_EQ(service->LastError(), QString());
}

// Without a core each server still gets its one report, so a caller that waits for a result per
// row is not left waiting.
TEST_F(RealLatency, MissingCoreReportsEveryServerAndNamesThePath)
{
    auto service = Service();
    const QList<ServerPtr> servers = {Ss("a", "127.0.0.1", 1000), Ss("b", "127.0.0.1", 1001)};
    Reports reports;
    TestSupport::Await(service->ProbeAllAsync(servers, servers, reports.Callback()));
    ASSERT_EQ(reports.items.size(), 2);
    EXPECT_EQ(reports.Of(servers[0]), -1);
    EXPECT_EQ(reports.Of(servers[1]), -1);
    EXPECT_EQ(service->LastError(), Loc::Format(QStringLiteral("Xray_ExeNotFound"), {AppPaths::XrayExecutable()}));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::SpeedtestConfigFile()));
}

// Runs the service against a fake core that is steered through environment variables. It refuses a
// configuration with an outbound to the marker host and writes one line to the log for each start:
// the inbound ports separated by spaces, then an arrow, then either the tag of the refused
// outbound or "up". Two rows on ports 5001 and 5002 would give "5001 5002 -> out-0" when the first
// is refused.
class RefusingCore : public RealLatency
{
protected:
    void SetUp() override
    {
        RealLatency::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this check is
        // needed to stop here as well.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(InstallCore(QStringLiteral("refusing_core")));
        m_log = m_root.filePath(QStringLiteral("starts.log"));
        // Nothing listens behind the fake core; the address stays on loopback all the same.
        m_options.ConnectivityCheckUrl = QUrl(QStringLiteral("https://127.0.0.1:9/generate_204"));
        // A child process takes its environment when it starts, so these are set before any test
        // starts a core.
        qputenv("REFUSING_CORE_MARKER", "refuse.invalid");
        qputenv("REFUSING_CORE_LOG", m_log.toUtf8());
    }

    // One entry for each start so far, oldest first, read afresh on each call. The list is empty
    // while no core has written the log.
    QStringList Starts() const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString m_log;
    RealLatencyProbeService::Options m_options;
};

TEST_F(RefusingCore, RefusedChainEntryIsDroppedAndTheCoreStartedAgain)
{
    const ServerPtr entry = Ss("entry", "refuse.invalid", 1);
    entry->SetId(QStringLiteral("entry"));
    const ServerPtr exit = Ss("exit", "127.0.0.1", 2);
    exit->SetId(QStringLiteral("exit"));
    auto chain = std::make_shared<ServerEntry>();
    chain->SetProtocol(QStringLiteral("chain"));
    chain->SetChainEntryServerId(QStringLiteral("entry"));
    chain->SetChainExitServerId(QStringLiteral("exit"));
    // Its entry id matches no server in the full list, so this chain cannot be turned into
    // outbounds.
    auto unresolved = std::make_shared<ServerEntry>();
    unresolved->SetProtocol(QStringLiteral("chain"));
    unresolved->SetChainEntryServerId(QStringLiteral("nowhere"));
    unresolved->SetChainExitServerId(QStringLiteral("exit"));

    // The unresolved chain gets no row in the configuration. Six servers therefore give five ports
    // at the first start, and the refused chain is row 2.
    const QList<ServerPtr> batch
        = {Ss("r0", "127.0.0.1", 10), Ss("r1", "127.0.0.1", 11), chain, Ss("r3", "127.0.0.1", 13), unresolved, Ss("r4", "127.0.0.1", 14)};
    // The two ends of the chain are in the full list, where they are found by id, but not in the
    // batch. They are not probed on their own, so the number of reports is that of the batch.
    const QList<ServerPtr> all = batch + QList<ServerPtr>{entry, exit};
    auto service = Service(m_options);
    Reports reports;
    TestSupport::Await(service->ProbeAllAsync(batch, all, reports.Callback()));

    // The unresolved chain first (before any core), then the refused chain, then the
    // rows probed (nothing listens behind the fake core's inbounds: -1).
    ASSERT_EQ(reports.items.size(), batch.size());
    EXPECT_EQ(reports.items[0].first, unresolved);
    EXPECT_EQ(reports.items[1].first, chain);
    for (const auto& [server, ms] : reports.items)
        EXPECT_EQ(ms, -1);
    // A refusal that a restart got round is no error of the batch.
    EXPECT_EQ(service->LastError(), QString());

    const QStringList starts = Starts();
    ASSERT_EQ(starts.size(), 2);
    const QStringList first = starts[0].split(QStringLiteral(" -> "));
    const QStringList second = starts[1].split(QStringLiteral(" -> "));
    // The tag carries the row and the part of the chain that was refused, and the service has to
    // trace it back to the whole chain.
    EXPECT_EQ(first.value(1), QStringLiteral("out-2-entry"));
    EXPECT_EQ(second.value(1), QStringLiteral("up"));
    // Row 2 left; the rows behind it moved up and kept their ports.
    QStringList ports = first.value(0).split(QLatin1Char(' '));
    ASSERT_EQ(ports.size(), 5);
    // With ports p0 to p4 at the first start, the second has to show p0 p1 p3 p4.
    ports.removeAt(2);
    EXPECT_EQ(second.value(0).split(QLatin1Char(' ')), ports);
    ExpectNothingLeft();
}

// The first 33 of 40 servers are refused, one more than there are restarts. The first start and 32
// restarts make 33 starts, of which the first 32 each drop one row, s0 to s31. The last start
// refuses s32 with no restart left, so s32 and the seven good servers behind it are reported
// together, in batch order.
TEST_F(RefusingCore, AfterThirtyTwoRestartsTheRestFailsTogether)
{
    QList<ServerPtr> batch;
    for (int i = 0; i < 40; ++i)
        batch.append(Ss(QStringLiteral("s%1").arg(i), i < 33 ? QStringLiteral("refuse.invalid") : QStringLiteral("127.0.0.1"), 1000 + i));
    auto service = Service(m_options);
    Reports reports;
    TestSupport::Await(service->ProbeAllAsync(batch, batch, reports.Callback()));

    ASSERT_EQ(reports.items.size(), 40);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(reports.items[i].first, batch[i]) << i;
    QList<ServerPtr> rest;
    for (int i = 32; i < 40; ++i)
        rest.append(reports.items[i].first);
    EXPECT_EQ(rest, batch.mid(32));
    for (const auto& [server, ms] : reports.items)
        EXPECT_EQ(ms, -1);
    EXPECT_EQ(Starts().size(), 33);
    // The rows move up after each drop, so the refused one is at position 0 every time; even s32
    // appears in the last message as out-0.
    EXPECT_TRUE(service->LastError().contains(QStringLiteral("failed to build outbound config with tag out-0")))
        << service->LastError().toStdString();
    ExpectNothingLeft();
}

TEST_F(RefusingCore, BatchesRunOneAfterTheOther)
{
    const QList<ServerPtr> first = {Ss("a", "refuse.invalid", 1), Ss("b", "127.0.0.1", 2)};
    const QList<ServerPtr> second = {Ss("c", "127.0.0.1", 3)};
    auto service = Service(m_options);
    Reports reports;
    QStringList configSeen;
    // Looks at the file from inside the callback, because the configuration exists just while its
    // batch is running.
    auto report = [&](const ServerPtr& server, int ms) {
        reports.items.append({server, ms});
        // The configuration holds credentials: owner-only while it exists.
        struct stat info
        {};
        const QByteArray path = QFile::encodeName(AppPaths::SpeedtestConfigFile());
        // The mode from stat also holds the file type, so it is masked down to the permission bits
        // before the comparison. An unexpected mode is written in octal to make the failure
        // readable.
        configSeen.append(::stat(path.constData(), &info) != 0 ? QStringLiteral("none")
                              : (info.st_mode & 0777) == 0600  ? QStringLiteral("config")
                                                               : QStringLiteral("mode %1").arg(info.st_mode & 0777, 0, 8));
    };
    // A QCoro task starts running when it is called, not when it is awaited. Both batches are
    // therefore under way before the first co_await, and the service itself has to keep them
    // apart.
    auto both = [&]() -> QCoro::Task<> {
        auto one = service->ProbeAllAsync(first, first, report);
        auto two = service->ProbeAllAsync(second, second, report);
        co_await one;
        co_await two;
    };
    TestSupport::Await(both());

    // The second batch started its core only after the first had finished with both
    // of its starts: the three starts come in batch order.
    const QStringList starts = Starts();
    ASSERT_EQ(starts.size(), 3);
    EXPECT_TRUE(starts[0].endsWith(QStringLiteral(" -> out-0")));
    // The starts read "p0 p1 -> out-0" and then "p1 -> up": the second server keeps its port after
    // the first is dropped.
    EXPECT_EQ(starts[0].split(QLatin1Char(' ')).value(1), starts[1].split(QLatin1Char(' ')).value(0));
    EXPECT_TRUE(starts[1].endsWith(QStringLiteral(" -> up")));
    EXPECT_TRUE(starts[2].endsWith(QStringLiteral(" -> up")));
    ASSERT_EQ(reports.items.size(), 3);
    EXPECT_EQ(reports.items[0].first, first[0]);
    EXPECT_EQ(reports.items[1].first, first[1]);
    EXPECT_EQ(reports.items[2].first, second[0]);
    // Reports come while the (owner-only) configuration of their own batch exists.
    EXPECT_EQ(configSeen, QStringList(3, QStringLiteral("config")));
    ExpectNothingLeft();
}

TEST_F(RefusingCore, CancellationStopsReportsAndCleansUp)
{
    QList<ServerPtr> batch;
    for (int i = 0; i < 5; ++i)
        batch.append(Ss(QStringLiteral("s%1").arg(i), QStringLiteral("127.0.0.1"), 1000 + i));
    auto service = Service(m_options);
    CancellationSource source;
    Reports reports;
    // Cancels from within the first report. The check below asks for fewer than five reports and
    // not for exactly one, which leaves room for probes that were already finishing.
    auto report = [&](const ServerPtr& server, int ms) {
        reports.items.append({server, ms});
        source.cancel();
    };
    // The cancellation has to reach the awaiting caller as an exception, and the clean-up has to
    // be complete all the same.
    EXPECT_THROW(TestSupport::Await(service->ProbeAllAsync(batch, batch, report, source.token())), OperationCanceledError);
    EXPECT_LT(reports.items.size(), batch.size());
    ExpectNothingLeft();
}

TEST_F(RefusingCore, BatchWaitingForTheGateCanBeCancelled)
{
    const QList<ServerPtr> first = {Ss("a", "127.0.0.1", 1)};
    const QList<ServerPtr> second = {Ss("b", "127.0.0.1", 2)};
    auto service = Service(m_options);
    Reports reports;
    CancellationSource source;
    bool secondCancelled = false;
    auto both = [&]() -> QCoro::Task<> {
        auto one = service->ProbeAllAsync(first, first, reports.Callback());
        auto two = service->ProbeAllAsync(second, second, reports.Callback(), source.token());
        // The first batch holds the gate at this point, so the second is cancelled while it is
        // still waiting. The single report and single start counted below show that it got no
        // further.
        source.cancel();
        try {
            co_await two;
        } catch (const OperationCanceledError&) {
            secondCancelled = true;
        }
        // The first batch has its own default token and must still finish normally. Awaiting it
        // here also keeps the locals it reports into alive until it is done.
        co_await one;
    };
    TestSupport::Await(both());
    EXPECT_TRUE(secondCancelled);
    ASSERT_EQ(reports.items.size(), 1);
    EXPECT_EQ(reports.items[0].first, first[0]);
    EXPECT_EQ(Starts().size(), 1);
    ExpectNothingLeft();
}

TEST_F(RefusingCore, CoreAliveButNeverReadyIsUsedAllTheSame)
{
    // With this set the fake core stays alive but is not seen to become ready. The service is
    // expected to go on with the probes after its wait, without an error and without another
    // start.
    qputenv("REFUSING_CORE_SILENT", "1");
    const QList<ServerPtr> batch = {Ss("a", "127.0.0.1", 1), Ss("b", "127.0.0.1", 2)};
    auto service = Service(m_options);
    Reports reports;
    TestSupport::Await(service->ProbeAllAsync(batch, batch, reports.Callback()));
    // Both rows were probed (and failed: nothing listens behind the fake core).
    ASSERT_EQ(reports.items.size(), 2);
    EXPECT_EQ(service->LastError(), QString());
    // Comparing the list with its own first line asks for exactly one start. With no start the
    // right side would still hold one empty string, and the comparison would fail.
    EXPECT_EQ(Starts(), QStringList{Starts().value(0)});
    EXPECT_TRUE(Starts().value(0).endsWith(QStringLiteral(" -> up")));
    ExpectNothingLeft();
}

TEST_F(RefusingCore, TunSessionPinsTheTemporaryCoreToTheOutboundInterface)
{
    auto interfaces = std::make_shared<FakeNetworkInterfaces>();
    // This made-up interface is the one the TunService is given, so its name in the configuration
    // shows where the choice came from.
    interfaces->Interfaces = QList<NetworkInterfaceFacts>{
        FakeNetworkInterfaces::Make(QStringLiteral("eth-test"), NetworkInterfaceFacts::TypeEthernet, true, 1000000000,
                                    {QStringLiteral("192.0.2.10")}, {QStringLiteral("192.0.2.1")})};
    // All the backends handed over here are fakes, so the test needs neither elevated rights nor a
    // real tunnel.
    TunService tun({},
                   TunService::Backends{std::make_shared<FakeNetworkControl>(),
                                        std::make_shared<FakePrivilege>(false),
                                        std::make_shared<FakeElevatedCommandRunner>(),
                                        interfaces,
                                        {}});
    RealLatencyProbeService service(m_settings.get(), &tun, std::make_shared<LinuxProcessLauncher>(), m_options);
    const QList<ServerPtr> batch = {Ss("a", "127.0.0.1", 1)};
    QStringList pinned;
    // The configuration is gone after the batch, so it is read during the report. The match is on
    // the text, so it depends on the writer putting one space after the colon.
    auto report = [&](const ServerPtr&, int) {
        QFile config(AppPaths::SpeedtestConfigFile());
        pinned.append(config.open(QIODevice::ReadOnly) && config.readAll().contains("\"interface\": \"eth-test\"")
                          ? QStringLiteral("pinned")
                          : QStringLiteral("free"));
    };
    TestSupport::Await(service.ProbeAllAsync(batch, batch, report));
    // The service and the TunService stay the same for both batches, so this answer is the one
    // difference: having a TunService does not pin the core, an active session does.
    service.SetIsTunActive([] { return true; });
    TestSupport::Await(service.ProbeAllAsync(batch, batch, report));
    EXPECT_EQ(pinned, (QStringList{QStringLiteral("free"), QStringLiteral("pinned")}));
    ExpectNothingLeft();
}

// Sends real requests along the whole path: from the service into an inbound of the temporary
// core, from there encrypted to ss-server, and on to a local HTTPS server. Tests are skipped, not
// failed, where the programs or the certificates are not available.
class RealLatencyEndToEnd : public RealLatency
{
protected:
    void SetUp() override
    {
        RealLatency::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* tool : {"/usr/bin/v2ray", "/usr/bin/ss-server"})
            if (!QFileInfo::exists(QString::fromLatin1(tool)))
                GTEST_SKIP() << tool << " is not installed";
        QString reason;
        if (!TestCertificates::Available(&reason))
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(InstallCore(QStringLiteral("xray")));
        m_https = std::make_unique<ScriptedHttpServer>(true);
        // The default answer; a test that needs another one replaces this handler after SetUp,
        // before it starts its batch.
        m_https->OnRequest = [](const ScriptedHttpServer::Request&) { return ScriptedHttpServer::Answer(204); };
        ASSERT_TRUE(m_https->Listen());
        m_ssPort = LoopbackPort::PickFree();
        m_ss.setStandardInputFile(QProcess::nullDevice());
        m_ss.setProcessChannelMode(QProcess::MergedChannels);
        m_ss.start(QStringLiteral("/usr/bin/ss-server"),
                   {QStringLiteral("-s"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_ssPort),
                    QStringLiteral("-k"), SsPassword, QStringLiteral("-m"), QStringLiteral("aes-256-gcm")});
        ASSERT_TRUE(m_ss.waitForStarted(5000));
        // waitForStarted just says that the process exists, not that it listens. A fresh socket is
        // tried, waiting up to 200 ms each time, until the port accepts a connection or the limit
        // is reached; otherwise an early probe could fail for no reason of its own.
        ASSERT_TRUE(ProcessGroupProbe::WaitUntil(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, quint16(m_ssPort));
                return probe.waitForConnected(200);
            },
            10000));
    }

    // Also runs after a SetUp that was skipped or failed, when ss-server may not have been
    // started, hence the check of its state. The process is stopped before the base class undoes
    // the paths.
    void TearDown() override
    {
        if (m_ss.state() != QProcess::NotRunning) {
            m_ss.kill();
            m_ss.waitForFinished(3000);
        }
        RealLatency::TearDown();
    }

    // Needs the HTTPS server to be listening already, since its address goes into the URL. The
    // test authority is passed along so that the server's certificate can be verified.
    RealLatencyProbeService::Options Options() const
    {
        RealLatencyProbeService::Options options;
        options.ConnectivityCheckUrl = QUrl(m_https->BaseUrl().toString() + QStringLiteral("/generate_204"));
        options.ExtraCaCertificates = {TestCertificates::Authority()};
        return options;
    }

    std::unique_ptr<ScriptedHttpServer> m_https;
    QProcess m_ss;
    int m_ssPort = 0;
};

TEST_F(RealLatencyEndToEnd, BatchIsMeasuredThroughOneTemporaryCore)
{
    // Stands second in the batch but is reported first, with -1: it is left out before the others
    // are measured, and the rows behind it must still succeed.
    auto plaintext = std::make_shared<ServerEntry>();
    plaintext->SetProtocol(QStringLiteral("vless"));
    plaintext->SetHost(QStringLiteral("203.0.113.7"));
    plaintext->SetPort(443);
    plaintext->SetUuid(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
    const QList<ServerPtr> batch
        = {Ss("good-1", "127.0.0.1", m_ssPort), plaintext, Ss("good-2", "127.0.0.1", m_ssPort),
           Ss("wrong-password", "127.0.0.1", m_ssPort, QStringLiteral("not-the-secret")), Ss("good-3", "127.0.0.1", m_ssPort)};
    // ss-server holds a connection with a wrong key open without answering; a shorter
    // limit than the real one ends that row sooner.
    RealLatencyProbeService::Options options = Options();
    options.ServerTimeout = std::chrono::milliseconds(3000);
    auto service = Service(options);
    Reports reports;
    TestSupport::Await(service->ProbeAllAsync(batch, batch, reports.Callback()));

    ASSERT_EQ(reports.items.size(), batch.size());
    EXPECT_EQ(reports.items[0].first, plaintext);
    EXPECT_EQ(reports.Of(plaintext), -1);
    EXPECT_EQ(reports.Of(batch[3]), -1);
    // Zero is accepted too, as a round trip over loopback can take less than a millisecond.
    for (int i : {0, 2, 4})
        EXPECT_GE(reports.Of(batch[i]), 0) << batch[i]->Name().value_or(QString()).toStdString();
    EXPECT_EQ(service->LastError(), QString());
    // Two requests for every server that got through, nothing for the others.
    EXPECT_EQ(m_https->Requests.size(), 6);
    for (const auto& request : m_https->Requests)
        EXPECT_EQ(request.Target, "/generate_204");
    ExpectNothingLeft();
}

TEST_F(RealLatencyEndToEnd, AnswerThatDoesNotComeWithinTheServerLimitIsAFailure)
{
    // The request arrives but gets no answer, so the tunnel itself works and the time limit alone
    // ends the probe.
    m_https->OnRequest = [](const ScriptedHttpServer::Request&) { return ScriptedHttpServer::NoAnswer; };
    RealLatencyProbeService::Options options = Options();
    options.ServerTimeout = std::chrono::milliseconds(1500);
    const QList<ServerPtr> batch = {Ss("slow", "127.0.0.1", m_ssPort)};
    auto service = Service(options);
    Reports reports;
    TestSupport::Await(service->ProbeAllAsync(batch, batch, reports.Callback()));
    ASSERT_EQ(reports.items.size(), 1);
    EXPECT_EQ(reports.items[0].second, -1);
    ExpectNothingLeft();
}

TEST_F(RealLatencyEndToEnd, ErrorStatusStillCountsAsAnAnswer)
{
    // Latency is about the round trip, so a refusal by the web server still proves that the tunnel
    // works. The second request is sent as well, which makes two for the single server.
    m_https->OnRequest = [](const ScriptedHttpServer::Request&) { return ScriptedHttpServer::Answer(403, "denied"); };
    const QList<ServerPtr> batch = {Ss("forbidden", "127.0.0.1", m_ssPort)};
    auto service = Service(Options());
    Reports reports;
    TestSupport::Await(service->ProbeAllAsync(batch, batch, reports.Callback()));
    ASSERT_EQ(reports.items.size(), 1);
    EXPECT_GE(reports.items[0].second, 0);
    EXPECT_EQ(m_https->Requests.size(), 2);
    ExpectNothingLeft();
}

} // namespace
