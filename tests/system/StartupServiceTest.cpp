/*
 * Tests the switch that starts the program at login: turning it on writes a desktop entry through
 * an autostart entry object, turning it off removes that entry, and the state is read from whether
 * the entry exists. Most tests use an in-memory entry that counts writes and can be told to fail;
 * the last one writes a real file below the test's configuration folder. The awaitable forms must
 * do the same work on another thread and bring the same exceptions back to the caller.
 */
#include "system/StartupService.h"

#include "fakes/FakeAutostartEntry.h"
#include "models/InvalidOperationError.h"
#include "platform/linux/LinuxAutostartEntry.h"
#include "support/AwaitTask.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

TEST(StartupServiceTest, EnablingTwiceLeavesOneEntryAndDisablingRemovesIt)
{
    auto entry = std::make_shared<FakeAutostartEntry>();
    StartupService service(entry, QStringLiteral("/opt/pelagon/Pelagon-dev"));
    EXPECT_FALSE(service.IsStartupEnabled());
    service.SetStartupEnabled(false); // nothing there: no error
    service.SetStartupEnabled(true);
    service.SetStartupEnabled(true);
    EXPECT_TRUE(service.IsStartupEnabled());
    // Enabling again rewrites the entry instead of stopping at the one that is there, hence two
    // writes for one entry.
    EXPECT_EQ(entry->WriteCount, 2);
    EXPECT_EQ(*entry->Content, service.BuildDesktopEntry());
    service.SetStartupEnabled(false);
    EXPECT_FALSE(service.IsStartupEnabled());
}

TEST(StartupServiceTest, FailuresReachTheCaller)
{
    auto entry = std::make_shared<FakeAutostartEntry>();
    StartupService noExe(entry, QString());
    try {
        noExe.SetStartupEnabled(true);
        FAIL() << "no error";
    } catch (const InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "Cannot resolve exe path.");
    }
    // The empty program path is noticed before the entry is touched, so no broken entry is left
    // behind.
    EXPECT_EQ(entry->WriteCount, 0);

    entry->FailWrites = true;
    StartupService service(entry, QStringLiteral("/opt/p"));
    EXPECT_THROW(service.SetStartupEnabled(true), StartupServiceError);
    // The fake's failure switch covers removal as well, so disabling has to report it too.
    EXPECT_THROW(service.SetStartupEnabled(false), StartupServiceError);
}

namespace {
// Notes the thread each call of the entry runs on.
class ThreadNotingEntry : public FakeAutostartEntry
{
public:
    QList<QThread*> Threads;
    bool Exists() override
    {
        Threads.append(QThread::currentThread());
        return FakeAutostartEntry::Exists();
    }
    bool Write(const QByteArray& content, QString& errorText) override
    {
        Threads.append(QThread::currentThread());
        return FakeAutostartEntry::Write(content, errorText);
    }
};
} // namespace

TEST(StartupServiceTest, AwaitableFormsWorkOffTheCallingThreadAndCarryErrors)
{
    auto entry = std::make_shared<ThreadNotingEntry>();
    StartupService service(entry, QStringLiteral("/opt/pelagon/Pelagon-dev"));
    TestSupport::Await(service.SetStartupEnabledAsync(true));
    EXPECT_TRUE(TestSupport::Await(service.IsStartupEnabledAsync()));
    // One write and one existence check: enabling does not look for an entry first. The list needs
    // no lock, because the second call starts after the first has been awaited.
    ASSERT_EQ(entry->Threads.size(), 2);
    for (QThread* thread : entry->Threads)
        EXPECT_NE(thread, QCoreApplication::instance()->thread());

    entry->FailWrites = true;
    EXPECT_THROW(TestSupport::Await(service.SetStartupEnabledAsync(true)), StartupServiceError);
    StartupService noExe(entry, QString());
    EXPECT_THROW(TestSupport::Await(noExe.SetStartupEnabledAsync(true)), InvalidOperationError);
}

TEST(StartupServiceTest, WritesAnXdgAutostartEntry)
{
    // The folder name holds a dollar sign because the two keys treat it differently. In Exec it is
    // written with two backslashes: reading the value turns them into one, and the quoting rules
    // then turn that and the dollar into a plain dollar. Path is not a command line and keeps the
    // name unchanged.
    StartupService service(std::make_shared<LinuxAutostartEntry>(), QStringLiteral("/opt/R&D $HOME/Pelagon-dev"));
    service.SetStartupEnabled(true);
    EXPECT_TRUE(service.IsStartupEnabled());
    QFile f(TestEnvironment::Root() + QStringLiteral("/config/autostart/Pelagon_Autostart.desktop"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QStringLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Version=1.0\n"
                             "Name=Pelagon\n"
                             "Exec=\"/opt/R&D \\\\$HOME/Pelagon-dev\" \"--startup-minimized\"\n"
                             "Path=/opt/R&D $HOME\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n"
                             "X-GNOME-Autostart-Delay=5\n"));
    f.close();
    service.SetStartupEnabled(false);
    EXPECT_FALSE(service.IsStartupEnabled());
    // QFile looks at the disk again here, so this sees the removal by name.
    EXPECT_FALSE(f.exists());
}
