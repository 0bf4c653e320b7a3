/*
 * Runs XrayService against a scripted fake core and checks what a caller can observe: the result
 * of a start, LastError, the log ring, the RunningChanged sequence, DNS flushes and which
 * processes survive. A script travels to the core in the FAKE_CORE_SCRIPT variable, so it must be
 * set before StartAsync. The core may write facts about itself to a report, which the fixture
 * reads back, mainly to follow its process group past the stop. Tables of cases cover the
 * readiness rule and the wait for the proxy port; single tests cover stopping, failed launches and
 * the ring's limits.
 */
#include "system/XrayService.h"
#include "fakes/FakeDnsCache.h"
#include "fakes/ProcessGroupProbe.h"
#include "fakes/TestPrograms.h"
#include "platform/linux/LinuxProcessLauncher.h"
#include "storage/AppPaths.h"
#include "support/NamedCases.h"
#include "system/CorePortCheck.h"
#include "system/Loc.h"
#include "system/LoopbackPort.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Expected texts are looked up by the key the service uses, so the tests hold in whatever language
// is loaded.
QString Text(const char* key)
{
    return Loc::GetString(QString::fromLatin1(key));
}

// Wraps the single argument in a list for Loc::Format. Text("Xray_ExitedImmediately", 3) thus
// gives that message with 3 filled in.
QString Text(const char* key, const QVariant& argument)
{
    return Loc::Format(QString::fromLatin1(key), QVariantList{argument});
}

// The fake core stands where the real one would: Assets/engine/xray of a temporary
// install folder; the data folder has a blank in its path.
class XrayServiceTest : public ::testing::Test
{
protected:
    // The folders are set first, since the engine folder and the core's path are derived from
    // them. The engine folder must exist before the copy, which creates none itself.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        AppPaths::SetInstallDirectoryForTesting(m_root.filePath(QStringLiteral("install")));
        AppPaths::SetDataDirectoryForTesting(m_root.filePath(QStringLiteral("data folder/Pelagon")));
        ASSERT_TRUE(QDir().mkpath(AppPaths::EngineDirectory()));
        ASSERT_TRUE(QFile::copy(TestProgramPath(QStringLiteral("fake_core")), AppPaths::XrayExecutable()));
        m_dns = std::make_shared<FakeDnsCache>();
        m_service = std::make_unique<XrayService>(std::make_shared<LinuxProcessLauncher>(), m_dns);
        // No context object is given, so the slot runs directly in the emitting thread. It writes
        // into this fixture, which is why TearDown destroys the service before the members go.
        QObject::connect(m_service.get(), &XrayService::RunningChanged, [this](bool running) { m_running.append(running); });
        // Only counts, and in an atomic, because log lines may be added from several threads at
        // once.
        QObject::connect(m_service.get(), &XrayService::LogReceived, [this](const QString&) { ++m_logEvents; });
    }

    void TearDown() override
    {
        // Stopping can still emit RunningChanged and LogReceived; the service is reset right
        // after, while m_running and m_logEvents exist. Both are declared after m_service and
        // would otherwise be destroyed first.
        m_service->StopForShutdown();
        m_service.reset();
        // The environment and the path overrides belong to the whole process and would leak into
        // the next test.
        qunsetenv("FAKE_CORE_SCRIPT");
        AppPaths::SetInstallDirectoryForTesting(QString());
        AppPaths::SetDataDirectoryForTesting(QString());
    }

    // The JSON means nothing to the fake core. Its CRLF line ends serve the check that the text
    // reaches the disk unchanged, and the route test endpoint the check that it is published only
    // while a core runs.
    static BuiltXrayConfig Config()
    {
        BuiltXrayConfig config;
        config.Json = QStringLiteral("{\r\n  \"log\": {}\r\n}");
        config.RouteTest = RouteTestEndpoint(10085, QStringLiteral("mixed-in"), QStringLiteral("proxy"));
        return config;
    }

    // The core inherits the variable from this process, so it is set before the launch. A script
    // is a list of instructions, one per line, such as "out:starting\nsleep:300\nexit:2". waitFor
    // keeps the event loop turning until the start has its result.
    bool Start(const QString& script)
    {
        qputenv("FAKE_CORE_SCRIPT", script.toUtf8());
        return QCoro::waitFor(m_service->StartAsync(Config()));
    }

    QString ReportPath() const { return m_root.filePath(QStringLiteral("report.txt")); }

    // A value the fake core wrote with "report:".
    QString Reported(const QString& name) const
    {
        QFile f(ReportPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList values;
        // A name may occur on several lines; the values are joined in their order. The lines
        // arg=run, arg=-config and arg=PATH give "run|-config|PATH". An unreadable report gives an
        // empty string, which toLongLong() turns into 0, caught by the tests' check for a group
        // above 1.
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(name.toUtf8() + '='))
                values.append(QString::fromUtf8(line.mid(name.size() + 1)));
        return values.join(QLatin1Char('|'));
    }

    // Returns the first such line in the ring, or an empty string when none was logged or it has
    // been pushed out.
    QString ReadinessLine() const
    {
        for (const QString& line : m_service->GetLogBuffer())
            if (line.startsWith(QStringLiteral("[Pelagon] core readiness: ")))
                return line;
        return {};
    }

    QTemporaryDir m_root;
    std::shared_ptr<FakeDnsCache> m_dns;
    std::unique_ptr<XrayService> m_service;
    // The values of RunningChanged in order of arrival. Tests compare the whole list, so a
    // repeated or superfluous signal fails them too.
    QList<bool> m_running;
    std::atomic<int> m_logEvents{0};
};

