#include "fakes/FakePrivilege.h"
#include "storage/AppPaths.h"
#include "system/CrashLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class CrashLogSafetyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        data = root.filePath(QStringLiteral("Pelagon"));
        AppPaths::SetDataDirectoryForTesting(data);
        ASSERT_TRUE(QDir().mkpath(data));
    }
    void TearDown() override
    {
        CrashLog::Install(nullptr);
        AppPaths::SetDataDirectoryForTesting(QString());
    }

    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir root;
    QString data;
};

} // namespace

TEST_F(CrashLogSafetyTest, APlantedSymlinkIsNeverFollowed)
{
    const QString victim = root.filePath(QStringLiteral("victim"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("victim's own content\n");
    }
    ASSERT_TRUE(QFile::link(victim, AppPaths::LifecycleLogFile()));
    CrashLog::Append(QStringLiteral("through the link?"));
    CrashLog::Exit(QStringLiteral("closed"));
    EXPECT_EQ(Read(victim), QByteArray("victim's own content\n"));
    EXPECT_TRUE(QFileInfo(AppPaths::LifecycleLogFile()).isSymLink());

    // A dangling link where the log will be created: nothing is created at its target.
    QFile::remove(AppPaths::LifecycleLogFile());
    const QString nowhere = root.filePath(QStringLiteral("created-through-link"));
    ASSERT_TRUE(QFile::link(nowhere, AppPaths::LifecycleLogFile()));
    CrashLog::Append(QStringLiteral("through the dangling link?"));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

TEST_F(CrashLogSafetyTest, ALogWrittenAsRootStaysTheFolderOwners)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give files to another user";
    constexpr uid_t other = 65534;
    ASSERT_EQ(::chown(QFile::encodeName(data).constData(), other, other), 0);
    auto owner = [](const QString& path) {
        struct stat st
        {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        return st.st_uid;
    };

    CrashLog::Append(QStringLiteral("elevated run"));
    EXPECT_EQ(owner(AppPaths::LifecycleLogFile()), other);

    // A log root took over in an earlier run is given back, and a rotated one too.
    ASSERT_EQ(::chown(QFile::encodeName(AppPaths::LifecycleLogFile()).constData(), 0, 0), 0);
    CrashLog::Append(QStringLiteral("again"));
    EXPECT_EQ(owner(AppPaths::LifecycleLogFile()), other);
    {
        QFile f(AppPaths::LifecycleLogFile());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(CrashLog::RotateAboveBytes, 'x'));
    }
    CrashLog::Append(QStringLiteral("after rotation"));
    EXPECT_EQ(owner(AppPaths::LifecycleOldLogFile()), other);
    EXPECT_EQ(owner(AppPaths::LifecycleLogFile()), other);
    struct stat st
    {};
    ::stat(QFile::encodeName(AppPaths::LifecycleLogFile()).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CrashLogSafetyTest, TheStartLineAsksTheInstalledElevationCheck)
{
    auto privilege = std::make_shared<FakePrivilege>();
    privilege->Elevated = true;
    CrashLog::Install(std::make_shared<CrashLog>(privilege));
    CrashLog::Start();
    EXPECT_TRUE(Read(AppPaths::LifecycleLogFile()).contains(" admin=True args=["));
    EXPECT_EQ(CrashLog::IsAdministrator(), true);

    CrashLog::Install(nullptr); // none installed: no check, the value is left out
    EXPECT_EQ(CrashLog::IsAdministrator(), std::nullopt);
}
