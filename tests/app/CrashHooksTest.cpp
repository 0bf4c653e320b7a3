/*
 * Runs the crash handlers, once by direct call and once in a dying child process, then reads the
 * lifecycle log to see which entry was written. The clean-up steps are static state in
 * ExitCleanup, so each crash test resets them before installing its own. A last test deletes the
 * config preview with and without the file there.
 */
#include "app/CrashHooks.h"
#include "app/App.h"
#include "app/ExitCleanup.h"
#include "storage/AppPaths.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {
QString lifecycleLog()
{
    // A log that cannot be opened reads as an empty string, so the contains checks fail on it.
    QFile f(AppPaths::LifecycleLogFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

TEST(CrashHooksTest, ExceptionAtTheEventLoopIsLoggedAndCleansUpOnce)
{
    ExitCleanup::ResetForTesting();
    int cleanups = 0;
    ExitCleanup::InstallSteps({{}, [&cleanups] { ++cleanups; }, {}, {}});
    CrashHooks::OnUiUnhandledException(std::make_exception_ptr(std::runtime_error("boom at the loop")));
    CrashHooks::OnUiUnhandledException(std::make_exception_ptr(std::runtime_error("again")));
    EXPECT_EQ(cleanups, 1);
    const QString log = lifecycleLog();
    EXPECT_TRUE(log.contains(QStringLiteral("CRASH XAML UnhandledException"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("boom at the loop")));
    EXPECT_FALSE(log.contains(QStringLiteral("EXIT "))) << "the crash path writes no EXIT line";
    // The installed step refers to the local counter, so it is dropped before the test returns.
    ExitCleanup::ResetForTesting();
}

TEST(CrashHooksTest, ExceptionEscapingAWorkerThreadLeavesACrashEntryAndNoCleanUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs in a fresh copy of this program with throw-away
    // folders of its own; it inherits the parent's data folder through this.
    const QString dataDir = qEnvironmentVariable("PELAGON_CRASH_TEST_DATA", AppPaths::DataDirectory());
    qputenv("PELAGON_CRASH_TEST_DATA", dataDir.toLocal8Bit());
    EXPECT_DEATH(
        {
            AppPaths::SetDataDirectoryForTesting(dataDir);
            ExitCleanup::ResetForTesting();
            ExitCleanup::InstallSteps({[] { std::abort(); }, {}, {}, {}});
            CrashHooks::Install();
            std::thread([] { throw std::logic_error("escaped the worker"); }).join();
        },
        "");
    // The empty pattern above accepts whatever the child prints; the log it left in the shared
    // folder shows what happened.
    const QString log = lifecycleLog();
    EXPECT_TRUE(log.contains(QStringLiteral("CRASH AppDomain.UnhandledException terminating=True"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("escaped the worker")));
}

TEST(AppStaticsTest, DeletingAMissingPreviewIsNoError)
{
    // The folder comes first, since opening a file for writing creates no directories.
    AppPaths::CreatePrivateDirectory(AppPaths::DataDirectory());
    App::DeleteConfigPreview();
    QFile preview(AppPaths::XrayConfigPreviewFile());
    ASSERT_TRUE(preview.open(QIODevice::WriteOnly));
    preview.write("{}");
    preview.close();
    App::DeleteConfigPreview();
    EXPECT_FALSE(QFile::exists(AppPaths::XrayConfigPreviewFile()));
}
