#include "fakes/TestPrograms.h"
#include "storage/AppPaths.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

namespace {
QString lifecycle()
{
    QFile f(AppPaths::LifecycleLogFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ShellProcessTest : public ::testing::Test
{
protected:
    void SetUp() override { QFile::remove(AppPaths::LifecycleLogFile()); }
    void TearDown() override
    {
        for (QProcess* p : {&first, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }

    void start(QProcess& process, const QStringList& args)
    {
        process.setProgram(TestProgramPath(QStringLiteral("pelagon_shell_app")));
        process.setArguments(args);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    QProcess first;
    QProcess second;
};
} // namespace

TEST_F(ShellProcessTest, SecondStartHandsOverAndEndsWithoutALifecycleLine)
{
    start(first, {});
    ASSERT_TRUE(QTest::qWaitFor([] { return lifecycle().contains(QStringLiteral("START v")); }, 10000));
    const QString firstPid = QString::number(first.processId());

    for (const QStringList& args : {QStringList{}, QStringList{"--startup-minimized"}, QStringList{"--connect-node=abc"}}) {
        start(second, args);
        // The hand-over waits for a first start that is busy, so it may take long on a loaded machine.
        ASSERT_TRUE(second.waitForFinished(30000)) << args.join(' ').toStdString();
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        const QString log = lifecycle();
        EXPECT_FALSE(log.contains(QStringLiteral("[pid %1]").arg(second.processId())));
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