// The outcome is the word in the readiness line and is independent of started: a core that stays
// alive but prints no recognised line ends as TimedOut and still counts as started.
struct ReadinessCase
{
    const char* name;
    const char* script;
    bool started;
    const char* outcome;
    // The expected LastError; null for "empty".
    std::function<QString()> lastError;
};

PELAGON_PRINT_CASE_NAME(ReadinessCase)

class XrayServiceReadiness
    : public XrayServiceTest
    , public ::testing::WithParamInterface<ReadinessCase>
{};

// Runs one script without a proxy port, so the readiness rule alone decides, and compares the
// result with every place where the service shows it.
TEST_P(XrayServiceReadiness, OutcomeResultAndLastError)
{
    const ReadinessCase& c = GetParam();
    EXPECT_EQ(Start(QString::fromUtf8(c.script)), c.started);
    EXPECT_EQ(m_service->IsRunning(), c.started);

    // Captures the outcome word and the milliseconds, e.g. "TimedOut" and "3004".
    static const QRegularExpression pattern(QStringLiteral("^\\[Pelagon\\] core readiness: (\\w+) in (\\d+) ms$"));
    const QRegularExpressionMatch match = pattern.match(ReadinessLine());
    ASSERT_TRUE(match.hasMatch()) << ReadinessLine().toStdString();
    EXPECT_EQ(match.captured(1), QString::fromLatin1(c.outcome));
    const int ms = match.captured(2).toInt();
    // The wait for a ready line lasts about 3 seconds. The lower bound leaves 100 ms for timer
    // inaccuracy, the upper one leaves room for a slow machine. Ready and Exited have to come
    // before the limit, or the wait wasn't cut short.
    if (match.captured(1) == QStringLiteral("TimedOut")) {
        EXPECT_GE(ms, 2900);
        EXPECT_LT(ms, 6000);
    } else {
        EXPECT_LT(ms, 2900);
    }

    EXPECT_EQ(m_service->LastError(), c.lastError ? c.lastError() : QString());
    if (c.started) {
        // The endpoint is published only for a started core; after a failure it must be empty
        // again.
        EXPECT_EQ(m_service->CurrentRouteTest(), Config().RouteTest);
        EXPECT_EQ(m_running, QList<bool>{true});
    } else {
        EXPECT_FALSE(m_service->CurrentRouteTest().has_value());
        // The failure is logged last, after the exit handler's line, and quotes the same text as
        // LastError.
        EXPECT_EQ(m_service->GetLogBuffer().last(), Text("XrayLog_StartFailed", m_service->LastError()));
        // The exit during start-up went through the exit handler as well.
        EXPECT_TRUE(m_service->GetLogBuffer().contains(Text("XrayLog_ProcessExited")));
        EXPECT_EQ(m_running, QList<bool>{false});
    }
}

