/*
 * Exercises registering, greeting, handing over and releasing of the single instance, mostly
 * inside one process. The main instance lives on the test's thread and answers from its event
 * loop, so a second start runs on a worker thread while the test's thread keeps processing events.
 * Where a different process or user matters, the test forks a child and reads the result from its
 * exit code or from the state of the socket. Tests that register use a path in a temporary folder
 * of their own, so they meet neither each other nor a running program.
 */
#include "app/SingleInstance.h"
#include "support/IdleConnections.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {
// A second start runs its blocking hand-over on a worker thread here, so the
// main instance (on this thread) can answer.
bool redirectFromAnotherThread(const QString& path, const QStringList& args)
{
    // The object is made, used and destroyed on the worker thread, and path and arguments are
    // copied in, so the task stays valid even if the caller gives up waiting.
    QFuture<bool> future = QtConcurrent::run([path, args] {
        SingleInstance second(path);
        return second.RedirectActivationTo(args, 2000);
    });
    // Processes this thread's events while it waits. Blocking on the result straight away would
    // keep the main instance from answering, and the hand-over would run out of time.
    if (!QTest::qWaitFor([&future] { return future.isFinished(); }, 5000))
        return false;
    return future.result();
}

SingleInstance::Outcome registerFromAnotherThread(const QString& path)
{
    QFuture<SingleInstance::Outcome> future = QtConcurrent::run([path] {
        SingleInstance second(path);
        return second.FindOrRegister(500);
    });
    (void)QTest::qWaitFor([&future] { return future.isFinished(); }, 5000);
    return future.result();
}
} // namespace

TEST(SingleInstanceTest, SocketLivesInTheRuntimeFolder)
{
    EXPECT_EQ(SingleInstance::DefaultSocketPath(), qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Pelagon.MainInstance"));
}

TEST(SingleInstanceTest, FirstRegistersSecondFindsItAndHandsOverItsArguments)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SingleInstance::Key);
    SingleInstance first(path);
    ASSERT_EQ(first.FindOrRegister(), SingleInstance::Outcome::Registered);
    EXPECT_TRUE(first.IsCurrent());

    struct stat st
    {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask picks the group and other bits: mode 0600 leaves 0, while 0660 would leave 060 and
    // fail.
    EXPECT_EQ(st.st_mode & 0077, 0u) << "the socket is for its user only";

    EXPECT_EQ(registerFromAnotherThread(path), SingleInstance::Outcome::OtherInstance);

    QSignalSpy activated(&first, &SingleInstance::Activated);
    // A space and a line break inside one argument show that the arguments arrive as separate
    // items, not split again at either.
    const QStringList args{QStringLiteral("/usr/bin/Pelagon-dev"), QStringLiteral("--connect-node=a b\nc")};
    EXPECT_TRUE(redirectFromAnotherThread(path, args));
    // The signal may already have come while the hand-over was being waited for. Calling wait()
    // alone would then wait for a second signal and fail.
    ASSERT_TRUE(activated.size() == 1 || activated.wait(2000));
    EXPECT_EQ(activated.at(0).at(0).toStringList(), args);
}

TEST(SingleInstanceTest, StaleSocketOrForeignFileIsReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SingleInstance::Key);
    {
        // A socket whose server is gone (a crashed instance).
        QLocalServer crashed;
        ASSERT_TRUE(crashed.listen(path));
        crashed.close();
        ASSERT_TRUE(QLocalServer::removeServer(path) || true);
        // What FindOrRegister meets in this test is a plain file with nobody listening. A socket
        // file left without its server is made by hand in the access test further down.
        QFile placeholder(path);
        ASSERT_TRUE(placeholder.open(QIODevice::WriteOnly));
        placeholder.write("not a socket");
    }
    SingleInstance first(path);
    EXPECT_EQ(first.FindOrRegister(), SingleInstance::Outcome::Registered);
}

TEST(SingleInstanceTest, SocketOfAnotherProgramDoesNotCountAsOurInstance)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SingleInstance::Key);
    // Something that accepts connections but never greets like a main instance.
    QLocalServer silent;
    // This listener belongs to the test's own process and is not taken for a main instance. The
    // next test has a forked copy listen instead, and that one does count.
    ASSERT_TRUE(silent.listen(path));
    EXPECT_FALSE(redirectFromAnotherThread(path, {QStringLiteral("x")}));
    silent.close();

    QLocalServer again;
    ASSERT_TRUE(again.listen(path));
    QFuture<SingleInstance::Outcome> future = QtConcurrent::run([path] {
        SingleInstance second(path);
        // After 300 ms without a greeting the path is taken over, although something still listens
        // there.
        const SingleInstance::Outcome outcome = second.FindOrRegister(300);
        second.Release();
        return outcome;
    });
    (void)QTest::qWaitFor([&future] { return future.isFinished(); }, 5000);
    EXPECT_EQ(future.result(), SingleInstance::Outcome::Registered);
}

