/*
 * Runs real child processes through the Linux launcher and checks their output lines, exit codes,
 * process groups and end. Most tests hand a small script to the fake_core helper, start it, and
 * wait on the process object while its signals are delivered. ProcessGroupProbe then looks at the
 * process group from outside, so a kill is confirmed by the system and not just by the object
 * under test. Waits on a child or its group have a time limit, so a stuck child fails a test
 * instead of hanging it.
 */
#include "platform/linux/LinuxChildProcess.h"
#include "fakes/ProcessGroupProbe.h"
#include "fakes/TestPrograms.h"
#include "platform/linux/LinuxProcessLauncher.h"
#include "support/NamedCases.h"
#include "support/TestEnvironment.h"

#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct Line
{
    QString text;
    bool standardError;
};

// The script travels as one argument with one command per line. After its last command fake_core
// keeps running unless the script says exit, which the kill and timeout tests depend on.
ProcessStartInfo FakeCore(const QString& script)
{
    ProcessStartInfo info;
    info.FileName = TestProgramPath(QStringLiteral("fake_core"));
    info.Arguments = {QStringLiteral("--script"), script};
    return info;
}

// Runs the script to its exit and returns what was printed.
QList<Line> RunToExit(const QString& script, int* exitCode = nullptr)
{
    LinuxProcessLauncher launcher;
    ChildProcessPtr process = launcher.Create(FakeCore(script));
    QList<Line> lines;
    // Connected before the start, so that even the first line of a very quick child is caught.
    QObject::connect(process.get(), &IChildProcess::LineReceived, [&](const QString& line, bool err) { lines.append({line, err}); });
    EXPECT_TRUE(QCoro::waitFor(process->StartAsync())) << process->StartError().toStdString();
    // The lines are returned right after this wait, so the process must have delivered all its
    // output by the time the wait reports the exit.
    EXPECT_TRUE(QCoro::waitFor(process->WaitForExitAsync(std::chrono::seconds(10))));
    if (exitCode)
        *exitCode = process->ExitCode();
    return lines;
}

struct SplitCase
{
    const char* name;
    const char* script;
    QStringList expected;
};

PELAGON_PRINT_CASE_NAME(SplitCase)

class LineSplitting : public ::testing::TestWithParam<SplitCase>
{};

TEST_P(LineSplitting, LinesEndAtCrLfOrCrLfPairs)
{
    const QList<Line> lines = RunToExit(QString::fromUtf8(GetParam().script));
    QStringList texts;
    for (const Line& l : lines)
        texts.append(l.text);
    EXPECT_EQ(texts, GetParam().expected);
}

// A real newline separates script commands, while \\r and \\n reach fake_core as a backslash and a
// letter and stand for the bytes to print. In CrLfSplitAcrossWrites the CR comes 150 ms before its
// LF; the two must still end one line, giving a and b with no empty line between. A last line
// without a terminator is delivered too.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSplitting,
    ::testing::Values(SplitCase{"AllTerminators", "raw:a\\r\\nb\\rc\\nd\\n\nexit:0", {"a", "b", "c", "d"}},
                      SplitCase{"UnterminatedLastLine", "out:first\nraw:tail\nexit:0", {"first", "tail"}},
                      SplitCase{"CrLfSplitAcrossWrites", "raw:a\\r\nsleep:150\nraw:\\nb\\n\nexit:0", {"a", "b"}},
                      SplitCase{"EmptyLinesKept", "raw:\\n\\nx\\n\nexit:0", {"", "", "x"}},
                      SplitCase{"Utf8", "out:\xe4\xbd\xa0\xe5\xa5\xbd core\nexit:0", {QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd core")}}),
    TestSupport::CaseName());

TEST(LinuxChildProcess, TellsStandardErrorFromStandardOutputAndReportsExitCode)
{
    int code = -1;
    const QList<Line> lines = RunToExit(QStringLiteral("out:o\nerr:e\nexit:7"), &code);
    ASSERT_EQ(lines.size(), 2);
    // The lines come from two streams, so either may arrive first; the flags accept both orders.
    bool sawOut = false;
    bool sawErr = false;
    for (const Line& l : lines) {
        sawOut = sawOut || (l.text == QStringLiteral("o") && !l.standardError);
        sawErr = sawErr || (l.text == QStringLiteral("e") && l.standardError);
    }
    EXPECT_TRUE(sawOut);
    EXPECT_TRUE(sawErr);
    EXPECT_EQ(code, 7);
}

TEST(LinuxChildProcess, ChildRunsInItsOwnGroupWithStdinFromDevNull)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    // The report is read only after the exit, when the child has finished writing it.
    RunToExit(QStringLiteral("report:") + report + QStringLiteral("\nexit:0"));
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("stdin-null=yes"))) << text.toStdString();
    // Takes what follows the label and cuts it at the line end: from "pid=12\npgid=12\n" the first
    // section gives "12\npgid=12\n" and the second "12". The label pgid= does not contain pid=, so
    // the two searches cannot mix.
    const QString pid = text.section(QStringLiteral("pid="), 1, 1).section(QLatin1Char('\n'), 0, 0);
    const QString pgid = text.section(QStringLiteral("pgid="), 1, 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_FALSE(pid.isEmpty());
    // A process whose group id equals its own id leads that group. The group must also differ from
    // the one of the test, or killing it would take the test down as well.
    EXPECT_EQ(pid, pgid);
    EXPECT_NE(pgid.toLongLong(), static_cast<qint64>(::getpgrp()));
}