// The same line the UnknownCipher script prints, so the two must be changed together. The hint
// takes the name between "unknown cipher method: " and the next " > ", here "abc", and the full
// line follows it.
const char* const CipherLine
    = "Failed to start: main: failed to load config files: [/tmp/x.json] > infra/conf: failed to build outbound config "
      "with tag proxy > unknown cipher method: abc > more";

// The first five cases fix the ready line: it may come on either stream, must contain the core
// marker and must end in "started". "proxy started" lacks the marker, and a trailing dot or blank
// spoils the ending, so those cores run into the time limit. For an exit, LastError is a general
// text with the exit code if nothing was printed, a hint plus the line if the cause is known, and
// otherwise the output itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, XrayServiceReadiness,
    ::testing::Values(
        ReadinessCase{"ReadyOnStdout", "out:Xray 1.8.4 (Xray, Penetrates Everything.)\nout:2024/01/01 [Warning] core: Xray 1.8.4 started",
                      true, "Ready", nullptr},
        ReadinessCase{"ReadyOnStderr", "err:2024/01/01 [Warning] core: Xray 1.8.4 started", true, "Ready", nullptr},
        ReadinessCase{"StartedWithoutCoreMarker", "out:proxy started", true, "TimedOut", nullptr},
        ReadinessCase{"StartedWithTrailingDot", "out:core: Xray 1.8.4 started.", true, "TimedOut", nullptr},
        ReadinessCase{"StartedWithTrailingBlank", "out:core: Xray 1.8.4 started ", true, "TimedOut", nullptr},
        ReadinessCase{"SilentAliveCore", "", true, "TimedOut", nullptr},
        ReadinessCase{"SilentExit", "exit:3", false, "Exited", [] { return Text("Xray_ExitedImmediately", 3); }},
        ReadinessCase{"UnknownCipher",
                      "err:Failed to start: main: failed to load config files: [/tmp/x.json] > infra/conf: failed to "
                      "build outbound config with tag proxy > unknown cipher method: abc > more\nexit:23",
                      false, "Exited",
                      [] {
                          return Text("Xray_Hint_UnknownCipher", QStringLiteral("abc")) + QStringLiteral("\r\n\r\n")
                              + QString::fromLatin1(CipherLine);
                      }},
        ReadinessCase{"OutputWithoutHint", "err:hello\nerr:failed to check code 1\nexit:1", false, "Exited",
                      [] { return QStringLiteral("hello\nfailed to check code 1"); }},
        ReadinessCase{"DiesAfterSomeTime", "out:starting\nsleep:300\nexit:2", false, "Exited", [] { return QStringLiteral("starting"); }}),
    TestSupport::CaseName());

// A configuration whose system proxy port the core must serve; "{port}" in the script
// is that port.
struct PortCase
{
    const char* name;
    const char* listen;
    const char* script;
    bool started;
    const char* outcome;
    // The expected LastError for the port; null for "empty".
    std::function<QString(int)> lastError;
};

PELAGON_PRINT_CASE_NAME(PortCase)

class XrayServicePortCheck
    : public XrayServiceTest
    , public ::testing::WithParamInterface<PortCase>
{};

