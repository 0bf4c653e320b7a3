#include "util/SharedTextBlock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The sharing form leans on the layout of Qt's string arrays: it is on for the
// Qt this project is built with on its platform and nowhere else. A new Qt turns
// it off (and fails here) until the form has been checked against that Qt.
TEST(SharedTextBlockTest, SharingFormIsOnForTheCheckedQt)
{
    EXPECT_EQ(QT_VERSION_MAJOR, 6);
    EXPECT_EQ(QT_VERSION_MINOR, 4);
    EXPECT_EQ(SharedTextBlock::DefaultForm, SharedTextBlock::Form::Sharing);
}

QString write(SharedTextBlock& block, const char* latin1)
{
    const qsizetype n = qsizetype(std::strlen(latin1));
    char16_t* w = block.next();
    for (qsizetype i = 0; i < n; ++i)
        w[i] = char16_t(static_cast<unsigned char>(latin1[i]));
    return block.cut(n);
}

class SharedTextBlockForms : public testing::TestWithParam<SharedTextBlock::Form>
{};

// Strings cut from a block are ordinary strings in both forms: they keep their
// text after the block moves on or is let go, a change to a copy leaves the
// others alone, and sharing and dropping them hands references back and forth
// without losing any (ASan and LSan in the suite see a block freed early or never).
TEST_P(SharedTextBlockForms, CutStringsAreOrdinaryStrings)
{
    QString kept;
    QString changed;
    {
        SharedTextBlock block(GetParam());
        block.renew(64, false);
        const QString a = write(block, "alpha");
        const QString empty = write(block, "");
        const QString b = write(block, "beta");
        EXPECT_EQ(a, QStringLiteral("alpha"));
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_FALSE(empty.isNull());
        EXPECT_EQ(b, QStringLiteral("beta"));
        EXPECT_EQ(a.constData()[a.size()], QChar(0)); // terminated, as QString promises

        kept = block.share(a);
        changed = block.share(b);
        changed[0] = QLatin1Char('B');
        EXPECT_EQ(b, QStringLiteral("beta"));

        QString dropped = block.share(a);
        block.drop(dropped);
        EXPECT_TRUE(dropped.isNull());

        // A new block while strings of the old one live on.
        block.renew(8, false);
        EXPECT_EQ(write(block, "gamma"), QStringLiteral("gamma"));
    }
    EXPECT_EQ(kept, QStringLiteral("alpha"));
    EXPECT_EQ(changed, QStringLiteral("Beta"));
}

// Many more strings than references taken ahead: the block counts the rest
// one by one and still frees itself with its last string.
TEST_P(SharedTextBlockForms, MoreStringsThanTheBlockExpected)
{
    std::vector<QString> strings;
    SharedTextBlock block(GetParam());
    block.renew(4096, false);
    while (block.room() > 2)
        strings.push_back(write(block, "x"));
    block.release();
    ASSERT_FALSE(strings.empty());
    for (const QString& s : strings)
        EXPECT_EQ(s, QStringLiteral("x"));
}

INSTANTIATE_TEST_SUITE_P(BothForms, SharedTextBlockForms, testing::Values(SharedTextBlock::Form::Sharing, SharedTextBlock::Form::Copying),
                         [](const testing::TestParamInfo<SharedTextBlock::Form>& info) {
                             return info.param == SharedTextBlock::Form::Sharing ? "Sharing" : "Copying";
                         });

// In the sharing form a cut string's characters are the block's own: no copy.
TEST(SharedTextBlockTest, SharingFormKeepsTheCharactersInTheBlock)
{
    SharedTextBlock block(SharedTextBlock::Form::Sharing);
    char16_t* const start = block.renew(64, false);
    const QString a = write(block, "alpha");
    EXPECT_EQ(static_cast<const void*>(a.constData()), static_cast<const void*>(start));
}

} // namespace
