/*
 * Starts the shell test program as real processes and judges them by their exit codes, their state
 * and the lifecycle log they write. The fixture deletes that log before each test, so the number
 * of START lines tells how many processes became the main instance. A test starts the first
 * process, waits for its START line, and then sends it signals, takes up its connections or starts
 * a second process against it. Some tests also wait until the kernel lists the socket as
 * listening, since they act on the socket itself.
 */
#include "app/SingleInstance.h"
#include "fakes/TestPrograms.h"
#include "storage/AppPaths.h"
#include "support/IdleConnections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <signal.h>
#include <unistd.h>

namespace {
// Reads the whole file afresh on each call, so a polling test sees lines as the process adds them.
// A missing file gives empty text, which is how a log not yet written looks.
QString lifecycle()
{
    QFile f(AppPaths::LifecycleLogFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ShellProcessTest : public ::testing::Test
{
protected:
    // A log left by an earlier test would satisfy the wait for START at once, before the new
    // process is up, and would spoil the counts.
    void SetUp() override { QFile::remove(AppPaths::LifecycleLogFile()); }
    void TearDown() override
    {
        // A failed ASSERT leaves the test early with its processes still running. One left alive
        // would turn the next test's first start into a second one.
        for (QProcess* p : {&first, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }

    // An ASSERT that fails in here returns from this helper only. The test goes on and stops at
    // its own next wait.
    void start(QProcess& process, const QStringList& args)
    {
        process.setProgram(TestProgramPath(QStringLiteral("pelagon_shell_app")));
        process.setArguments(args);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    // One QProcess can be started again once it has finished, so a test may use the same member
    // for several starts in turn.
    QProcess first;
    QProcess second;
};
} // namespace

TEST_F(ShellProcessTest, SecondStartHandsOverAndEndsWithoutALifecycleLine)
{
    start(first, {});
    ASSERT_TRUE(QTest::qWaitFor([] { return lifecycle().contains(QStringLiteral("START v")); }, 10000));
    // Read while the process runs: processId() gives 0 once it has ended, and the EXIT line is
    // checked after that.
    const QString firstPid = QString::number(first.processId());

    // A request far longer than the request rules read is still handed over
    // (the main instance reads it as malformed and says so).
    const QStringList longRequest{QStringLiteral("--connect-node=") + QString(64 * 1024, QLatin1Char('a'))};
    for (const QStringList& args : {QStringList{}, QStringList{"--startup-minimized"}, QStringList{"--connect-node=abc"}, longRequest}) {
        start(second, args);
        // The hand-over waits for a first start that is busy, so it may take long on a loaded machine.
        ASSERT_TRUE(second.waitForFinished(30000)) << args.join(' ').left(100).toStdString();
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        const QString log = lifecycle();
        EXPECT_FALSE(log.contains(QStringLiteral("[pid %1]").arg(second.processId())));
        // The log is not cleared between rounds, so a START line written in any round would keep
        // the count at 2 or more from then on.
        EXPECT_EQ(log.count(QStringLiteral("START v")), 1) << log.toStdString();
    }
    EXPECT_EQ(first.state(), QProcess::Running);

    // SIGTERM ends the session: one clean-up, one EXIT line, exit code 0.
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    const QString log = lifecycle();
    EXPECT_EQ(log.count(QStringLiteral("EXIT ")), 1) << log.toStdString();
    // SIGTERM is logged with flags 0, which reads as shutdown/restart. SIGHUP, in the next test,
    // is logged with 0x80000000, which reads as LOGOFF.
    EXPECT_TRUE(log.contains(QStringLiteral("[pid %1] EXIT WM_ENDSESSION lParam=0x00000000 shutdown/restart").arg(firstPid)))
        << log.toStdString();
}

TEST_F(ShellProcessTest, SighupCountsAsLogOff)
{
    start(first, {});
    ASSERT_TRUE(QTest::qWaitFor([] { return lifecycle().contains(QStringLiteral("START v")); }, 10000));
    ::kill(pid_t(first.processId()), SIGHUP);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(lifecycle().contains(QStringLiteral("EXIT WM_ENDSESSION lParam=0x80000000 LOGOFF")));
}

namespace {
// Asks the kernel's table instead of connecting, so the check itself uses up none of the
// connections the tests are counting on.
bool listening(const QString& path)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    return table.open(QIODevice::ReadOnly) && SingleInstance::IsListeningIn(table.readAll(), path);
}

int openDescriptors(qint64 pid)
{
    // Each entry in this folder is one open descriptor. The System filter is there for those that
    // lead to sockets, pipes and devices, and the dot entries are no descriptors.
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}
} // namespace

// A peer holds more connections than the main instance has descriptors left:
// either the descriptors run out first, or the few hand-overs served at once do.
class ShellDescriptorTest
    : public ShellProcessTest
    , public ::testing::WithParamInterface<int>
{};

TEST_P(ShellDescriptorTest, APeerHoldingConnectionsNeitherRemovesTheSocketNorMakesASecondMainInstance)
{
    const QString path = SingleInstance::DefaultSocketPath();
    start(first, {});
    ASSERT_TRUE(QTest::qWaitFor([] { return lifecycle().contains(QStringLiteral("START v")); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&path] { return listening(path); }, 5000));

    // The main instance gets only a little room above what it uses.
    const int room = GetParam();
    // With 20 descriptors open and a room of 8, the limit is 28 and the test then holds 92
    // connections, more than the process could accept even if it had nothing else open.
    const rlim_t limit = rlim_t(openDescriptors(first.processId()) + room);
    // The hard limit is lowered along with the soft one, so an ordinary process cannot raise it
    // again. Descriptors already open stay open.
    const rlimit lowered{limit, limit};
    ASSERT_EQ(::prlimit(pid_t(first.processId()), RLIMIT_NOFILE, &lowered, nullptr), 0);
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    const int wanted = int(limit) + 64;
    // This process needs a descriptor for each held connection, and 64 are kept spare for its
    // other work. The soft limit can only rise as far as the hard one; it stays raised for later
    // tests in this process.
    if (own.rlim_cur < rlim_t(wanted) + 64 && own.rlim_max >= rlim_t(wanted) + 64) {
        own.rlim_cur = rlim_t(wanted) + 64;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    }

    std::vector<int> held = TestSupport::HoldIdleConnections(path, wanted);
    // EXPECT and not ASSERT: the test must reach the loop that closes the held descriptors.
    EXPECT_EQ(int(held.size()), wanted);
    // A negative check: time for the main instance to take what it can (and, short
    // of descriptors, to retry); a failure would drop the socket within it.
    QTest::qWait(1500);
    EXPECT_TRUE(QFileInfo::exists(path)) << "the socket stays while the instance lives";
    EXPECT_TRUE(listening(path));
    EXPECT_EQ(first.state(), QProcess::Running);
    // Closed before the second start, so this test shows that the instance recovers. A hand-over
    // during the siege has a test of its own below.
    for (int fd : held)
        ::close(fd);

    start(second, {QStringLiteral("--connect-node=abc")});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second start became a main instance";
    EXPECT_EQ(second.exitCode(), 0);
    const QString log = lifecycle();
    EXPECT_EQ(log.count(QStringLiteral("START v")), 1) << log.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(first.state(), QProcess::Running);
}

// The first room is meant to lie below the hand-over limit, so that descriptors run out first; the
// second is twice the limit, so that the limit is met first. The name follows from that
// comparison, and gtest needs the two names to differ.
INSTANTIATE_TEST_SUITE_P(Room, ShellDescriptorTest, ::testing::Values(8, 2 * SingleInstance::MaxOpenHandOvers),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param < SingleInstance::MaxOpenHandOvers ? std::string("DescriptorsRunOut")
                                                                                  : std::string("HandOverLimit");
                         });

TEST_F(ShellProcessTest, AFolderAtTheSocketPathMakesNoSecondMainInstance)
{
    const QString path = SingleInstance::DefaultSocketPath();
    // The result is ignored because usually nothing is there.
    QFile::remove(path); // a socket a killed instance left behind
    ASSERT_TRUE(QDir().mkpath(path));
    // The folder must go even when an ASSERT ends the test, or later tests could not bind their
    // socket at this path.
    const auto removeFolder = qScopeGuard([&path] { QDir().rmdir(path); });
    start(first, {});
    // Only START is awaited here: with a folder in the way there is no listening socket to wait
    // for.
    ASSERT_TRUE(QTest::qWaitFor([] { return lifecycle().contains(QStringLiteral("START v")); }, 10000));

    start(second, {});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second start became a main instance";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(lifecycle().count(QStringLiteral("START v")), 1) << lifecycle().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(ShellProcessTest, AHandOverGetsThroughWhileAPeerHoldsIdleConnections)
{
    const QString path = SingleInstance::DefaultSocketPath();
    start(first, {});
    ASSERT_TRUE(QTest::qWaitFor([] { return lifecycle().contains(QStringLiteral("START v")); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&path] { return listening(path); }, 5000));

    constexpr int Held = 1000;
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_cur < rlim_t(Held) + 256 && own.rlim_max >= rlim_t(Held) + 256) {
        own.rlim_cur = rlim_t(Held) + 256;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    }
    std::vector<int> held = TestSupport::HoldIdleConnections(path, Held);
    // Runs on every way out of the test, so the connections stay open during the whole second
    // start and are still closed after a failed ASSERT.
    const auto closeHeld = qScopeGuard([&held] {
        for (int fd : held)
            ::close(fd);
    });
    // With fewer connections the hand-over could succeed without having met the load this test is
    // about.
    ASSERT_EQ(int(held.size()), Held);

    // A start that cannot hand over shows a message and waits for it to be closed.
    start(second, {QStringLiteral("--connect-node=abc")});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the hand-over did not get through";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(lifecycle().count(QStringLiteral("START v")), 1) << lifecycle().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(ShellProcessTest, AStoppedMainInstanceWhoseProgramWasReplacedIsNoStranger)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("Pelagon-dev"));
    // Works on a copy, so that replacing the program leaves the built one alone for the other
    // tests.
    ASSERT_TRUE(QFile::copy(TestProgramPath(QStringLiteral("pelagon_shell_app")), program));
    const QString path = SingleInstance::DefaultSocketPath();
    first.setProgram(program);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start();
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([] { return lifecycle().contains(QStringLiteral("START v")); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&path] { return listening(path); }, 5000));

    // An update replaces the program; the running instance is held up and answers nobody.
    ASSERT_TRUE(QFile::remove(program));
    // QFile::copy does not overwrite, hence the removal first. The running process keeps the
    // deleted file, and Linux marks its exe link in /proc as deleted, so the same path now means
    // two different files.
    ASSERT_TRUE(QFile::copy(TestProgramPath(QStringLiteral("pelagon_shell_app")), program));
    // A stopped process keeps its listening socket: the kernel still queues connections, but no
    // greeting comes back.
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGSTOP), 0);
    const auto resume = qScopeGuard([this] { ::kill(pid_t(first.processId()), SIGCONT); });

    second.setProgram(program);
    second.setArguments({QStringLiteral("--startup-minimized")});
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start();
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second start became a main instance";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(lifecycle().count(QStringLiteral("START v")), 1) << lifecycle().toStdString();
    EXPECT_TRUE(listening(path)) << "the busy instance keeps its socket";
}
