/*
 * Checks that the lifecycle log holds up when something else already sits at its path or when it
 * is written as root. Each test prepares the path first, with a symlink, a FIFO or a file of
 * another owner, then calls the static CrashLog functions and inspects what is on disk. The data
 * folder and the installed CrashLog are process-wide, so the fixture sets the one and clears both
 * after each test.
 */
#include "fakes/FakePrivilege.h"
#include "storage/AppPaths.h"
#include "system/CrashLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CrashLogSafetyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // A subfolder, so that tests can place files under root but outside the log's folder.
        data = root.filePath(QStringLiteral("Pelagon"));
        AppPaths::SetDataDirectoryForTesting(data);
        // Created up front because tests plant things at the log's path before the first append.
        ASSERT_TRUE(QDir().mkpath(data));
    }
    void TearDown() override
    {
        CrashLog::Install(nullptr);
        AppPaths::SetDataDirectoryForTesting(QString());
    }

    // A file that cannot be opened reads as empty, the same as an empty one.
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
    // The link is still there: the line is dropped, and the link is not replaced by a new log.
    EXPECT_TRUE(QFileInfo(AppPaths::LifecycleLogFile()).isSymLink());

    // A dangling link where the log will be created: nothing is created at its target.
    QFile::remove(AppPaths::LifecycleLogFile());
    const QString nowhere = root.filePath(QStringLiteral("created-through-link"));
    ASSERT_TRUE(QFile::link(nowhere, AppPaths::LifecycleLogFile()));
    CrashLog::Append(QStringLiteral("through the dangling link?"));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

// Every exit path appends a line: a FIFO in the log's place must neither hold
// the append until someone reads it nor hand the line to whoever does.
TEST_F(CrashLogSafetyTest, APlantedFifoNeitherHoldsTheAppendNorGetsTheLine)
{
    const QByteArray fifo = QFile::encodeName(AppPaths::LifecycleLogFile());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // The two rounds need different defences. Without a reader, a non-blocking open for writing
    // fails on its own; with one it succeeds, so the file type has to be noticed.
    for (const bool someoneReads : {false, true}) {
        // O_NONBLOCK lets this open return at once although no writer exists yet.
        const int reader = someoneReads ? ::open(fifo.constData(), O_RDONLY | O_NONBLOCK) : -1;
        // Runs on another thread so that a stuck append fails the test after ten seconds instead
        // of hanging it.
        QFuture<void> append = QtConcurrent::run([] { CrashLog::Append(QStringLiteral("into the FIFO?")); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!append.isFinished() && std::chrono::steady_clock::now() < until)
            QThread::msleep(10);
        if (!append.isFinished()) {
            // A reader releases the writer's open, so the thread can end.
            const int release = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
            // The releasing reader stays open until the append has ended, and no thread is left
            // running when the test returns.
            append.waitForFinished();
            ::close(release);
            FAIL() << "the append waited on the FIFO";
        }
        if (reader >= 0) {
            char got[256];
            // Zero means no writer has the FIFO open and -1 that nothing could be read; only a
            // positive count is a leaked line.
            EXPECT_LE(::read(reader, got, sizeof got), 0) << "the line went to the FIFO's reader";
            ::close(reader);
        }
    }
}

TEST_F(CrashLogSafetyTest, ALogWrittenAsRootStaysTheFolderOwners)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give files to another user";
    constexpr uid_t other = 65534;
    ASSERT_EQ(::chown(QFile::encodeName(data).constData(), other, other), 0);
    // If lstat fails, the zeroed struct reports owner 0, which never equals other, so a missing
    // file fails the check.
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
        // The log already holds two lines, so adding this many bytes takes it over the limit and
        // the next append rotates.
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

// The elevation value comes from the privilege object given to the installed CrashLog, not from
// the user running the test.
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