TEST(SingleInstanceTest, ACopyOfUsThatHasNotGreetedYetIsBusyNotGone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SingleInstance::Key);
    // Encoded before the fork, so the child needs nothing but system calls. Only the forking
    // thread exists in the child, and a lock another thread held at that moment would never be
    // released there.
    const QByteArray name = QFile::encodeName(path);
    // The child writes one byte here once it listens, which spares the parent from guessing how
    // long to sleep.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Another process of this same program listens but never gets to greet,
    // like a first start whose event loop is held up on a loaded machine.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies the closing zero as well. The path has to fit into sun_path, which holds 108
        // bytes on Linux.
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()) + 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // Gives one byte if the child listens, or end of file if it ended early. The second case works
    // only because the parent has closed its own writing end, otherwise this read would hang.
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);

    SingleInstance second(path);
    // Results are only collected here and checked after the child has been killed and reaped: an
    // ASSERT in between would leave it paused for good.
    const SingleInstance::Outcome outcome = listening ? second.FindOrRegister(300) : SingleInstance::Outcome::Failed;
    // Looked up before the release and the kill, so it shows what FindOrRegister itself did to the
    // socket.
    const bool socketKept = QFileInfo::exists(path);
    second.Release();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    ASSERT_TRUE(listening);
    EXPECT_EQ(outcome, SingleInstance::Outcome::OtherInstance);
    EXPECT_TRUE(socketKept);
}

TEST(SingleInstanceTest, ReleaseFreesTheNameForTheNextStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SingleInstance::Key);
    SingleInstance first(path);
    ASSERT_EQ(first.FindOrRegister(), SingleInstance::Outcome::Registered);
    first.Release();
    EXPECT_FALSE(first.IsCurrent());
    // The first object still exists at this point, so it is Release and not the destructor that
    // frees the name.
    SingleInstance next(path);
    EXPECT_EQ(next.FindOrRegister(), SingleInstance::Outcome::Registered);
}

namespace {
// FindOrRegister in a child process that may not open the socket: as root the
// child becomes "nobody"; otherwise the socket was made unreadable to its owner.
// The child's exit code is the outcome.
SingleInstance::Outcome registerWithoutAccess(const QString& path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first: once the user id is no longer root, changing the group would be
        // refused.
        if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(100);
        SingleInstance child(path);
        const SingleInstance::Outcome outcome = child.FindOrRegister(500);
        // _exit runs no destructors, so what the child holds has to be given up by hand.
        child.Release();
        ::_exit(int(outcome));
    }
    // The loop below allows 1000 rounds of 10 ms, about ten seconds.
    int status = 0;
    // Bounded: a child that hangs is killed and counts as a failure.
    for (int i = 0; i < 1000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        ::usleep(10'000);
    // Gives 0 only while the child still runs. If the loop has already reaped it, this call
    // returns -1 and status keeps the value from before.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return SingleInstance::Outcome::Failed;
    }
    // A child ended by a signal has no exit code to turn into an outcome, so it counts as failed.
    return WIFEXITED(status) ? SingleInstance::Outcome(WEXITSTATUS(status)) : SingleInstance::Outcome::Failed;
}
} // namespace

TEST(SingleInstanceTest, AMainInstanceThisUserMayNotReachIsLeftInPlaceAStaleOneIsReplaced)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0); // the child makes its lock file here
    const QString path = dir.filePath(SingleInstance::Key);
    const bool root = ::geteuid() == 0;
    {
        SingleInstance elevated(path);
        ASSERT_EQ(elevated.FindOrRegister(), SingleInstance::Outcome::Registered);
        // Without root the child runs as the same user, so access has to be taken away on the
        // socket itself. Linux asks for write permission on a socket file to connect to it.
        if (!root) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
        }
        EXPECT_EQ(registerWithoutAccess(path), SingleInstance::Outcome::AccessDenied);
        EXPECT_TRUE(QFileInfo::exists(path)) << "a socket in use is never removed";
        EXPECT_TRUE(elevated.IsCurrent());
        // The instance still serves starts that may reach it.
        if (root) {
            // Only as root: in the other case mode 0 shuts this user out as well.
            EXPECT_TRUE(redirectFromAnotherThread(path, {QStringLiteral("Pelagon-dev")}));
        }
    }
    // A socket left behind by an elevated instance that ended without removing it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The closing zero is not copied here: the address starts out all zero.
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_EQ(::chmod(name.constData(), root ? 0600 : 0), 0);
    // Access is refused as before, but now nobody listens, and that decides between leaving the
    // socket and replacing it. Removing a file takes write permission on its folder, not on the
    // file.
    EXPECT_EQ(registerWithoutAccess(path), SingleInstance::Outcome::Registered);
}

