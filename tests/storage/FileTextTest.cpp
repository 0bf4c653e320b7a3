#include "storage/FileText.h"
#include "storage/IoError.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes whose every position differs from its neighbours', so a chunk read
// twice, skipped or cut short shows.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xff);
    return bytes;
}

struct SizeCase
{
    const char* name;
    qsizetype size;
};

class ReadAllBytesSizes : public ::testing::TestWithParam<SizeCase>
{};

TEST_P(ReadAllBytesSizes, GivesBackExactlyTheFileContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("data.json"));
    const QByteArray expected = patterned(GetParam().size);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(expected), expected.size());
    file.close();

    const QByteArray read = FileText::ReadAllBytes(path);
    EXPECT_EQ(read.size(), expected.size());
    EXPECT_TRUE(read == expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAllBytesSizes,
                         ::testing::Values(SizeCase{"empty", 0}, SizeCase{"oneByte", 1}, SizeCase{"exactlyOneReadChunk", 65536},
                                           // Past several huge pages and not a multiple of any page size.
                                           SizeCase{"severalMegabytes", 5 * 1024 * 1024 + 12345},
                                           // Read on several threads, each a stretch of whole huge pages.
                                           SizeCase{"readInStretches", 9 * 1024 * 1024 + 4097}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that tells no size (as the kernel's own files do) is still read whole.
TEST(FileTextTest, ReadsAFileThatTellsNoSize)
{
    const QString path = QStringLiteral("/proc/self/cmdline");
    const QByteArray read = FileText::ReadAllBytes(path);
    EXPECT_FALSE(read.isEmpty());
    EXPECT_TRUE(read.endsWith('\0'));
}

TEST(FileTextTest, AMissingFileIsAnIoError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_THROW(FileText::ReadAllBytes(dir.filePath(QStringLiteral("absent.json"))), IoError);
}

// The file against bytes held in memory, for a file compared in order and one
// compared on several threads: any difference anywhere, or in length, shows.
TEST(FileTextTest, HoldsExactlyOnlyTheSameBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("servers.json"));
    for (const qsizetype size : {qsizetype(65536 + 17), qsizetype(9 * 1024 * 1024 + 4097)}) {
        const QByteArray held = patterned(size);
        const auto flipped = [&held](qsizetype at) {
            QByteArray bytes = held;
            bytes[at] = char(bytes[at] ^ 0x55);
            return bytes;
        };
        const struct
        {
            const char* name;
            std::function<QByteArray()> onDisk;
            bool holds;
        } cases[] = {
            {"same", [&] { return held; }, true},
            {"first byte", [&] { return flipped(0); }, false},
            {"a byte three quarters in", [&] { return flipped(size * 3 / 4); }, false},
            {"last byte", [&] { return flipped(size - 1); }, false},
            {"one byte more", [&] { return held + 'x'; }, false},
            {"one byte less", [&] { return held.first(size - 1); }, false},
        };
        for (const auto& c : cases) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            const QByteArray bytes = c.onDisk();
            ASSERT_EQ(file.write(bytes), bytes.size());
            file.close();
            EXPECT_EQ(FileText::HoldsExactly(path, held), c.holds) << c.name << " of " << size;
        }
    }
    EXPECT_FALSE(FileText::HoldsExactly(dir.filePath(QStringLiteral("absent.json")), QByteArray()));
    EXPECT_FALSE(FileText::HoldsExactly(dir.path(), QByteArray()));
}

// What may stand where a stored file is expected, and how a bounded read takes
// it: only regular files are read, at once, and only up to the bound.
struct PlaceCase
{
    const char* name;
    // Puts something at path (in dir) and says what a read with a bound of
    // 100 bytes gives: the bytes, or nothing for a refusal.
    std::function<std::optional<QByteArray>(const QTemporaryDir& dir, const QString& path)> make;
};

void PrintTo(const PlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

void writePlaced(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

const PlaceCase placeCases[] = {
    {"regularFile",
     [](const QTemporaryDir&, const QString& path) -> std::optional<QByteArray> {
         writePlaced(path, "[1]");
         return QByteArray("[1]");
     }},
    {"exactlyTheBound",
     [](const QTemporaryDir&, const QString& path) -> std::optional<QByteArray> {
         writePlaced(path, QByteArray(100, 'a'));
         return QByteArray(100, 'a');
     }},
    {"oneByteAboveTheBound",
     [](const QTemporaryDir&, const QString& path) -> std::optional<QByteArray> {
         writePlaced(path, QByteArray(101, 'a'));
         return std::nullopt;
     }},
    // Links are followed to what they lead to.
    {"linkToARegularFileElsewhere",
     [](const QTemporaryDir&, const QString& path) -> std::optional<QByteArray> {
         static QTemporaryDir elsewhere;
         const QString target = elsewhere.filePath(QStringLiteral("target.json"));
         writePlaced(target, "{}");
         EXPECT_TRUE(QFile::link(target, path));
         return QByteArray("{}");
     }},
    {"fifoWithoutWriter",
     [](const QTemporaryDir&, const QString& path) -> std::optional<QByteArray> {
         EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         return std::nullopt;
     }},
    {"linkToDevZero",
     [](const QTemporaryDir&, const QString& path) -> std::optional<QByteArray> {
         EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
         return std::nullopt;
     }},
    {"folder",
     [](const QTemporaryDir&, const QString& path) -> std::optional<QByteArray> {
         EXPECT_TRUE(QDir().mkpath(path));
         return std::nullopt;
     }},
    // Tells no size, and holds more than the bound: the read itself stops.
    {"kernelFileAboveTheBound",
     [](const QTemporaryDir&, const QString& path) -> std::optional<QByteArray> {
         EXPECT_TRUE(QFile::link(QStringLiteral("/proc/self/maps"), path));
         return std::nullopt;
     }},
};

class ReadAllBytesPlaces : public ::testing::TestWithParam<PlaceCase>
{};

TEST_P(ReadAllBytesPlaces, ReadsOnlyRegularFilesWithinTheBoundAndNeverWaits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("stored.json"));
    const std::optional<QByteArray> expected = GetParam().make(dir, path);

    // On a pool thread, so that a read that waits fails the test instead of hanging it.
    QFuture<std::optional<QByteArray>> read = QtConcurrent::run([path]() -> std::optional<QByteArray> {
        try {
            return FileText::ReadAllBytes(path, 100);
        } catch (const IoError&) {
            return std::nullopt;
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!read.isFinished() && std::chrono::steady_clock::now() < until)
        QThread::msleep(10);
    if (!read.isFinished()) {
        // A writer releases a read blocked on a FIFO, so the thread can end.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        read.waitForFinished();
        FAIL() << "the read waited on the file";
    }
    const std::optional<QByteArray> got = read.result();
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (expected) {
        EXPECT_EQ(*got, *expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAllBytesPlaces, ::testing::ValuesIn(placeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileTextTest, HoldsExactlyNeverWaitsOnAFifo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("servers.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QFuture<bool> held = QtConcurrent::run([path] { return FileText::HoldsExactly(path, QByteArray()); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!held.isFinished() && std::chrono::steady_clock::now() < until)
        QThread::msleep(10);
    if (!held.isFinished()) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        held.waitForFinished();
        FAIL() << "the comparison waited on the FIFO";
    }
    EXPECT_FALSE(held.result());
}

} // namespace
