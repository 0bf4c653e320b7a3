#include "platform/linux/LinuxProcessWatch.h"
#include "platform/linux/LinuxDetachedLauncher.h"

#include "fakes/ProcessGroupProbe.h"

#include <QFile>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// Parent and session of a process, from its stat line.
std::pair<qint64, qint64> parentAndSession(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {-1, -1};
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    return {fields.value(1).toLongLong(), fields.value(3).toLongLong()};
}

qint64 startChild(const QString& script)
{
    LinuxDetachedLauncher launcher;
    qint64 pid = 0;
    QString error;
    EXPECT_TRUE(launcher.StartDetachedChild(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, pid, error)) << error.toStdString();
    return pid;
}

// Looks until the condition holds (bounded); returns the last look.
ProcessSnapshot lookUntil(LinuxProcessWatch& watch, qint64 pid, const std::function<bool(const ProcessSnapshot&)>& done)
{
    ProcessSnapshot last;
    ProcessGroupProbe::WaitUntil(
        [&] {
            last = watch.Look(pid);
            return done(last);
        },
        5000);
    return last;
}

} // namespace

TEST(LinuxProcessWatchTest, FollowsAChildThroughAnExecInPlaceToItsEnd)
{
    // The shell runs its own name first, then becomes sleep under the same id.
    const qint64 pid = startChild(QStringLiteral("sleep 0.3; exec /bin/sleep 30"));
    ASSERT_GT(pid, 0);
    // Our child, in a session of its own: never killed with us, still ours to watch.
    EXPECT_EQ(parentAndSession(pid), std::make_pair(qint64(::getpid()), pid));

    LinuxProcessWatch watch;
    // Right after the start the kernel may not yet have renamed the child after its exec.
    const ProcessSnapshot first = lookUntil(watch, pid, [](const ProcessSnapshot& s) { return s.Name == QLatin1String("sh"); });
    EXPECT_TRUE(first.Alive);
    EXPECT_EQ(first.Name, QStringLiteral("sh"));
    EXPECT_EQ(first.RealUid, ::getuid());
    EXPECT_GT(first.StartTime, 0u);

    const ProcessSnapshot execd = lookUntil(watch, pid, [](const ProcessSnapshot& s) { return s.Name == QLatin1String("sleep"); });
    EXPECT_EQ(execd.Name, QStringLiteral("sleep"));
    EXPECT_TRUE(execd.Alive);
    EXPECT_EQ(execd.StartTime, first.StartTime) << "an exec keeps the process";
    EXPECT_FALSE(execd.ExitCode);

    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    const ProcessSnapshot ended = lookUntil(watch, pid, [](const ProcessSnapshot& s) { return !s.Alive; });
    EXPECT_FALSE(ended.Alive);
    EXPECT_EQ(ended.ExitCode, 128 + SIGKILL);
    // Reaped by that look: the id is free now.
    const ProcessSnapshot gone = watch.Look(pid);
    EXPECT_FALSE(gone.Alive);
    EXPECT_FALSE(gone.ExitCode);
    EXPECT_EQ(gone.StartTime, 0u);
}

TEST(LinuxProcessWatchTest, GivesTheExitCodeOfItsOwnChildOnlyAndNeverReapsAnyOther)
{
    const qint64 pid = startChild(QStringLiteral("exit 126"));
    ASSERT_GT(pid, 0);
    LinuxProcessWatch watch;
    ASSERT_TRUE(ProcessGroupProbe::WaitUntil([&] { return !ProcessGroupProbe::IsLive(pid); }, 5000));
    // Ids that would make waitpid wait for any child.
    for (qint64 any : {qint64(0), qint64(-1)}) {
        EXPECT_FALSE(watch.Look(any).Alive);
        EXPECT_FALSE(watch.Look(any).ExitCode);
    }
    const ProcessSnapshot ended = watch.Look(pid);
    EXPECT_FALSE(ended.Alive);
    EXPECT_EQ(ended.Name, QStringLiteral("sh")) << "a zombie keeps its name";
    EXPECT_EQ(ended.ExitCode, 126);

    // A process that is not our child: seen, never waited for.
    const ProcessSnapshot parent = watch.Look(::getppid());
    EXPECT_TRUE(parent.Alive);
    EXPECT_FALSE(parent.ExitCode);
}

TEST(LinuxProcessWatchTest, ParsesNamesWithBlanksAndBrackets)
{
    const QByteArray tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20 21\n";
    struct Case
    {
        QByteArray line;
        bool ok;
        QString name;
    };
    const Case cases[] = {
        {"42 (pkexec)" + tail, true, QStringLiteral("pkexec")},
        {"42 (a) b) (c)" + tail, true, QStringLiteral("a) b) (c")},
        {"42 (my prog)" + tail, true, QStringLiteral("my prog")},
        {"42 (short) S 1 2", false, {}},
        {"garbage", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        QString name;
        char state = 0;
        quint64 start = 0;
        ASSERT_EQ(LinuxProcessWatch::ParseStat(c.line, name, state, start), c.ok);
        if (c.ok) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(state, 'S');
            EXPECT_EQ(start, 987654u);
        }
    }
    EXPECT_EQ(LinuxProcessWatch::ParseRealUid("Name:\tpkexec\nUid:\t1000\t0\t0\t0\nGid:\t1000\t1000\t1000\t1000\n"), 1000u);
    EXPECT_FALSE(LinuxProcessWatch::ParseRealUid("Name:\tx\n"));
}
