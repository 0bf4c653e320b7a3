// The built program end to end on the suite's X display, with its window
// manager and tray host: a prepared data folder with one server that points at
// a local v2ray, a second start that hands over a connect request, a page
// fetched through the session, and a session end that leaves nothing behind.
// The program and everything it talks to run in a network namespace of the
// test's own, so nothing it does at start-up (the update check included) leaves
// this machine; it reaches the X server through the server's socket file, which
// a network namespace does not hide.
#include "fakes/TestPrograms.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "platform/linux/LinuxProxySettingsStore.h"
#include "storage/AppPaths.h"
#include "storage/SettingsService.h"
#include "support/AwaitTask.h"
#include "support/LocalBodyServer.h"
#include "support/QtPrinters.h"
#include "system/JumpListRequest.h"
#include "system/LoopbackPort.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray Body = TestSupport::ServedBody;
const QString Uuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");

using TestSupport::accepts;
using TestSupport::BodyServer;

// A fresh network namespace with only the loopback, up, for this thread and
// the processes and threads it starts from now on. The namespace is a
// thread's, so the suite's other tests get the machine's back when it ends.
class PrivateNetwork
{
public:
    PrivateNetwork() : m_previous(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
    {
        if (m_previous < 0 || ::unshare(CLONE_NEWNET) != 0)
            return;
        m_entered = true;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        m_up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
        m_up = m_up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        ::close(fd);
    }
    ~PrivateNetwork()
    {
        if (m_entered && ::setns(m_previous, CLONE_NEWNET) != 0)
            ADD_FAILURE() << "cannot go back to the machine's network: " << std::strerror(errno);
        if (m_previous >= 0)
            ::close(m_previous);
    }
    bool IsUp() const { return m_entered && m_up; }

private:
    int m_previous = -1;
    bool m_entered = false;
    bool m_up = false;
};

// Visible windows of the process on the X display.
QStringList visibleWindowsOf(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    if (!search.waitForFinished(5000))
        return {};
    return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Processes whose command line names the folder (the core runs from there).
QList<qint64> processesUnder(const QString& folder)
{
    QList<qint64> found;
    const QByteArray needle = folder.toLocal8Bit();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == ::getpid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            found << pid;
    }
    return found;
}

QByteArray getThroughProxy(int proxyPort, int httpPort)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), quint16(proxyPort)));
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/hello").arg(httpPort)));
    request.setTransferTimeout(15000);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 20000))
        return {};
    return reply->readAll();
}

} // namespace

