/*
 * Checks where AppPaths places files and folders, how it joins path parts, and how it creates
 * private directories. Data paths hang off the test environment's root, while engine and rule
 * paths hang off the install folder, which a static setter can override for the whole process. The
 * directory test works on a real temporary folder and compares permission bits.
 */
#include "storage/AppPaths.h"
#include "storage/IoError.h"

#include "support/TestEnvironment.h"

#include "StorageTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(AppPaths, DataFolderFollowsXdgDataHome)
{
    const QString data = TestEnvironment::Root() + QStringLiteral("/data/Pelagon");
    EXPECT_EQ(AppPaths::DataDirectory(), data);
    // Each pair holds the path AppPaths gives and the suffix expected after the data folder. The
    // two profile files lie inside the profiles folder; the other entries sit directly under the
    // data folder.
    const std::pair<QString, const char*> cases[] = {
        {AppPaths::UpdatesDirectory(), "/Updates"},
        {AppPaths::SettingsFile(), "/settings.json"},
        {AppPaths::RecentConnectionsFile(), "/recent-connections.json"},
        {AppPaths::ProfilesDirectory(), "/profiles"},
        {AppPaths::TunProfileFile(), "/profiles/tun.json"},
        {AppPaths::ProxyProfileFile(), "/profiles/proxy.json"},
        {AppPaths::XrayConfigFile(), "/xray_config.json"},
        {AppPaths::XrayConfigPreviewFile(), "/xray_config.preview.json"},
        {AppPaths::SpeedtestConfigFile(), "/xray_speedtest.json"},
        {AppPaths::LifecycleLogFile(), "/lifecycle.log"},
        {AppPaths::LifecycleOldLogFile(), "/lifecycle.old.log"},
    };
    for (const auto& [value, suffix] : cases)
        EXPECT_EQ(value, data + QString::fromLatin1(suffix));
}

TEST(AppPaths, InstallFolderIsTheExecutablesUnlessOverridden)
{
    EXPECT_EQ(AppPaths::InstallDirectory(), QCoreApplication::applicationDirPath());
    // The trailing slash is deliberate input: the paths built from it must still have one
    // separator, not two.
    AppPaths::SetInstallDirectoryForTesting(QStringLiteral("/opt/pelagon/"));
    EXPECT_EQ(AppPaths::XrayExecutable(), QStringLiteral("/opt/pelagon/Assets/engine/xray"));
    EXPECT_EQ(AppPaths::EngineDirectory(), QStringLiteral("/opt/pelagon/Assets/engine"));
    EXPECT_EQ(AppPaths::RulesDirectory(), QStringLiteral("/opt/pelagon/Assets/rules"));
    // The override is set through a static call and would otherwise carry over into later tests;
    // after clearing it, the executable's folder counts again.
    AppPaths::SetInstallDirectoryForTesting({});
    EXPECT_EQ(AppPaths::InstallDirectory(), QCoreApplication::applicationDirPath());
}

TEST(AppPaths, CombineInsertsOneSeparator)
{
    EXPECT_EQ(AppPaths::Combine(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a/b"));
    EXPECT_EQ(AppPaths::Combine(QStringLiteral("a/"), QStringLiteral("b")), QStringLiteral("a/b"));
    // An empty first part adds no separator; "/b" would be an absolute path.
    EXPECT_EQ(AppPaths::Combine(QString(), QStringLiteral("b")), QStringLiteral("b"));
}

TEST(AppPaths, CreatePrivateDirectoryMakesOwnerOnlyFoldersAndLeavesParents)
{
    QTemporaryDir dir;
    // The parent starts as 0750, which differs from the 0700 given to new folders, so any change
    // to it would show.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                              | QFileDevice::ExeGroup);
    // Neither a nor b exists, so both levels are created and both must be 0700, not just the last
    // one.
    const QString nested = dir.filePath(QStringLiteral("a/b"));
    AppPaths::CreatePrivateDirectory(nested);
    EXPECT_EQ(StorageTest::ModeOf(dir.path()), 0750);
    EXPECT_EQ(StorageTest::ModeOf(dir.filePath(QStringLiteral("a"))), 0700);
    EXPECT_EQ(StorageTest::ModeOf(nested), 0700);
    AppPaths::CreatePrivateDirectory(nested); // already there: fine

    // A plain file in the folder's place must raise an error and not pass as "already there".
    QFile file(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(AppPaths::CreatePrivateDirectory(file.fileName()), IoError);
}

} // namespace
