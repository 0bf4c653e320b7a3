/*
 * Checks ProcessTakeover against real processes: it has to end an earlier run of the same program
 * and user, and refuse others. A forked copy of the test stands for that earlier run, /bin/sleep
 * for a foreign program. Further tests cover ids that name no valid target and executables
 * replaced on disk while they run.
 */
#include "app/ProcessTakeover.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const ProcessTakeover::Timing Fast{std::chrono::milliseconds(0), std::chrono::milliseconds(300), std::chrono::milliseconds(2000),
                                   std::chrono::milliseconds(10)};

// Spins the event loop until the task finishes; no result within 10 s counts as false.
bool run(QCoro::Task<bool> task)
{
    std::optional<bool> result;
    // Task and pointer go in as parameters, which the coroutine frame keeps; captures would live
    // only in the lambda object.
    auto wrapper = [](QCoro::Task<bool> t, std::optional<bool>* out) -> QCoro::Task<void> { *out = co_await t; };
    auto pending = wrapper(std::move(task), &result);
    (void)QTest::qWaitFor([&result] { return result.has_value(); }, 10000);
    return result.value_or(false);
}

bool alive(pid_t pid)
{
    return !ProcessTakeover::HasExited(pid);
}
} // namespace

TEST(ProcessTakeoverTest, ForeignProcessIsLeftAlone)
{
    QProcess foreign;
    foreign.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(foreign.waitForStarted());
    const qint64 pid = foreign.processId();
    EXPECT_FALSE(ProcessTakeover::IsOurProgram(pid, ::getuid()));
    EXPECT_FALSE(run(ProcessTakeover::EndPreviousInstanceAsync(pid, Fast)));
    EXPECT_TRUE(alive(pid_t(pid))) << "a process that is not this program must not be signalled";
    foreign.kill();
    foreign.waitForFinished();
}

TEST(ProcessTakeoverTest, OurOwnProgramOfThisUserIsEnded)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A copy of this very program that ignores the polite request.
        ::signal(SIGTERM, SIG_IGN);
        for (;;)
            ::pause();
    }
    // Gives the child time to ignore SIGTERM; a request before that would end it with SIGTERM and
    // fail the last check.
    QTest::qWait(50);
    EXPECT_TRUE(ProcessTakeover::IsOurProgram(child, ::getuid()));
    EXPECT_FALSE(ProcessTakeover::IsOurProgram(child, ::getuid() + 1));
    // The child stays a zombie until waitpid below, so true here means a zombie counts as ended.
    EXPECT_TRUE(run(ProcessTakeover::EndPreviousInstanceAsync(child, Fast)));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(ProcessTakeoverTest, GoneSelfOrInvalidProcessIds)
{
    QProcess done;
    done.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(done.waitForFinished());
    // QProcess reports id 0 once finished, so the fallback is used; 999999999 lies above Linux's
    // upper limit for pids, 4194304.
    EXPECT_TRUE(run(ProcessTakeover::EndPreviousInstanceAsync(done.processId() > 0 ? done.processId() : 999999999, Fast)));
    EXPECT_FALSE(run(ProcessTakeover::EndPreviousInstanceAsync(::getpid(), Fast)));
    // To kill(), 0 and -3 would mean whole process groups, so neither may get through.
    EXPECT_FALSE(run(ProcessTakeover::EndPreviousInstanceAsync(0, Fast)));
    EXPECT_FALSE(run(ProcessTakeover::EndPreviousInstanceAsync(-3, Fast)));
}

namespace {
// A program run from a copy in the folder; the copy may be replaced or removed afterwards.
struct RunningCopy
{
    QProcess process;
    bool start(const QString& file)
    {
        // QFile::copy does not overwrite; removing the name first also leaves the running process
        // its old file, whose /proc link then ends in " (deleted)".
        QFile::remove(file);
        if (!QFile::copy(QStringLiteral("/bin/sleep"), file))
            return false;
        process.start(file, {QStringLiteral("30")});
        return process.waitForStarted();
    }
    ~RunningCopy()
    {
        process.kill();
        process.waitForFinished();
    }
};
} // namespace

TEST(ProcessTakeoverTest, AProgramReplacedSinceItStartedIsReadByItsNameAFileCalledDeletedIsNot)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("pelagon"));
    RunningCopy old;
    ASSERT_TRUE(old.start(program));
    // An update puts a new file in its place while the old copy runs.
    RunningCopy updated;
    ASSERT_TRUE(updated.start(program));
    ASSERT_TRUE(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(old.process.processId())).endsWith(QStringLiteral(" (deleted)")));
    EXPECT_EQ(ProcessTakeover::ExecutableOf(old.process.processId()), program);
    EXPECT_EQ(ProcessTakeover::ExecutableOf(updated.process.processId()), program);

    // A file that is really called so is another program, not ours removed.
    RunningCopy stranger;
    // This process's link ends in the same suffix, but a file of that full name exists, so the
    // name is kept whole.
    ASSERT_TRUE(stranger.start(program + QStringLiteral(" (deleted)")));
    EXPECT_EQ(ProcessTakeover::ExecutableOf(stranger.process.processId()), program + QStringLiteral(" (deleted)"));
}
