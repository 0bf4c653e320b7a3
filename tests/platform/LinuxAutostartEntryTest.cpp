/*
 * Takes one autostart entry through its whole life on disk: removed while absent, written,
 * overwritten, read back and removed again. The steps build on each other, so their order matters,
 * and the file lives under the test root.
 */
#include "platform/linux/LinuxAutostartEntry.h"

#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(LinuxAutostartEntryTest, LivesInTheConfigAutostartFolder)
{
    LinuxAutostartEntry entry(QStringLiteral("Pelagon_Autostart"));
    EXPECT_EQ(entry.FilePath(), TestEnvironment::Root() + QStringLiteral("/config/autostart/Pelagon_Autostart.desktop"));
    QString error;
    EXPECT_TRUE(entry.Remove(error)); // nothing there yet: no error
    EXPECT_FALSE(entry.Exists());
    ASSERT_TRUE(entry.Write("[Desktop Entry]\n", error)) << error.toStdString();
    EXPECT_TRUE(entry.Exists());
    // The second write must replace the first: appending would leave the group header in the file
    // twice.
    ASSERT_TRUE(entry.Write("[Desktop Entry]\nName=x\n", error));
    QFile f(entry.FilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[Desktop Entry]\nName=x\n"));
    f.close();
    EXPECT_TRUE(entry.Remove(error));
    EXPECT_FALSE(entry.Exists());
}
