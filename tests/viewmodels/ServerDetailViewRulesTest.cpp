#include "viewmodels/views/ServerDetailViewRules.h"

#include <gtest/gtest.h>

using R = ServerDetailViewRules;

TEST(ServerDetailViewRulesTest, AiSectionMovesDownWhenTheGroupRowIsCollapsed)
{
    EXPECT_EQ(R::AiSectionMargin(Visibility::Collapsed), (R::Margins{0, 16, 0, 0}));
    EXPECT_EQ(R::AiSectionMargin(Visibility::Visible), (R::Margins{0, 0, 0, 0}));
}

TEST(ServerDetailViewRulesTest, LightLevelsByBrushRole)
{
    const struct
    {
        const char* role;
        R::LightLevel level;
    } cases[] = {
        {"StateSuccessBrush", R::LightLevel::Success}, {"StateErrorBrush", R::LightLevel::Error},
        {"StateNeutralBrush", R::LightLevel::Neutral}, {"", R::LightLevel::Neutral},
        {"stateerrorbrush", R::LightLevel::Neutral},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::lightLevel(QString::fromUtf8(c.role)), c.level) << c.role;
    for (bool dark : {false, true}) {
        EXPECT_NE(R::lightColor(R::LightLevel::Success, dark), R::lightColor(R::LightLevel::Error, dark));
        EXPECT_NE(R::lightColor(R::LightLevel::Neutral, dark), R::lightColor(R::LightLevel::Success, dark));
    }
}

TEST(ServerDetailViewRulesTest, CopyNeedsANonBlankLink)
{
    EXPECT_FALSE(R::canCopy(QString()));
    EXPECT_FALSE(R::canCopy(QStringLiteral(" \t")));
    EXPECT_TRUE(R::canCopy(QStringLiteral("vless://id@host:443")));
}

TEST(ServerDetailViewRulesTest, LinksOpenOnlyAbsoluteWebAddresses)
{
    const struct
    {
        const char* tag;
        bool opens;
    } cases[] = {
        {"https://chatgpt.com/", true},
        {"https://claude.ai/", true},
        {"http://gemini.google.com/app", true},
        {"", false},
        {"   ", false},
        {"chatgpt.com", false},
        {"/etc/passwd", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::aiLinkTarget(QString::fromUtf8(c.tag)).has_value(), c.opens) << c.tag;
}
