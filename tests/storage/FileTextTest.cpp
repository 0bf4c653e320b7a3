#include "storage/FileText.h"
#include "storage/IoError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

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

} // namespace
