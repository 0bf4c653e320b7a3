/*
 * Checks that the exit clean-up runs its installed steps once and in a fixed order, whichever exit
 * path asks first. The fixture installs four steps that each write a word into a shared list, so a
 * test reads the order back as plain strings. ExitCleanup's state is shared by the whole process,
 * so the fixture resets it before and after each test; without that, one test's run would block
 * the next.
 */
#include "app/ExitCleanup.h"

#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
class ExitCleanupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ExitCleanup::ResetForTesting();
        ExitCleanup::InstallSteps({
            [this] { record(QStringLiteral("preview")); },
            [this] { record(QStringLiteral("proxy")); },
            [this](const QString& line) { record(QStringLiteral("log:") + line); },
            [this](bool tun) { record(tun ? QStringLiteral("stop:tun") : QStringLiteral("stop")); },
        });
    }
    void TearDown() override { ExitCleanup::ResetForTesting(); }

    void record(const QString& step)
    {
        // The racing test can enter from eight threads, hence the lock.
        QMutexLocker lock(&m_lock);
        m_steps << step;
    }
    QStringList steps()
    {
        QMutexLocker lock(&m_lock);
        return m_steps;
    }

    QMutex m_lock;
    QStringList m_steps;
};
} // namespace

TEST_F(ExitCleanupTest, EachPathRunsTheStepsInOrderWithItsLineAndTunFlag)
{
    struct Case
    {
        ExitPath path;
        QStringList steps;
    };
    const Case cases[] = {
        {ExitPath::ProcessExit, {"preview", "proxy", "log:EXIT ProcessExit", "stop"}},
        {ExitPath::WindowClosed, {"preview", "proxy", "log:EXIT Window closed", "stop"}},
        {ExitPath::UserExit, {"preview", "proxy", "log:EXIT User exit (tray menu / mini window)", "stop"}},
        {ExitPath::SessionEnd, {"preview", "proxy", "log:EXIT WM_ENDSESSION lParam=0x80000000 LOGOFF", "stop:tun"}},
        {ExitPath::Restart, {"preview", "proxy", "log:EXIT App.Restart (relaunch)", "stop:tun"}},
        {ExitPath::UiUnhandledException, {"preview", "proxy", "stop"}},
    };
    for (const Case& c : cases) {
        ExitCleanup::ResetForTesting();
        // A run succeeds once per reset. Without a fresh start here the second case's Run would
        // return false and record nothing.
        SetUp();
        m_steps.clear();
        // The same detail text goes to each path, but only SessionEnd puts it in its log line. The
        // unhandled-exception path logs no line, so it has three steps.
        EXPECT_TRUE(ExitCleanup::Run(c.path, QStringLiteral("WM_ENDSESSION lParam=0x80000000 LOGOFF")));
        EXPECT_EQ(steps(), c.steps) << int(c.path);
        EXPECT_TRUE(ExitCleanup::IsExiting());
    }
}

TEST_F(ExitCleanupTest, TwoPathsCloseTogetherCleanUpOnce)
{
    EXPECT_TRUE(ExitCleanup::Run(ExitPath::UserExit));
    EXPECT_FALSE(ExitCleanup::Run(ExitPath::SessionEnd, QStringLiteral("x")));
    EXPECT_FALSE(ExitCleanup::Run(ExitPath::ProcessExit));
    EXPECT_EQ(steps().filter(QStringLiteral("log:")).size(), 1);
}

TEST_F(ExitCleanupTest, RacingThreadsRunTheCleanUpExactlyOnce)
{
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&winners, i] {
            // Even threads take SessionEnd and odd ones UserExit, four of each, so different paths
            // compete too.
            if (ExitCleanup::Run(i % 2 ? ExitPath::UserExit : ExitPath::SessionEnd, QStringLiteral("x")))
                ++winners;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_EQ(steps().size(), 4);
}

TEST_F(ExitCleanupTest, WithoutMainWindowTheServicesStepIsSkipped)
{
    // An empty function leaves the last slot unset; the other three steps still run.
    ExitCleanup::SetStopBackgroundServices({});
    EXPECT_TRUE(ExitCleanup::Run(ExitPath::WindowClosed));
    EXPECT_EQ(steps(), (QStringList{"preview", "proxy", "log:EXIT Window closed"}));
}
