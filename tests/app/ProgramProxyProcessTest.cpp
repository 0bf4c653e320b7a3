// The built program with a session in system-proxy mode, ended the ways a
// terminal or the system ends it: Ctrl+C runs the exit clean-up, and a kill
// that allows no clean-up at all is mended by the next start. The desktop
// setting is GNOME's on the keyfile backend of this test's own config folder;
// the core is the fake one, which only opens its port and says it started.
#include "fakes/TestPrograms.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "platform/linux/LinuxProxySettingsStore.h"
#include "storage/AppPaths.h"
#include "storage/SettingsService.h"
#include "support/AwaitTask.h"
#include "support/QtPrinters.h"
#include "system/LoopbackPort.h"
#include "system/SystemProxyRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

const QString Proxy = QStringLiteral("org.gnome.system.proxy");
const QString HttpProxy = QStringLiteral("org.gnome.system.proxy.http");
const QString HttpsProxy = QStringLiteral("org.gnome.system.proxy.https");

QString gsettings(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("gsettings"), arguments);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class ProgramProxyProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
            GTEST_SKIP() << "gsettings is not installed";
        // The program checks for updates once started: a network namespace of
        // its own (no interface up) keeps that check on this machine.
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            GTEST_SKIP() << "network namespaces (unshare -n) are not available here";
        ASSERT_EQ(qEnvironmentVariable("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));

        // The program looks for its core beside itself.
        ASSERT_TRUE(install.isValid());
        program = install.filePath(QStringLiteral("Pelagon-dev"));
        const QString built = QStringLiteral(PELAGON_BUILD_DIR "/bin/Pelagon-dev");
        if (::link(QFile::encodeName(built).constData(), QFile::encodeName(program).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(built, program));
        }
        ASSERT_TRUE(QDir().mkpath(install.filePath(QStringLiteral("Assets/engine"))));
        ASSERT_TRUE(QFile::copy(TestProgramPath(QStringLiteral("fake_core")), install.filePath(QStringLiteral("Assets/engine/xray"))));

        gsettings({QStringLiteral("reset-recursively"), Proxy});
        localPort = LoopbackPort::PickFree();
        endpoint = QStringLiteral("127.0.0.1:%1").arg(localPort);
        entry->SetName(QStringLiteral("local"));
        entry->SetProtocol(QStringLiteral("socks"));
        entry->SetHost(QStringLiteral("127.0.0.1"));
        entry->SetPort(1080);
        writeSettings(true);
        logStart = QFileInfo(AppPaths::LifecycleLogFile()).size();
    }

    void TearDown() override
    {
        for (QProcess* p : {&first, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // One server; connecting to it on open or not.
    void writeSettings(bool connectOnOpen)
    {
        SettingsService writer;
        auto settings = TestSupport::Await(writer.LoadSettingsAsync());
        settings->LocalMixedPort = localPort;
        settings->RoutingMode = QStringLiteral("global");
        settings->IsSystemProxyEnabled = true;
        settings->IsAutoConnectOnOpen = connectOnOpen;
        settings->LastAutoConnectServerId = entry->Id();
        ASSERT_TRUE(TestSupport::Await(writer.SaveSettingsAsync(settings)));
        TestSupport::Await(writer.SaveServersAsync({entry}));
    }

    void start(QProcess& process)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("pelagon.*=true"));
        // A session counts only once the core's local port accepts connections.
        environment.insert(QStringLiteral("FAKE_CORE_SCRIPT"),
                           QStringLiteral("listen:%1\nout:[Warning] core: Xray 1.8.24 started").arg(localPort));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        // unshare and the shell exec the program: the process id stays the program's.
        // Loopback is brought up in the namespace, where the core serves its port.
        process.start(
            QStringLiteral("unshare"),
            {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("ip link set lo up; exec \"$0\""), program});
        ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    }

    QString httpServer()
    {
        LinuxProxySettingsStore store;
        return store.Open() ? store.ReadProxyServer(0, ProxyScheme::Http).value_or(QString()) : QString();
    }

    // Starts the program and waits until its session points the desktop at it.
    void startConnected(QProcess& process)
    {
        start(process);
        const bool proxied = QTest::qWaitFor([&] { return process.state() == QProcess::Running && httpServer() == endpoint; }, 40000);
        ASSERT_TRUE(proxied) << httpServer().toStdString() << "\n" << process.readAll().toStdString();
        // The http pair is the first of several writes; a kill before the last
        // one would leave a half-written https pair that no clear may take as ours.
        const bool written = QTest::qWaitFor(
            [&] {
                const std::optional<SystemProxyRecord> record = SystemProxyRecord::Read(SystemProxyRecord::DefaultFile());
                if (!record)
                    return false;
                for (const SystemProxyRecord::ReplacedValue& r : record->Replaced) {
                    if (r.Value == ProxyValue::BypassList && !r.Ours.isEmpty())
                        return true;
                }
                return false;
            },
            40000);
        ASSERT_TRUE(written) << process.readAll().toStdString();
        ASSERT_EQ(gsettings({QStringLiteral("get"), Proxy, QStringLiteral("mode")}), QStringLiteral("'manual'"));
    }

    void killHard(QProcess& process)
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        ASSERT_TRUE(process.waitForFinished(10000));
    }

    QList<QByteArray> exitLines()
    {
        QFile log(AppPaths::LifecycleLogFile());
        if (!log.open(QIODevice::ReadOnly) || !log.seek(logStart))
            return {};
        QList<QByteArray> found;
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (line.contains("] EXIT "))
                found << line;
        }
        return found;
    }

    QTemporaryDir install{QStringLiteral(PELAGON_BUILD_DIR "/test-output-XXXXXX")};
    QString program;
    std::shared_ptr<ServerEntry> entry = std::make_shared<ServerEntry>();
    int localPort = 0;
    QString endpoint;
    qint64 logStart = 0;
    QProcess first;
    QProcess second;
};

} // namespace

