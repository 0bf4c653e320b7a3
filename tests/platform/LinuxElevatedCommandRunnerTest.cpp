/*
 * Runs real programs without elevation and checks what comes back: outcome, exit code, both output
 * streams and the error text. The cases cover a normal exit, arguments full of shell syntax, a run
 * past its time limit and a program that does not exist. Files under the test root serve as
 * evidence of what the started programs did.
 */
#include "platform/linux/LinuxElevatedCommandRunner.h"

#include "fakes/ProcessGroupProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

// Only the direct path is run here: the elevated one would start pkexec.

TEST(LinuxElevatedCommandRunnerTest, CapturesExitCodeAndBothStreams)
{
    LinuxElevatedCommandRunner runner;
    const CommandRunResult r
        = runner.Run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo out; echo err 1>&2; exit 3")}, false, 5000);
    ASSERT_EQ(r.Result, CommandRunResult::Outcome::Exited);
    EXPECT_EQ(r.ExitCode, 3);
    EXPECT_EQ(r.StandardOutput, QStringLiteral("out\n"));
    EXPECT_EQ(r.StandardError, QStringLiteral("err\n"));
}

TEST(LinuxElevatedCommandRunnerTest, ArgumentsReachTheProgramVerbatim)
{
    const QString marker = TestEnvironment::Root() + QStringLiteral("/injected");
    // Had a shell seen this text, either substitution would have created the marker file. printf
    // %s prints its argument with no newline added, so the output can be compared with the input
    // character by character.
    const QString hostile = QStringLiteral("$(touch ") + marker + QStringLiteral("); `touch ") + marker + QStringLiteral("` & \"quoted\"");
    LinuxElevatedCommandRunner runner;
    const CommandRunResult r = runner.Run(QStringLiteral("/usr/bin/printf"), {QStringLiteral("%s"), hostile}, false, 5000);
    ASSERT_EQ(r.Result, CommandRunResult::Outcome::Exited);
    EXPECT_EQ(r.StandardOutput, hostile);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(LinuxElevatedCommandRunnerTest, TimeOutKillsTheWholeProcessGroup)
{
    // The shell takes the first argument after its script as $0, so the path gets in without being
    // pasted into the script. $! is the id of the background sleep, and wait keeps the shell
    // running until the 500 ms limit strikes.
    const QString pidFile = TestEnvironment::Root() + QStringLiteral("/grandchild.pid");
    LinuxElevatedCommandRunner runner;
    // The shell leaves a grandchild behind; killing only the shell would not end it.
    const CommandRunResult r = runner.Run(QStringLiteral("/bin/sh"),
                                          {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $! > \"$0\"; wait"), pidFile}, false, 500);
    EXPECT_EQ(r.Result, CommandRunResult::Outcome::TimedOut);
    // Besides the timeout itself, the result has to say that the processes were seen to end.
    EXPECT_TRUE(r.TerminationConfirmed);
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString pid = QString::fromLatin1(f.readAll()).trimmed();
    ASSERT_FALSE(pid.isEmpty());
    // Reaped by init or still a zombie at worst: never running.
    EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return !ProcessGroupProbe::IsLive(pid.toLongLong()); }, 1000))
        << "grandchild still alive";
}

TEST(LinuxElevatedCommandRunnerTest, AMissingProgramFailsToStart)
{
    LinuxElevatedCommandRunner runner;
    const CommandRunResult r = runner.Run(TestEnvironment::Root() + QStringLiteral("/no-such-program"), {}, false, 2000);
    EXPECT_EQ(r.Result, CommandRunResult::Outcome::FailedToStart);
    EXPECT_FALSE(r.ErrorMessage.isEmpty());
}
