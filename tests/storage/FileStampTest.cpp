#include "storage/FileStamp.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr qint64 Ms = 1'000'000;

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The file as it was: a write that comes later must not pass for none,
// whatever it keeps of the file's size, name and modification time.
TEST(FileStampTest, OnlyAFileNobodyWroteSinceAnOlderWriteIsUnchanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("servers.json"));
    const QByteArray original("[{\"Port\": 443}]");
    const struct
    {
        const char* name;
        std::function<void()> change;
        bool unchanged;
    } cases[] = {
        {"untouched", [] {}, true},
        {"rewritten in place, same size", [&] { writeFile(path, "[{\"Port\": 444}]"); }, false},
        {"written with the same bytes", [&] { writeFile(path, original); }, false},
        {"replaced by a renamed copy of the same bytes",
         [&] {
             const QString other = dir.filePath(QStringLiteral("other.json"));
             writeFile(other, original);
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
         },
         false},
        {"rewritten, modification time put back",
         [&] {
             struct stat st
             {};
             ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
             writeFile(path, "[{\"Port\": 444}]");
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
         },
         false},
        {"only read",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             file.readAll();
         },
         true},
    };
    for (const auto& c : cases) {
        writeFile(path, original);
        // Past the settling time given below, and many clock steps of the
        // file system's times.
        QThread::msleep(60);
        const qint64 began = FileStamp::NowNs();
        const std::optional<FileStamp> before = FileStamp::Of(path);
        ASSERT_TRUE(before.has_value()) << c.name;
        if (!before->OnTrustedFileSystem())
            GTEST_SKIP() << "the temporary folder's file system keeps no times the stamp trusts";
        c.change();
        const std::optional<FileStamp> now = FileStamp::Of(path);
        ASSERT_TRUE(now.has_value()) << c.name;
        EXPECT_EQ(FileStamp::Unchanged(*before, *now, began, 20 * Ms), c.unchanged) << c.name;
    }
}

// A write just before the read may share its change time with a write during
// it: such a file is never vouched for, however the stamps compare.
TEST(FileStampTest, AFileWrittenJustBeforeTheReadIsNotVouchedFor)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("servers.json"));
    writeFile(path, "[]");
    const qint64 began = FileStamp::NowNs();
    const std::optional<FileStamp> stamp = FileStamp::Of(path);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_FALSE(FileStamp::Unchanged(*stamp, *stamp, began));
    EXPECT_FALSE(FileStamp::Unchanged(*stamp, *stamp, began, 60'000 * Ms));
}

TEST(FileStampTest, NoStampOfWhatIsNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(FileStamp::Of(dir.filePath(QStringLiteral("absent.json"))).has_value());
    EXPECT_FALSE(FileStamp::Of(dir.path()).has_value());
}

} // namespace