TEST(LinuxChildProcess, KillTreeTakesTheGrandchildrenToo)
{
    LinuxProcessLauncher launcher;
    // The grandchild is started before ready is printed, so once that line arrives the group holds
    // both processes.
    ChildProcessPtr process = launcher.Create(FakeCore(QStringLiteral("child\nout:ready")));
    bool ready = false;
    QObject::connect(process.get(), &IChildProcess::LineReceived, [&](const QString&, bool) { ready = true; });
    ASSERT_TRUE(QCoro::waitFor(process->StartAsync()));
    ASSERT_TRUE(ProcessGroupProbe::WaitUntil([&] { return ready; }, 5000));
    const qint64 group = process->ProcessId();
    // The child leads its group, so its process id serves as the group id below; 0 and 1 would
    // never name a group of its own.
    ASSERT_GT(group, 1);
    EXPECT_TRUE(ProcessGroupProbe::HasLiveMembers(group));

    process->KillTree();
    EXPECT_TRUE(QCoro::waitFor(process->WaitForExitAsync(std::chrono::seconds(5))));
    // Death by a signal is reported as 128 plus the signal number, here 137 for SIGKILL.
    EXPECT_EQ(process->ExitCode(), 128 + 9);
    // The exit seen above is that of the direct child only; the grandchild may take a moment
    // longer, hence the polling.
    EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return !ProcessGroupProbe::HasLiveMembers(group); }, 3000));
}

TEST(LinuxChildProcess, WaitForExitTimesOutOnALiveChild)
{
    LinuxProcessLauncher launcher;
    ChildProcessPtr process = launcher.Create(FakeCore(QString()));
    ASSERT_TRUE(QCoro::waitFor(process->StartAsync()));
    // Running out of time gives false and leaves the child untouched; it has to be killed
    // separately.
    EXPECT_FALSE(QCoro::waitFor(process->WaitForExitAsync(std::chrono::milliseconds(200))));
    EXPECT_FALSE(process->HasExited());
    process->KillTree();
    EXPECT_TRUE(process->WaitForExit(std::chrono::seconds(5)));
}

TEST(LinuxChildProcess, MissingProgramFailsToStartWithAReason)
{
    ProcessStartInfo info;
    info.FileName = TestEnvironment::Root() + QStringLiteral("/no-such-program");
    LinuxProcessLauncher launcher;
    ChildProcessPtr process = launcher.Create(info);
    EXPECT_FALSE(QCoro::waitFor(process->StartAsync()));
    EXPECT_FALSE(process->StartError().isEmpty());
    // A process that never started does not count as exited, so callers must look at the result of
    // the start.
    EXPECT_FALSE(process->HasExited());
}

TEST(LinuxChildProcess, DestroyingARunningChildKillsItsGroup)
{
    // Kept outside the block because the group is examined after the process object is gone.
    qint64 group = 0;
    {
        LinuxChildProcess process(FakeCore(QStringLiteral("child")));
        ASSERT_TRUE(QCoro::waitFor(process.StartAsync()));
        group = process.ProcessId();
        ASSERT_TRUE(ProcessGroupProbe::WaitUntil([&] { return ProcessGroupProbe::HasLiveMembers(group); }, 3000));
    }
    EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return !ProcessGroupProbe::HasLiveMembers(group); }, 3000));
}

TEST(LinuxChildProcess, ChildDiesWhenItsParentIsKilled)
{
    QProcess parent;
    parent.setStandardInputFile(QProcess::nullDevice());
    parent.start(TestProgramPath(QStringLiteral("core_parent")), {TestProgramPath(QStringLiteral("fake_core"))});
    ASSERT_TRUE(parent.waitForStarted(5000));
    ASSERT_TRUE(ProcessGroupProbe::WaitUntil([&] { return parent.canReadLine(); }, 5000));
    // The first line printed by core_parent is the process id of the child it started.
    const qint64 child = parent.readLine().trimmed().toLongLong();
    ASSERT_GT(child, 1);
    EXPECT_EQ(ProcessGroupProbe::GroupOf(child), child);
    EXPECT_TRUE(ProcessGroupProbe::HasLiveMembers(child));

    parent.kill(); // no chance to clean up
    parent.waitForFinished(5000);
    EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return !ProcessGroupProbe::HasLiveMembers(child); }, 3000));
}

} // namespace
