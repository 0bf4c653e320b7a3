/*
 * Runs ConfigProfileStore against real files in the test's data folder. The store has two slots,
 * chosen by a bool: true for tun.json, false for proxy.json. The tests follow a profile from
 * writing to plain reading, then loading by the settings' switches, and copying both ways between
 * the data folder and a preset folder. A plain read of a missing file gives no value, while
 * loading an enabled profile whose file is missing throws. The fixture clears the data folder
 * around each test, as the files are shared state.
 */
#include "storage/ConfigProfileStore.h"
#include "models/AppSettings.h"
#include "storage/AppPaths.h"
#include "storage/IoError.h"

#include "StorageTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace StorageTest;

namespace {

class ConfigProfileStoreTest : public ::testing::Test
{
protected:
    // Clears what an earlier test in the same data folder may have left; several tests depend on a
    // slot being absent.
    void SetUp() override { QDir(AppPaths::DataDirectory()).removeRecursively(); }
    void TearDown() override
    {
        // The opener is static and outlives the test, and the one set in the last test captures a
        // local variable by reference, so it must not stay installed.
        ConfigProfileStore::SetFolderOpener({});
        QDir(AppPaths::DataDirectory()).removeRecursively();
    }
    ConfigProfileStore store;
};

TEST_F(ConfigProfileStoreTest, ReadOfMissingSlotIsNull)
{
    EXPECT_EQ(Await(store.ReadAsync(true)), std::nullopt);
    EXPECT_EQ(Await(store.ReadAsync(false)), std::nullopt);
}

TEST_F(ConfigProfileStoreTest, WriteKeepsTextByteForByteInPrivateFolder)
{
    // CRLF line ends, non-ASCII letters and the signs <, & and > would each reveal it if the text
    // were parsed and written anew instead of stored as it is.
    const QString text
        = QString::fromUtf8("{\r\n  \"log\": {\r\n    \"loglevel\": \"warning\"\r\n  },\r\n  \"remarks\": \"东京 <&>\"\r\n}");
    Await(store.WriteAsync(true, text));
    EXPECT_EQ(ReadBytes(AppPaths::TunProfileFile()), text.toUtf8());
    // Writing one slot must not create the other's file.
    EXPECT_FALSE(QFileInfo::exists(AppPaths::ProxyProfileFile()));
    EXPECT_EQ(Await(store.ReadAsync(true)), text);

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(AppPaths::ProfilesDirectory()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(AppPaths::TunProfileFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigProfileStoreTest, ReadSkipsByteOrderMark)
{
    // The three bytes EF BB BF stand before the braces; if they were kept, the text would begin
    // with an extra character that a JSON parser may refuse.
    WriteBytes(AppPaths::ProxyProfileFile(), QByteArray("\xEF\xBB\xBF{}"));
    EXPECT_EQ(Await(store.ReadAsync(false)), QStringLiteral("{}"));
}

TEST_F(ConfigProfileStoreTest, LoadActiveFollowsTheModeSwitch)
{
    AppSettings settings;
    Await(store.WriteAsync(false, QStringLiteral("proxy")));
    Await(store.WriteAsync(true, QStringLiteral("tun")));
    // Both switches are off in fresh settings, so no value here means "not in use", whether or not
    // a file exists.
    EXPECT_EQ(Await(store.LoadActiveAsync(settings, false)), std::nullopt) << "switch off, file present";
    EXPECT_EQ(Await(store.LoadActiveAsync(settings, true)), std::nullopt);
    settings.UseProxyConfigProfile = true;
    EXPECT_EQ(Await(store.LoadActiveAsync(settings, false)), QStringLiteral("proxy"));
    // Each switch governs its own slot only: the proxy one is on, and TUN still gives nothing.
    EXPECT_EQ(Await(store.LoadActiveAsync(settings, true)), std::nullopt);
    settings.UseTunConfigProfile = true;
    EXPECT_EQ(Await(store.LoadActiveAsync(settings, true)), QStringLiteral("tun"));
}

TEST_F(ConfigProfileStoreTest, LoadActiveOfMissingFileFailsWithLookupKeyAndPath)
{
    AppSettings settings;
    // The switch is on but nothing was written. This has to be an error, since an empty result
    // already means that the switch is off.
    settings.UseTunConfigProfile = true;
    try {
        Await(store.LoadActiveAsync(settings, true));
        FAIL() << "expected a missing-file error";
    } catch (const IoError& e) {
        EXPECT_EQ(e.kind(), IoError::Kind::FileNotFound);
        EXPECT_EQ(e.resourceKey(), QStringLiteral("Error_ConfigProfileMissingMsg"));
        // The path travels as an argument beside the message key, so the text shown can name the
        // missing file.
        EXPECT_EQ(e.resourceArgs(), QStringList{AppPaths::TunProfileFile()});
    }
}

TEST_F(ConfigProfileStoreTest, CopyToMirrorsTheDataFolder)
{
    QTemporaryDir preset;
    const QString folder = preset.filePath(QStringLiteral("profiles"));
    WriteBytes(folder + QStringLiteral("/tun.json"), "old tun");
    WriteBytes(folder + QStringLiteral("/proxy.json"), "old proxy");
    Await(store.WriteAsync(false, QStringLiteral("new proxy")));

    // Only the proxy profile is copied, which gives 1; deleting the preset's tun.json is not
    // counted.
    EXPECT_EQ(Await(ConfigProfileStore::CopyToAsync(folder)), 1);
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("/proxy.json")), QByteArray("new proxy"));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/tun.json"))) << "a profile the data folder lacks is deleted";
}

TEST_F(ConfigProfileStoreTest, CopyFromWithoutOverwriteFillsOnlyMissing)
{
    QTemporaryDir preset;
    WriteBytes(preset.filePath(QStringLiteral("tun.json")), "preset tun");
    WriteBytes(preset.filePath(QStringLiteral("proxy.json")), "preset proxy");
    Await(store.WriteAsync(false, QStringLiteral("mine")));

    // proxy.json exists and stays "mine"; tun.json is missing and gets filled in, so the count is
    // 1. With overwriting on, both are copied and the count is 2.
    EXPECT_EQ(Await(ConfigProfileStore::CopyFromAsync(preset.path(), false)), 1);
    EXPECT_EQ(ReadBytes(AppPaths::ProxyProfileFile()), QByteArray("mine"));
    EXPECT_EQ(ReadBytes(AppPaths::TunProfileFile()), QByteArray("preset tun"));

    EXPECT_EQ(Await(ConfigProfileStore::CopyFromAsync(preset.path(), true)), 2);
    EXPECT_EQ(ReadBytes(AppPaths::ProxyProfileFile()), QByteArray("preset proxy"));
    // A source folder that does not exist copies nothing and gives 0 without an error.
    EXPECT_EQ(Await(ConfigProfileStore::CopyFromAsync(preset.filePath(QStringLiteral("nowhere")), true)), 0);
}

TEST_F(ConfigProfileStoreTest, HasProfilesIn)
{
    QTemporaryDir dir;
    // A missing folder and an empty one both answer false; a single profile file is enough for
    // true.
    EXPECT_FALSE(ConfigProfileStore::HasProfilesIn(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(ConfigProfileStore::HasProfilesIn(dir.path()));
    WriteBytes(dir.filePath(QStringLiteral("tun.json")), "{}");
    EXPECT_TRUE(ConfigProfileStore::HasProfilesIn(dir.path()));
}

TEST_F(ConfigProfileStoreTest, OpenFolderCreatesFolderAndIgnoresOpenerFailure)
{
    // SetUp has removed the data folder, so this call is what creates the profiles folder.
    ConfigProfileStore::OpenFolder(); // no opener installed: nothing is thrown
    EXPECT_TRUE(QFileInfo(AppPaths::ProfilesDirectory()).isDir());

    QString opened;
    ConfigProfileStore::SetFolderOpener([&](const QString& folder) {
        opened = folder;
        // Reports that opening failed; OpenFolder must take this without throwing, having passed
        // on the right folder.
        return false;
    });
    ConfigProfileStore::OpenFolder();
    EXPECT_EQ(opened, AppPaths::ProfilesDirectory());
}

} // namespace