// The readiness line keeps its own outcome even when the port check fails the start afterwards;
// only the result, LastError and the signals tell of the closed port.
TEST_P(XrayServicePortCheck, StartCountsOnlyOnceTheProxyPortAccepts)
{
    const PortCase& c = GetParam();
    const int port = LoopbackPort::PickFree();
    BuiltXrayConfig config = Config();
    config.SystemProxyPort = port;
    config.SystemProxyListen = QString::fromLatin1(c.listen);
    // The report comes first in each script, so the process group is on disk even for a core that
    // exits or gets killed during the start.
    const QString script = QStringLiteral("report:") + ReportPath() + QLatin1Char('\n') + QString::fromUtf8(c.script);
    // Replaces the placeholder with the port picked above, so "listen:{port}" opens exactly the
    // one the configuration names.
    qputenv("FAKE_CORE_SCRIPT", QString(script).replace(QStringLiteral("{port}"), QString::number(port)).toUtf8());

    EXPECT_EQ(QCoro::waitFor(m_service->StartAsync(config)), c.started);
    EXPECT_EQ(m_service->IsRunning(), c.started);
    EXPECT_TRUE(ReadinessLine().startsWith(QStringLiteral("[Pelagon] core readiness: %1 in ").arg(QString::fromLatin1(c.outcome))))
        << ReadinessLine().toStdString();
    EXPECT_EQ(m_service->LastError(), c.lastError ? c.lastError(port) : QString());
    // Read from the report and not from the service, because after a failed start the service no
    // longer runs a core that could be asked about.
    const qint64 group = Reported(QStringLiteral("pgid")).toLongLong();
    ASSERT_GT(group, 1);
    if (c.started) {
        EXPECT_EQ(m_running, QList<bool>{true});
        EXPECT_EQ(m_service->CurrentRouteTest(), Config().RouteTest);
        EXPECT_TRUE(ProcessGroupProbe::HasLiveMembers(group));
    } else {
        EXPECT_EQ(m_running, QList<bool>{false});
        EXPECT_FALSE(m_service->CurrentRouteTest().has_value());
        EXPECT_EQ(m_service->GetLogBuffer().last(), Text("XrayLog_StartFailed", m_service->LastError()));
        // Nothing of a failed start keeps running.
        EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return !ProcessGroupProbe::HasLiveMembers(group); }, 3000));
    }
}

// The pairs to compare are a ready line with and without a port, and a silent core with and
// without one: the port decides in each. A failure for a closed port quotes what the core printed
// last, but an exit during the wait reports as any other exit does, without the port text.
INSTANTIATE_TEST_SUITE_P(
    Cases, XrayServicePortCheck,
    ::testing::Values(PortCase{"ReadyLineAndOpenPort", "127.0.0.1", "listen:{port}\nout:core: Xray 1.8.4 started", true, "Ready", nullptr},
                      // A LAN-wide inbound is reached on loopback.
                      PortCase{"OpenPortOnEveryAddress", "0.0.0.0", "listen:{port}\nout:core: Xray 1.8.4 started", true, "Ready", nullptr},
                      PortCase{"QuietCoreWithOpenPort", "", "listen:{port}", true, "TimedOut", nullptr},
                      PortCase{"ReadyLineButNoPort", "127.0.0.1", "out:core: Xray 1.8.4 started", false, "Ready",
                               [](int port) { return XrayService::DescribeClosedPort(port, QStringLiteral("core: Xray 1.8.4 started")); }},
                      PortCase{"NeverListens", "127.0.0.1", "err:waiting for nothing", false, "TimedOut",
                               [](int port) { return XrayService::DescribeClosedPort(port, QStringLiteral("waiting for nothing")); }},
                      // An exit during the port wait ends it and takes the exit's road.
                      PortCase{"ExitsWhileItsPortIsAwaited", "127.0.0.1", "out:core: Xray 1.8.4 started\nsleep:300\nexit:2", false, "Ready",
                               [](int) { return QStringLiteral("core: Xray 1.8.4 started"); }},
                      // A Unix socket cannot be knocked at; the readiness rule alone decides.
                      PortCase{"UnixSocketInbound", "/run/pelagon-test.sock", "", true, "TimedOut", nullptr}),
    TestSupport::CaseName());

