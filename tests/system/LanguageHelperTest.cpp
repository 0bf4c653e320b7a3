/*
 * Checks the fixed list of interface languages and the mapping between language tags, list
 * positions and the global override. Position 0 stands for following the system and has no tag, so
 * unknown input falls back to it in both directions. Applying a tag normalizes it first and stores
 * an empty override when no listed language matches.
 */
#include "system/LanguageHelper.h"
#include "system/Loc.h"

#include <gtest/gtest.h>

TEST(LanguageHelperTest, OptionsInOrder)
{
    const QList<LanguageInfo>& options = LanguageHelper::Options();
    // The order matters beyond display: IndexOf and TagAt below use these positions, so moving an
    // entry changes what an index means.
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options[0], LanguageInfo(QStringLiteral("跟随系统"), QStringLiteral("Language_FollowSystem"), std::nullopt));
    EXPECT_EQ(options[1], LanguageInfo(QStringLiteral("简体中文"), std::nullopt, QStringLiteral("zh-CN")));
    EXPECT_EQ(options[2], LanguageInfo(QStringLiteral("English"), std::nullopt, QStringLiteral("en-US")));
}

TEST(LanguageHelperTest, NormalizeAndIndexOf)
{
    struct Case
    {
        NullableString tag;
        NullableString normalized;
        int index;
    };
    // Only letter case is forgiven. A bare language such as en, a leading space or an underscore
    // in place of the hyphen gives no tag and index 0.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0},
        {QString(), std::nullopt, 0},
        {QStringLiteral("zh-CN"), QStringLiteral("zh-CN"), 1},
        {QStringLiteral("ZH-cn"), QStringLiteral("zh-CN"), 1},
        {QStringLiteral("en-us"), QStringLiteral("en-US"), 2},
        {QStringLiteral("EN-US"), QStringLiteral("en-US"), 2},
        {QStringLiteral("fr-FR"), std::nullopt, 0},
        {QStringLiteral("en"), std::nullopt, 0},
        {QStringLiteral(" en-US"), std::nullopt, 0},
        {QStringLiteral("zh_CN"), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const QString label = c.tag.value_or(QStringLiteral("<null>"));
        EXPECT_EQ(LanguageHelper::Normalize(c.tag), c.normalized) << label.toStdString();
        EXPECT_EQ(LanguageHelper::IndexOf(c.tag), c.index) << label.toStdString();
    }
}

TEST(LanguageHelperTest, TagAt)
{
    // 3 is one past the last option and -1 lies before the first; both give no tag instead of
    // reading outside the list.
    const std::pair<int, NullableString> cases[] = {
        {0, std::nullopt}, {1, QStringLiteral("zh-CN")}, {2, QStringLiteral("en-US")}, {3, std::nullopt}, {-1, std::nullopt},
    };
    for (const auto& [index, tag] : cases)
        EXPECT_EQ(LanguageHelper::TagAt(index), tag) << index;
}

TEST(LanguageHelperTest, ApplyOverrideSetsTheNormalizedTagOrEmpty)
{
    // The override is global to the process, so it is saved here and put back at the end for the
    // tests that follow. The checks in the loop do not abort, so a mismatch still reaches the
    // restore.
    const QString saved = Loc::PrimaryLanguageOverride();
    const std::pair<NullableString, QString> cases[] = {
        {QStringLiteral("EN-US"), QStringLiteral("en-US")},
        {QStringLiteral("zh-cn"), QStringLiteral("zh-CN")},
        {std::nullopt, QString()},
        {QStringLiteral("de-DE"), QString()},
    };
    for (const auto& [tag, expected] : cases) {
        LanguageHelper::ApplyOverride(tag);
        EXPECT_EQ(Loc::PrimaryLanguageOverride(), expected) << tag.value_or(QStringLiteral("<null>")).toStdString();
    }
    Loc::SetPrimaryLanguageOverride(saved);
}
