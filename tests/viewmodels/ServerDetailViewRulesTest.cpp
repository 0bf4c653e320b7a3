/*
 * Checks the static rules behind the server detail view: the margin of the AI section, the light
 * for a brush role, when a link may be copied and which link tags open. The rules take plain
 * values, so no view is built, and the two table tests print the failing input.
 */
#include "viewmodels/views/ServerDetailViewRules.h"

#include <gtest/gtest.h>

using DetailRules = ServerDetailViewRules;

TEST(ServerDetailViewRulesTest, AiSectionMovesDownWhenTheGroupRowIsCollapsed)
{
    EXPECT_EQ(DetailRules::AiSectionMargin(Visibility::Collapsed), (DetailRules::Margins{0, 16, 0, 0}));
    EXPECT_EQ(DetailRules::AiSectionMargin(Visibility::Visible), (DetailRules::Margins{0, 0, 0, 0}));
}

TEST(ServerDetailViewRulesTest, LightLevelsByBrushRole)
{
    // Role names match exactly, case included: "stateerrorbrush" misses "StateErrorBrush" and
    // falls to Neutral, as the empty role does.
    const struct
    {
        const char* role;
        DetailRules::LightLevel level;
    } cases[] = {
        {"StateSuccessBrush", DetailRules::LightLevel::Success}, {"StateErrorBrush", DetailRules::LightLevel::Error},
        {"StateNeutralBrush", DetailRules::LightLevel::Neutral}, {"", DetailRules::LightLevel::Neutral},
        {"stateerrorbrush", DetailRules::LightLevel::Neutral},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetailRules::lightLevel(QString::fromUtf8(c.role)), c.level) << c.role;
    // Colours are compared with each other, not with fixed values, so the palette may change while
    // Success stays distinct from Error and Neutral for both values of dark.
    for (bool dark : {false, true}) {
        EXPECT_NE(DetailRules::lightColor(DetailRules::LightLevel::Success, dark),
                  DetailRules::lightColor(DetailRules::LightLevel::Error, dark));
        EXPECT_NE(DetailRules::lightColor(DetailRules::LightLevel::Neutral, dark),
                  DetailRules::lightColor(DetailRules::LightLevel::Success, dark));
    }
}

TEST(ServerDetailViewRulesTest, CopyNeedsANonBlankLink)
{
    EXPECT_FALSE(DetailRules::canCopy(QString()));
    EXPECT_FALSE(DetailRules::canCopy(QStringLiteral(" \t")));
    EXPECT_TRUE(DetailRules::canCopy(QStringLiteral("vless://id@host:443")));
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
        EXPECT_EQ(DetailRules::aiLinkTarget(QString::fromUtf8(c.tag)).has_value(), c.opens) << c.tag;
}