// With no output from the core the text stands alone; otherwise the output follows after a blank
// line. The line breaks inside the output stay as they came, hence the mix of CRLF and LF.
TEST(XrayServiceClosedPortText, NamesThePortAndQuotesTheCore)
{
    const QString text = Loc::Format(QStringLiteral("Xray_PortNotOpened"), {QStringLiteral("16890")});
    EXPECT_TRUE(text.contains(QStringLiteral("16890"))) << text.toStdString();
    EXPECT_EQ(XrayService::DescribeClosedPort(16890, QString()), text);
    EXPECT_EQ(XrayService::DescribeClosedPort(16890, QStringLiteral("a\nb")), text + QStringLiteral("\r\n\r\na\nb"));
}

// Pairs an inbound's listen value with the address the port check has to connect to.
struct ListenCase
{
    const char* name;
    const char* listen;
    // The address knocked at; null for none.
    const char* probe;
};

PELAGON_PRINT_CASE_NAME(ListenCase)

class CorePortCheckAddress : public ::testing::TestWithParam<ListenCase>
{};

// An address meaning "all interfaces" is something to listen on, not to connect to, so the check
// goes to loopback instead. A concrete address is used as given, as the inbound answers nowhere
// else.
TEST_P(CorePortCheckAddress, KnocksWhereTheSystemProxyReachesTheInbound)
{
    const ListenCase& c = GetParam();
    const std::optional<QHostAddress> probe = CorePortCheck::ProbeAddress(QString::fromLatin1(c.listen));
    if (!c.probe) {
        // The message dereferences the optional, which is fine here: gtest evaluates it only when
        // the expectation fails, and then a value is present.
        EXPECT_FALSE(probe.has_value()) << probe->toString().toStdString();
        return;
    }
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(*probe, QHostAddress(QString::fromLatin1(c.probe)));
}

INSTANTIATE_TEST_SUITE_P(Cases, CorePortCheckAddress,
                         ::testing::Values(ListenCase{"NoListen", "", "127.0.0.1"}, ListenCase{"Loopback", "127.0.0.1", "127.0.0.1"},
                                           ListenCase{"EveryIpv4Address", "0.0.0.0", "127.0.0.1"},
                                           ListenCase{"EveryAddress", "::", "127.0.0.1"}, ListenCase{"Localhost", "localhost", "127.0.0.1"},
                                           ListenCase{"Ipv6Loopback", "::1", "::1"}, ListenCase{"LanAddress", "192.168.1.5", "192.168.1.5"},
                                           ListenCase{"UnixSocket", "/run/xray.sock", nullptr},
                                           ListenCase{"AbstractSocket", "@xray", nullptr}),
                         TestSupport::CaseName());