TEST(WholeProgramX11Test, ASecondStartConnectsThroughTheLocalServerAndSigtermLeavesNothingBehind)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a private network namespace needs root";
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/v2ray")) || !QFileInfo::exists(QStringLiteral("/usr/bin/gsettings")))
        GTEST_SKIP() << "v2ray or gsettings is not installed";
    if (!QFileInfo(TestProgramPath(QStringLiteral("xray"))).isExecutable())
        GTEST_SKIP() << "the xray test wrapper is not built";
    ASSERT_EQ(qEnvironmentVariable("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    ASSERT_FALSE(qEnvironmentVariable("DISPLAY").isEmpty());
    const PrivateNetwork network;
    ASSERT_TRUE(network.IsUp());

    // The program looks for its core beside itself: a private copy of the
    // build's program with the stand-in core in its engine folder.
    QTemporaryDir install(QStringLiteral(PELAGON_BUILD_DIR "/test-output-XXXXXX"));
    ASSERT_TRUE(install.isValid());
    const QString program = install.filePath(QStringLiteral("Pelagon-dev"));
    const QString built = QStringLiteral(PELAGON_BUILD_DIR "/bin/Pelagon-dev");
    if (::link(QFile::encodeName(built).constData(), QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(built, program));
    }
    ASSERT_TRUE(QDir().mkpath(install.filePath(QStringLiteral("Assets/engine"))));
    ASSERT_TRUE(QFile::copy(TestProgramPath(QStringLiteral("xray")), install.filePath(QStringLiteral("Assets/engine/xray"))));

    // The local server the stored entry points at, and a page behind it.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    BodyServer http;
    ASSERT_TRUE(http.listen(QHostAddress::LocalHost, 0));
    const int serverPort = LoopbackPort::PickFree();
    TestSupport::VlessServer server;
    ASSERT_TRUE(server.start(work.filePath(QStringLiteral("server.json")), serverPort, Uuid));
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepts(serverPort); }, 10000));

    // The data folder: one server, global routing (loopback goes through it too)
    // and a free port for the session.
    auto entry = std::make_shared<ServerEntry>();
    entry->SetName(QStringLiteral("local vless"));
    entry->SetProtocol(QStringLiteral("vless"));
    entry->SetHost(QStringLiteral("127.0.0.1"));
    entry->SetPort(serverPort);
    entry->SetUuid(Uuid);
    const int localPort = LoopbackPort::PickFree();
    {
        SettingsService writer;
        auto settings = TestSupport::Await(writer.LoadSettingsAsync());
        settings->LocalMixedPort = localPort;
        settings->RoutingMode = QStringLiteral("global");
        ASSERT_TRUE(TestSupport::Await(writer.SaveSettingsAsync(settings)));
        TestSupport::Await(writer.SaveServersAsync({entry}));
    }

    // The suite's data folder is shared: only what this run writes to the lifecycle log counts.
    const qint64 logStart = QFileInfo(AppPaths::LifecycleLogFile()).size();

    QProcess pelagon;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("pelagon.*=true"));
    pelagon.setProcessEnvironment(environment);
    pelagon.setProcessChannelMode(QProcess::MergedChannels);
    pelagon.setStandardInputFile(QProcess::nullDevice());
    pelagon.start(program, {});
    ASSERT_TRUE(pelagon.waitForStarted(10000)) << pelagon.errorString().toStdString();
    struct StopProgram
    {
        QProcess& process;
        ~StopProgram()
        {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    } stopProgram{pelagon};

    // The connect comes from a second start, as a launcher entry makes it: it
    // hands the request to the running program and ends.
    const QString instanceSocket = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("Pelagon.MainInstance"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(instanceSocket); }, 20000)) << pelagon.readAll().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !visibleWindowsOf(pelagon.processId()).isEmpty(); }, 10000))
        << "the main window is not on the X display";
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.setStandardInputFile(QProcess::nullDevice());
    second.start(program, {JumpListRequest::Prefix + QString::fromLatin1(QUrl::toPercentEncoding(entry->Id()))});
    ASSERT_TRUE(second.waitForFinished(20000)) << "the second start did not end";
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();

    LinuxProxySettingsStore store;
    ASSERT_TRUE(store.Open());
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(localPort);
    const bool proxied = QTest::qWaitFor(
        [&] { return pelagon.state() == QProcess::Running && store.ReadProxyServer(0, ProxyScheme::Http).value_or(QString()) == endpoint; },
        40000);
    ASSERT_TRUE(proxied) << store.ReadProxyServer(0, ProxyScheme::Http).value_or(QStringLiteral("(none)")).toStdString() << " "
                         << pelagon.readAll().toStdString();
    EXPECT_EQ(store.ReadMode(0), std::optional<ProxyMode>(ProxyMode::Manual));
    EXPECT_EQ(getThroughProxy(localPort, http.serverPort()), Body);
    EXPECT_FALSE(processesUnder(install.path()).isEmpty()) << "the core runs from the program's engine folder";

    ::kill(pid_t(pelagon.processId()), SIGTERM);
    ASSERT_TRUE(pelagon.waitForFinished(15000)) << "the program did not end on SIGTERM";
    const QByteArray output = pelagon.readAll();
    EXPECT_EQ(pelagon.exitStatus(), QProcess::NormalExit) << output.toStdString();

    EXPECT_NE(store.ReadMode(0), std::optional<ProxyMode>(ProxyMode::Manual));
    EXPECT_TRUE(QTest::qWaitFor([&] { return processesUnder(install.path()).isEmpty(); }, 3000)) << "a core outlived the program";
    EXPECT_FALSE(accepts(localPort));
    QFile log(AppPaths::LifecycleLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    ASSERT_TRUE(log.seek(logStart));
    const QList<QByteArray> lines = log.readAll().split('\n');
    const auto exits = std::count_if(lines.begin(), lines.end(), [](const QByteArray& line) { return line.contains("] EXIT "); });
    EXPECT_EQ(exits, 1) << output.toStdString();
}