TEST_F(ProgramProxyProcessTest, CtrlCInTheTerminalClearsTheProxyAndWritesOneExitLine)
{
    startConnected(first);
    const qint64 pid = first.processId();
    ::kill(pid_t(pid), SIGINT);
    ASSERT_TRUE(first.waitForFinished(15000)) << "the program did not end on SIGINT";
    const QByteArray output = first.readAll();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(first.exitCode(), 0) << output.toStdString();

    EXPECT_EQ(gsettings({QStringLiteral("get"), Proxy, QStringLiteral("mode")}), QStringLiteral("'none'"));
    EXPECT_EQ(httpServer(), QString());
    EXPECT_FALSE(QFileInfo::exists(SystemProxyRecord::DefaultFile())) << "nothing is left for the next start to clear";
    const QList<QByteArray> exits = exitLines();
    ASSERT_EQ(exits.size(), 1) << output.toStdString();
    EXPECT_TRUE(exits[0].contains(QStringLiteral("[pid %1] EXIT WM_ENDSESSION lParam=0x00000000 shutdown/restart").arg(pid).toUtf8()))
        << exits[0].toStdString();
}

TEST_F(ProgramProxyProcessTest, AStartAfterAKillTakesAwayTheProxyTheKilledRunLeft)
{
    startConnected(first);
    killHard(first);
    ASSERT_EQ(httpServer(), endpoint) << "a kill leaves the proxy behind";
    ASSERT_TRUE(QFileInfo::exists(SystemProxyRecord::DefaultFile()));

    writeSettings(false); // the next start connects nothing of its own
    start(second);
    // The clear is several writes, the mode first: it is over when the last pair is gone.
    const bool cleared = QTest::qWaitFor(
        [&] {
            return gsettings({QStringLiteral("get"), Proxy, QStringLiteral("mode")}) == QStringLiteral("'none'") && httpServer().isEmpty()
                && gsettings({QStringLiteral("get"), HttpsProxy, QStringLiteral("host")}) == QStringLiteral("''");
        },
        30000);
    QByteArray output = second.readAll();
    EXPECT_TRUE(cleared) << output.toStdString();
    EXPECT_EQ(httpServer(), QString());
    EXPECT_EQ(gsettings({QStringLiteral("get"), HttpsProxy, QStringLiteral("host")}), QStringLiteral("''"));
    EXPECT_EQ(second.state(), QProcess::Running);

    ::kill(pid_t(second.processId()), SIGTERM);
    ASSERT_TRUE(second.waitForFinished(15000));
    output += second.readAll();
    EXPECT_TRUE(output.contains("left by an earlier run")) << output.toStdString();
}

TEST_F(ProgramProxyProcessTest, AStartAfterAKillLeavesAProxyTheUserChangedAlone)
{
    startConnected(first);
    killHard(first);
    const QString record = SystemProxyRecord::DefaultFile();
    ASSERT_TRUE(QFileInfo::exists(record));

    // Before the next start the user points the desktop at a proxy of their own.
    for (const QString& schema : {HttpProxy, HttpsProxy}) {
        gsettings({QStringLiteral("set"), schema, QStringLiteral("host"), QStringLiteral("'proxy.corp.example'")});
        gsettings({QStringLiteral("set"), schema, QStringLiteral("port"), QStringLiteral("3128")});
    }

    writeSettings(false);
    start(second);
    const bool checked = QTest::qWaitFor([&] { return !QFileInfo::exists(record); }, 30000);
    EXPECT_TRUE(checked) << second.readAll().toStdString();
    EXPECT_EQ(gsettings({QStringLiteral("get"), Proxy, QStringLiteral("mode")}), QStringLiteral("'manual'"));
    EXPECT_EQ(httpServer(), QStringLiteral("proxy.corp.example:3128"));
    EXPECT_EQ(gsettings({QStringLiteral("get"), HttpsProxy, QStringLiteral("port")}), QStringLiteral("3128"));
}

TEST_F(ProgramProxyProcessTest, AStartAfterAKillPutsBackTheUsersOwnProxy)
{
    const QString pac = QStringLiteral("'http://wpad.corp.example/proxy.pac'");
    gsettings({QStringLiteral("set"), Proxy, QStringLiteral("mode"), QStringLiteral("'auto'")});
    gsettings({QStringLiteral("set"), Proxy, QStringLiteral("autoconfig-url"), pac});
    gsettings({QStringLiteral("set"), HttpProxy, QStringLiteral("host"), QStringLiteral("'proxy.corp.example'")});
    gsettings({QStringLiteral("set"), HttpProxy, QStringLiteral("port"), QStringLiteral("3128")});

    startConnected(first);
    killHard(first);
    const QString record = SystemProxyRecord::DefaultFile();
    ASSERT_TRUE(QFileInfo::exists(record));

    writeSettings(false);
    start(second);
    const bool checked = QTest::qWaitFor([&] { return !QFileInfo::exists(record); }, 30000);
    EXPECT_TRUE(checked) << second.readAll().toStdString();
    EXPECT_EQ(gsettings({QStringLiteral("get"), Proxy, QStringLiteral("mode")}), QStringLiteral("'auto'"));
    EXPECT_EQ(gsettings({QStringLiteral("get"), Proxy, QStringLiteral("autoconfig-url")}), pac);
    EXPECT_EQ(httpServer(), QStringLiteral("proxy.corp.example:3128"));
    EXPECT_EQ(gsettings({QStringLiteral("get"), HttpsProxy, QStringLiteral("host")}), QStringLiteral("''"));
}