// 600 numbered lines and the start message overflow the ring of 500, so the earliest must be gone
// and the newest kept.
TEST_F(XrayServiceTest, RingKeepsTheLast500LinesOfWhatTheCorePrinted)
{
    ASSERT_TRUE(Start(QStringLiteral("lines:600:L\nout:core: Xray started")));
    // The readiness line is written after the core's output has been taken in, so waiting for it
    // makes the snapshot below complete.
    ASSERT_TRUE(ProcessGroupProbe::WaitUntil([&] { return !ReadinessLine().isEmpty(); }, 5000));
    const QStringList lines = m_service->GetLogBuffer();
    ASSERT_EQ(lines.size(), XrayService::LogRingCapacity);
    EXPECT_FALSE(lines.contains(QStringLiteral("L 1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("L 600")));
    EXPECT_EQ(lines.last(), ReadinessLine());
    // Core lines stay in the order they were printed.
    int previous = 0;
    for (const QString& line : lines) {
        if (!line.startsWith(QStringLiteral("L ")))
            continue;
        const int n = line.mid(2).toInt();
        // The first line found may have any number, since the ring decides where it begins. From
        // then on each must be one higher: after "L 200" only "L 201" passes, so lost, doubled and
        // swapped lines all fail.
        EXPECT_EQ(n, previous == 0 ? n : previous + 1);
        previous = n;
    }
}

// The 300 ms pause puts the exit after the successful start, so it is a running core that ends.
// The exit alone reports false and clears the route test, yet the service still holds the dead
// core; StopAsync releases it, which gives the "stopped" line and a second false.
TEST_F(XrayServiceTest, ExitOfARunningCoreIsReportedAndTheNextStopReleasesIt)
{
    ASSERT_TRUE(Start(QStringLiteral("out:core: Xray started\nsleep:300\nexit:0")));
    ASSERT_TRUE(ProcessGroupProbe::WaitUntil([&] { return !m_service->IsRunning(); }, 5000));
    EXPECT_EQ(m_running, (QList<bool>{true, false}));
    EXPECT_EQ(m_service->GetLogBuffer().last(), Text("XrayLog_ProcessExited"));
    EXPECT_FALSE(m_service->CurrentRouteTest().has_value());

    QCoro::waitFor(m_service->StopAsync());
    EXPECT_EQ(m_service->GetLogBuffer().last(), Text("XrayLog_Stopped"));
    EXPECT_EQ(m_running, (QList<bool>{true, false, false}));
}

// The check for the executable comes before all other work: no configuration is left on disk, the
// log has just the one error, and no RunningChanged is emitted, as nothing ever ran.
TEST_F(XrayServiceTest, MissingCoreFailsWithoutWritingTheConfiguration)
{
    ASSERT_TRUE(QFile::remove(AppPaths::XrayExecutable()));
    EXPECT_FALSE(Start(QStringLiteral("out:core: Xray started")));
    EXPECT_EQ(m_service->LastError(), Text("Xray_ExeNotFound", AppPaths::XrayExecutable()));
    EXPECT_EQ(m_service->GetLogBuffer(), QStringList{Text("XrayLog_Error", m_service->LastError())});
    EXPECT_FALSE(QFile::exists(AppPaths::XrayConfigFile()));
    EXPECT_TRUE(m_running.isEmpty());
}

TEST_F(XrayServiceTest, CoreTheSystemCannotRunGivesItsReason)
{
    // Without the execute bit the core exists, so the check for its presence passes, and it is the
    // launch itself that fails.
    ASSERT_TRUE(QFile::setPermissions(AppPaths::XrayExecutable(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(Start(QStringLiteral("out:core: Xray started")));
    // The reason comes from the system and varies, so the test asks only that there is one and
    // that the log quotes it.
    EXPECT_FALSE(m_service->LastError().isEmpty());
    EXPECT_EQ(m_service->GetLogBuffer().last(), Text("XrayLog_Exception", m_service->LastError()));
    EXPECT_FALSE(m_service->IsRunning());
    // Nothing is held after a start the system refused.
    QCoro::waitFor(m_service->StopAsync());
    // A "stopped" line would mean that the service kept hold of a core that was never launched.
    EXPECT_FALSE(m_service->GetLogBuffer().contains(Text("XrayLog_Stopped")));
    EXPECT_TRUE(m_running.isEmpty());
}

TEST_F(XrayServiceTest, ConfigurationThatCannotBeWrittenFailsTheStart)
{
    // A plain file where the data folder's parent should be.
    QFile blocker(m_root.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // No folder can be created below a plain file, whatever rights the user has; taking away
    // permissions would not stop root. The start fails before the launch, so no signal is
    // expected.
    AppPaths::SetDataDirectoryForTesting(m_root.filePath(QStringLiteral("blocked/Pelagon")));
    EXPECT_FALSE(Start(QStringLiteral("out:core: Xray started")));
    EXPECT_FALSE(m_service->LastError().isEmpty());
    EXPECT_EQ(m_service->GetLogBuffer(), QStringList{Text("XrayLog_Exception", m_service->LastError())});
    EXPECT_FALSE(m_service->IsRunning());
    EXPECT_TRUE(m_running.isEmpty());
}

TEST_F(XrayServiceTest, CoreGetsTheConfigurationPathAsOneArgumentAndItsAssetFolder)
{
    ASSERT_TRUE(Start(QStringLiteral("report:") + ReportPath() + QStringLiteral("\nout:core: Xray started")));
    // Guards the test itself: only a path with a blank can show whether the launcher splits it
    // into two arguments.
    ASSERT_TRUE(AppPaths::XrayConfigFile().contains(QLatin1Char(' ')));
    EXPECT_EQ(Reported(QStringLiteral("arg")), QStringLiteral("run|-config|") + AppPaths::XrayConfigFile());
    // The core reports its working folder with symbolic links resolved, so the expected path is
    // resolved as well; the temporary folder may be reached through a link.
    EXPECT_EQ(Reported(QStringLiteral("cwd")), QDir(AppPaths::EngineDirectory()).canonicalPath());
    EXPECT_EQ(Reported(QStringLiteral("asset")), AppPaths::RulesDirectory());
    EXPECT_EQ(Reported(QStringLiteral("stdin-null")), QStringLiteral("yes"));

    QFile config(AppPaths::XrayConfigFile());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    // Byte for byte, including the CRLF line ends of Config().
    EXPECT_EQ(config.readAll(), Config().Json.toUtf8());
    // A real configuration holds the server's password or id, so neither group nor others may read
    // or write it. The mask leaves the owner's bits out of the comparison.
    EXPECT_EQ(config.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    const QStringList log = m_service->GetLogBuffer();
    EXPECT_TRUE(log.contains(Text("XrayLog_Started", AppPaths::XrayExecutable())));
    EXPECT_TRUE(log.contains(Text("XrayLog_Config", AppPaths::XrayConfigFile())));
}

// "child" makes the fake core start a process of its own. Watching the whole group instead of one
// pid shows that the stop reaches this child too and doesn't leave it orphaned.
TEST_F(XrayServiceTest, StopKillsTheCoreWithItsChildrenAndFlushesDns)
{
    ASSERT_TRUE(Start(QStringLiteral("child\nreport:") + ReportPath() + QStringLiteral("\nout:core: Xray started")));
    const qint64 group = Reported(QStringLiteral("pgid")).toLongLong();
    ASSERT_GT(group, 1);
    EXPECT_TRUE(ProcessGroupProbe::HasLiveMembers(group));

    QCoro::waitFor(m_service->StopAsync());
    EXPECT_FALSE(m_service->IsRunning());
    EXPECT_FALSE(m_service->CurrentRouteTest().has_value());
    EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return !ProcessGroupProbe::HasLiveMembers(group); }, 3000));
    EXPECT_EQ(m_service->GetLogBuffer().last(), Text("XrayLog_Stopped"));
    EXPECT_EQ(m_running, (QList<bool>{true, false}));
    EXPECT_EQ(m_dns->FlushCount, 1);
}

// The flush isn't tied to a core having run, but the log line and the signal are.
TEST_F(XrayServiceTest, StopWithoutACoreOnlyFlushesDns)
{
    QCoro::waitFor(m_service->StopAsync());
    EXPECT_TRUE(m_service->GetLogBuffer().isEmpty());
    EXPECT_TRUE(m_running.isEmpty());
    EXPECT_EQ(m_dns->FlushCount, 1);
}

// The second script writes no report, so the group must be read after the first start.
// ClearLogBuffer makes the first remaining line the first thing the restart did, which has to be
// the stop of the old core.
TEST_F(XrayServiceTest, StartWhileRunningStopsTheOldCoreFirst)
{
    ASSERT_TRUE(Start(QStringLiteral("report:") + ReportPath() + QStringLiteral("\nout:core: Xray started")));
    const qint64 firstGroup = Reported(QStringLiteral("pgid")).toLongLong();
    ASSERT_GT(firstGroup, 1);
    m_service->ClearLogBuffer();

    ASSERT_TRUE(Start(QStringLiteral("out:core: Xray started")));
    EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return !ProcessGroupProbe::HasLiveMembers(firstGroup); }, 3000));
    const QStringList log = m_service->GetLogBuffer();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), Text("XrayLog_Stopped"));
    EXPECT_EQ(m_running, (QList<bool>{true, false, true}));
    // The stop inside a restart skips the DNS flush; only an explicit StopAsync does it.
    EXPECT_EQ(m_dns->FlushCount, 0);
    EXPECT_TRUE(m_service->IsRunning());
}