TEST(SingleInstanceTest, ListenersAreReadFromTheKernelTable)
{
    // The second row is a connected socket: Flags are zero and St is 03, where the listening rows
    // have 00010000 and 01. The third has a space in its path, so the path must be read to the end
    // of the line, and the last has no path at all.
    const QByteArray table = "Num       RefCount Protocol Flags    Type St Inode Path\n"
                             "0000000000000000: 00000002 00000000 00010000 0001 01 20001 /run/user/1000/Pelagon.MainInstance\n"
                             "0000000000000000: 00000003 00000000 00000000 0001 03 20002 /run/user/1000/connected\n"
                             "0000000000000000: 00000002 00000000 00010000 0001 01 20003 /tmp/a dir/Pelagon.MainInstance\n"
                             "0000000000000000: 00000002 00000000 00010000 0001 01 20004\n";
    struct Case
    {
        const char* path;
        bool listening;
    };
    // The last two cases are a mere beginning of a listed path and the same name in another user's
    // folder. Only a full match counts.
    for (const Case& c : {Case{"/run/user/1000/Pelagon.MainInstance", true}, Case{"/run/user/1000/connected", false},
                          Case{"/tmp/a dir/Pelagon.MainInstance", true}, Case{"/run/user/1000/Pelagon", false},
                          Case{"/run/user/1001/Pelagon.MainInstance", false}})
        EXPECT_EQ(SingleInstance::IsListeningIn(table, QString::fromUtf8(c.path)), c.listening) << c.path;
}

namespace {
// Read from /proc because umask() can only tell the value by setting a new one, which is the very
// change the test looks for. If the value cannot be read, -1 comes back; it differs from 0022 and
// so makes the test fail.
mode_t observedUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return mode_t(-1);
    // The line is the label, white space and an octal number: after the six characters of the
    // label, 0022 is read in base 8.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Umask:"))
            return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    }
    return mode_t(-1);
}
} // namespace

TEST(SingleInstanceTest, AFolderAtThePathMakesNoSecondMainInstance)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SingleInstance::Key);
    ASSERT_TRUE(QDir().mkdir(path));
    SingleInstance first(path);
    // Being the main instance and listening are separate states: registering succeeds here
    // although no socket can be made.
    ASSERT_EQ(first.FindOrRegister(300), SingleInstance::Outcome::Registered);
    EXPECT_TRUE(first.IsCurrent());
    EXPECT_FALSE(first.IsListening());
    EXPECT_TRUE(QFileInfo(path).isDir()) << "what is not a socket is not ours to remove";

    EXPECT_EQ(registerFromAnotherThread(path), SingleInstance::Outcome::OtherInstance);
    // A hand-over cannot get through and says so rather than waiting out its time.
    QFuture<bool> handOver = QtConcurrent::run([path] { return SingleInstance(path).RedirectActivationTo({QStringLiteral("x")}, 30000); });
    ASSERT_TRUE(QTest::qWaitFor([&handOver] { return handOver.isFinished(); }, 5000));
    EXPECT_FALSE(handOver.result());

    // Once the path is free the main instance listens there after all.
    ASSERT_TRUE(QDir().rmdir(path));
    // Nothing calls the instance again: it tries once more by itself, from the events this wait
    // processes.
    ASSERT_TRUE(QTest::qWaitFor([&first] { return first.IsListening(); }, 5000));
    EXPECT_TRUE(redirectFromAnotherThread(path, {QStringLiteral("x")}));
}

TEST(SingleInstanceTest, AHandOverGetsThroughWhileAPeerHoldsIdleConnections)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SingleInstance::Key);
    SingleInstance first(path);
    ASSERT_EQ(first.FindOrRegister(), SingleInstance::Outcome::Registered);
    QSignalSpy activated(&first, &SingleInstance::Activated);

    const std::vector<int> held = TestSupport::HoldIdleConnections(path, 1000);
    ASSERT_EQ(held.size(), 1000u);
    // Each step of the hand-over has two seconds, well below the time a held
    // connection is given before it is cut.
    const QStringList args{QStringLiteral("Pelagon-dev"), QStringLiteral("--connect-node=abc")};
    EXPECT_TRUE(redirectFromAnotherThread(path, args));
    EXPECT_TRUE(activated.size() == 1 || activated.wait(2000));
    for (int fd : held)
        ::close(fd);
}

TEST(SingleInstanceTest, ListeningLeavesTheProcessUmaskAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SingleInstance::Key);
    // Sets a known value to compare with and keeps the old one for the end. The umask belongs to
    // the whole process, so even a brief change would affect files other threads create.
    const mode_t umaskBefore = ::umask(0022);
    std::atomic<bool> done{false};
    std::atomic<bool> changed{false};
    // Other threads create files while the instance binds its socket.
    std::thread watcher([&] {
        // Sampling can miss a very short change, so the loop below repeats the registration up to
        // 300 times and stops at the first change seen.
        while (!done.load() && !changed.load()) {
            if (observedUmask() != 0022)
                changed = true;
        }
    });
    for (int i = 0; i < 300 && !changed.load(); ++i) {
        SingleInstance instance(path);
        // EXPECT and not ASSERT: leaving the test with the watcher still unjoined would end the
        // whole program.
        EXPECT_EQ(instance.FindOrRegister(100), SingleInstance::Outcome::Registered);
        instance.Release();
    }
    done = true;
    // Joined before the old umask is put back, or the watcher could take that for a change.
    watcher.join();
    ::umask(umaskBefore);
    EXPECT_FALSE(changed.load());
}
