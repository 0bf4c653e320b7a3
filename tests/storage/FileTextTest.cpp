#include "storage/FileText.h"
#include "storage/IoError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