// Unlike StopAsync, this call is synchronous, logs its own line and leaves the DNS cache alone. It
// still has to take the core's child along.
TEST_F(XrayServiceTest, ShutdownStopKillsAtOnceWithoutFlushing)
{
    ASSERT_TRUE(Start(QStringLiteral("child\nreport:") + ReportPath() + QStringLiteral("\nout:core: Xray started")));
    const qint64 group = Reported(QStringLiteral("pgid")).toLongLong();
    ASSERT_GT(group, 1);

    m_service->StopForShutdown();
    EXPECT_FALSE(m_service->IsRunning());
    EXPECT_EQ(m_service->GetLogBuffer().last(), Text("XrayLog_Shutdown"));
    EXPECT_EQ(m_running, (QList<bool>{true, false}));
    EXPECT_EQ(m_dns->FlushCount, 0);
    EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return !ProcessGroupProbe::HasLiveMembers(group); }, 3000));

    // Nothing held any more: a second shut-down stop does nothing.
    const int lines = m_service->GetLogBuffer().size();
    m_service->StopForShutdown();
    EXPECT_EQ(m_service->GetLogBuffer().size(), lines);
    EXPECT_EQ(m_running.size(), 2);
}

TEST_F(XrayServiceTest, RingWrapsAfter500LinesAndClearEmptiesIt)
{
    for (int i = 1; i <= 501; ++i)
        m_service->AppendDiagnosticLog(QStringLiteral("line %1").arg(i));
    QStringList lines = m_service->GetLogBuffer();
    ASSERT_EQ(lines.size(), 500);
    EXPECT_EQ(lines.first(), QStringLiteral("line 2"));
    EXPECT_EQ(lines.last(), QStringLiteral("line 501"));
    EXPECT_EQ(m_logEvents.load(), 501);

    m_service->ClearLogBuffer();
    EXPECT_TRUE(m_service->GetLogBuffer().isEmpty());
    // Appending after a clear has to start a fresh sequence, with nothing of the old lines coming
    // back.
    m_service->AppendDiagnosticLog(QStringLiteral("[TUN] after clear"));
    EXPECT_EQ(m_service->GetLogBuffer(), QStringList{QStringLiteral("[TUN] after clear")});
}

// Four workers append 300 lines each at the same time. The slot runs in the emitting thread, so
// once all futures are finished the counter must read exactly 1200, without any event loop
// turning.
TEST_F(XrayServiceTest, DiagnosticLinesFromWorkerThreadsAreAllCounted)
{
    QList<QFuture<void>> workers;
    for (int t = 0; t < 4; ++t)
        workers.append(QtConcurrent::run([this, t] {
            for (int i = 0; i < 300; ++i)
                m_service->AppendDiagnosticLog(QStringLiteral("[TUN] %1 %2").arg(t).arg(i));
        }));
    for (auto& w : workers)
        w.waitForFinished();
    EXPECT_EQ(m_logEvents.load(), 1200);
    const QStringList lines = m_service->GetLogBuffer();
    // 700 of the 1200 lines have been pushed out. Which ones is up to the scheduling, so only the
    // number and the intact beginning of each line are checked.
    ASSERT_EQ(lines.size(), 500);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("[TUN] ")));
}

} // namespace
