/*
 * Checks how version text is parsed, padded and compared, and how a version is read out of an ELF
 * program file without running it. The parsing tests work on literal strings. The file tests
 * mostly build their input in a temporary folder: they copy a small system program with a version
 * section added, then truncate the copy or overwrite header bytes. One test replaces the
 * process-wide current version and has to put it back.
 */
#include "system/AppVersion.h"
#include "fakes/UpdateTestSupport.h"
#include "system/AppVersionElf.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Only digits and single dots are accepted, in two to four parts, and each part has to fit a
// signed 32-bit integer: 2147483647 parses, 2147483648 does not.
TEST(AppVersionTest, ParsesTwoToFourPlainComponents)
{
    struct Case
    {
        const char* text;
        const char* parsed; // null: does not parse
    };
    const Case cases[] = {
        {"2.1", "2.1"},
        {"2.1.0", "2.1.0"},
        {"2.1.0.0", "2.1.0.0"},
        {"0.0.0.7", "0.0.0.7"},
        {"2", nullptr},
        {"2.1.0.0.0", nullptr},
        {"2.1.0-beta", nullptr},
        {"v2.1", nullptr},
        {"2..1", nullptr},
        {"2.1.", nullptr},
        {" 2.1", nullptr},
        {"+2.1", nullptr},
        {"2.-1", nullptr},
        {"2147483647.0", "2147483647.0"},
        {"2147483648.0", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto v = AppVersion::TryParse(QString::fromLatin1(c.text));
        if (c.parsed) {
            ASSERT_TRUE(v.has_value()) << c.text;
            EXPECT_EQ(v->toString(), QString::fromLatin1(c.parsed)) << c.text;
        } else {
            EXPECT_FALSE(v.has_value()) << c.text;
        }
    }
}

TEST(AppVersionTest, ComparesAfterNormalising)
{
    // The result is dereferenced unchecked, so the text passed in has to parse.
    const auto v = [](const char* t) { return *AppVersion::TryParse(QString::fromLatin1(t)); };
    EXPECT_EQ(AppVersion::CompareNormalized(v("2.1"), v("2.1.0.0")), 0);
    EXPECT_EQ(AppVersion::CompareNormalized(v("2.0"), v("2.0.0.0")), 0);
    EXPECT_EQ(AppVersion::CompareNormalized(v("2.1.0.1"), v("2.1")), 1);
    EXPECT_EQ(AppVersion::CompareNormalized(v("2.0.9"), v("2.1")), -1);
    // Parts compare as numbers: as text, "10.0" would sort before "9.99".
    EXPECT_EQ(AppVersion::CompareNormalized(v("10.0"), v("9.99")), 1);
    EXPECT_EQ(AppVersion::ToFourPartString(v("2.1")), QStringLiteral("2.1.0.0"));
}

TEST(AppVersionTest, DevelopmentBuildIgnoresTheRevision)
{
    AppVersion::SetCurrentForTesting(QVersionNumber({0, 0, 0, 9}));
    EXPECT_TRUE(AppVersion::IsDevBuild());
    AppVersion::SetCurrentForTesting(QVersionNumber({0, 0, 1, 0}));
    EXPECT_FALSE(AppVersion::IsDevBuild());
    // Passing nullopt drops the override, so the checks below see the fallback and later tests do
    // not inherit 0.0.1.0.
    AppVersion::SetCurrentForTesting(std::nullopt);
    // This test program carries no version section.
    EXPECT_EQ(AppVersion::Current(), QVersionNumber({0, 0, 0, 0}));
    EXPECT_TRUE(AppVersion::IsDevBuild());
}

TEST(AppVersionTest, ReadsTheVersionOfTheBuiltProgramWithoutRunningIt)
{
    const QString gui = QStringLiteral(PELAGON_BUILD_DIR "/bin/Pelagon-dev");
    // The program has to be built before this test runs; its absence is reported here, not as an
    // unreadable version.
    ASSERT_TRUE(QFile::exists(gui));
    const NullableString version = AppVersion::ReadFileVersion(gui);
    ASSERT_TRUE(version.has_value());
    const auto parsed = AppVersion::TryParse(*version);
    ASSERT_TRUE(parsed.has_value()) << version->toStdString();
    EXPECT_EQ(parsed->segmentCount(), 4);
}

TEST(AppVersionTest, ReadsAnAddedSectionAndRefusesWhatIsNoElfOrHasNoSection)
{
    QTemporaryDir dir;
    const QString tiny = dir.filePath(QStringLiteral("tiny"));
    ASSERT_TRUE(UpdateTest::CopyWithVersion(QStringLiteral("/bin/true"), tiny, "3.4.5.6"));
    EXPECT_EQ(AppVersion::ReadFileVersion(tiny), NullableString(QStringLiteral("3.4.5.6")));

    // A program without the section, a text file, a missing file, a folder.
    EXPECT_FALSE(AppVersion::ReadFileVersion(QStringLiteral("/bin/true")).has_value());
    const QString text = dir.filePath(QStringLiteral("text"));
    ASSERT_TRUE(UpdateTest::WriteFile(text, "#!/bin/sh\necho hi\n"));
    EXPECT_FALSE(AppVersion::ReadFileVersion(text).has_value());
    EXPECT_FALSE(AppVersion::ReadFileVersion(dir.filePath(QStringLiteral("missing"))).has_value());
    EXPECT_FALSE(AppVersion::ReadFileVersion(dir.path()).has_value());
}

TEST(AppVersionTest, DamagedElfFilesAreRefusedNotRead)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good"));
    ASSERT_TRUE(UpdateTest::CopyWithVersion(QStringLiteral("/bin/true"), good, "3.4.5.6"));
    const QByteArray bytes = UpdateTest::ReadFile(good);
    // The edits below reach offset 0x3F, the last byte of the 64-byte ELF64 header.
    ASSERT_GT(bytes.size(), 64);

    // Truncated anywhere: before the section headers, inside them, after the header only.
    for (const qsizetype keep : {qsizetype(16), qsizetype(63), bytes.size() / 2, bytes.size() - 10}) {
        const QString cut = dir.filePath(QStringLiteral("cut"));
        ASSERT_TRUE(UpdateTest::WriteFile(cut, bytes.left(keep)));
        EXPECT_FALSE(AppVersion::ReadFileVersion(cut).has_value()) << keep;
    }
    // Section-header offset and name-table index pointing far outside the file.
    QByteArray wild = bytes;
    // These eight bytes are the ELF64 section header offset. With every bit set, adding a table
    // size to it wraps around in 64 bits, so a bounds check cannot rely on that sum.
    for (int i = 0; i < 8; ++i)
        wild[0x28 + i] = char(0xff);
    ASSERT_TRUE(UpdateTest::WriteFile(dir.filePath(QStringLiteral("wild")), wild));
    EXPECT_FALSE(AppVersion::ReadFileVersion(dir.filePath(QStringLiteral("wild"))).has_value());
    QByteArray badIndex = bytes;
    // The two bytes at 0x3E are the index of the section name table, 0xFFFE in a little-endian
    // file. 0xFFFF is avoided because ELF reserves it to mean that the index is stored elsewhere.
    badIndex[0x3E] = char(0xfe);
    badIndex[0x3F] = char(0xff);
    ASSERT_TRUE(UpdateTest::WriteFile(dir.filePath(QStringLiteral("index")), badIndex));
    EXPECT_FALSE(AppVersion::ReadFileVersion(dir.filePath(QStringLiteral("index"))).has_value());
}

} // namespace
