/*
 * Checks the tray panel's display rules as plain functions from flags to values, called through
 * one alias with no panel or view model built. The tests share no state, so each stands alone and
 * can run in any order.
 */
#include "viewmodels/views/TrayPanelViewRules.h"

#include <gtest/gtest.h>

using R = TrayPanelViewRules;

TEST(TrayPanelViewRulesTest, GlyphShapesAndLooks)
{
    // Both outlines have four points: the triangle lists its tip (20, 12) twice so that it pairs
    // with the square's four corners. With the duplicate dropped, it would be three points against
    // four.
    EXPECT_EQ(R::glyphPoints(false), (QList<QPointF>{{6, 4.5}, {20, 12}, {20, 12}, {6, 19.5}}));
    EXPECT_EQ(R::glyphPoints(true), (QList<QPointF>{{5, 5}, {19, 5}, {19, 19}, {5, 19}}));
    const auto idle = R::glyphLook(false);
    EXPECT_FALSE(idle.strokeIsStopColor);
    EXPECT_FALSE(idle.fillOpaque);
    EXPECT_DOUBLE_EQ(idle.strokeThickness, 1.4);
    EXPECT_EQ(idle.tooltipKey, QStringLiteral("ControlPanel_Start"));
    const auto running = R::glyphLook(true);
    EXPECT_TRUE(running.strokeIsStopColor);
    EXPECT_TRUE(running.fillOpaque);
    EXPECT_DOUBLE_EQ(running.strokeThickness, 8.0);
    EXPECT_EQ(running.tooltipKey, QStringLiteral("ControlPanel_Stop"));
}

TEST(TrayPanelViewRulesTest, DisabledConnectDimsTheGlyphAndOnlyChangesMorph)
{
    EXPECT_DOUBLE_EQ(R::glyphOpacity(true), 1.0);
    EXPECT_DOUBLE_EQ(R::glyphOpacity(false), 0.4);
    // A morph is due just when the two states differ, so swapping the arguments gives the same
    // answer.
    EXPECT_TRUE(R::needsMorph(true, false));
    EXPECT_TRUE(R::needsMorph(false, true));
    EXPECT_FALSE(R::needsMorph(true, true)); // a repeated notification
    EXPECT_FALSE(R::needsMorph(false, false));
}

TEST(TrayPanelViewRulesTest, RoutingButtonsResyncToTheModeInForce)
{
    const struct
    {
        bool smart;
        bool global;
        bool smartChecked;
        bool globalChecked;
    } cases[] = {
        {true, false, true, false}, {false, true, false, true}, {false, false, false, false}, // a custom profile drives the mode
    };
    for (const auto& c : cases) {
        // The first argument picks the button, false for smart and true for global. The last row
        // leaves both unchecked, so neither button may act as a default.
        EXPECT_EQ(R::routingButtonChecked(false, c.smart, c.global), c.smartChecked);
        EXPECT_EQ(R::routingButtonChecked(true, c.smart, c.global), c.globalChecked);
    }
    EXPECT_EQ(R::routingParameter(true), QStringLiteral("global"));
}

TEST(TrayPanelViewRulesTest, DisabledSwitchesNeverWrite)
{
    // Starting from this writing case, turning the first flag off or the third on is enough to
    // block the write.
    EXPECT_TRUE(R::switchWrites(true, true, false));
    EXPECT_FALSE(R::switchWrites(false, true, false)); // TUN while a session runs
    EXPECT_FALSE(R::switchWrites(true, true, true));
    EXPECT_EQ(R::appIconName(true), QStringLiteral("running"));
    EXPECT_EQ(R::appIconName(false), QStringLiteral("idle"));
}
