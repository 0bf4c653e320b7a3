#include "viewmodels/views/ControlPanelViewRules.h"

#include <gtest/gtest.h>

using PanelRules = ControlPanelViewRules;

TEST(ControlPanelViewRulesTest, TunSwitchWritesOnlyAUsersChange)
{
    const struct
    {
        bool init;
        bool byUser;
        bool on;
        bool vm;
        std::optional<bool> write;
    } cases[] = {
        {true, true, true, false, true},          {true, true, false, true, false},
        {false, true, true, false, std::nullopt}, // bindings not live yet
        {true, false, true, false, std::nullopt}, // the binding itself moved the switch
        {true, true, true, true, std::nullopt},   // nothing to change
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanelRules::tunSwitchWrite(c.init, c.byUser, c.on, c.vm), c.write) << c.init << c.byUser << c.on << c.vm;
}

TEST(ControlPanelViewRulesTest, TunSwitchSpringsBackToTheViewModel)
{
    // The user turns it on; the elevation flow sets the view model back to off.
    ASSERT_EQ(PanelRules::tunSwitchWrite(true, true, true, false), true);
    EXPECT_FALSE(PanelRules::tunSwitchShown(false));
    // The answer of the view model itself never writes again.
    EXPECT_EQ(PanelRules::tunSwitchWrite(true, false, false, false), std::nullopt);
}

TEST(ControlPanelViewRulesTest, MenuParametersAndRunningColour)
{
    EXPECT_EQ(PanelRules::routingParameter(false), QStringLiteral("smart"));
    EXPECT_EQ(PanelRules::routingParameter(true), QStringLiteral("global"));
    // The submenu ticks exactly one item; only "global" itself ticks global.
    for (const char* mode : {"smart", "global", "Global", "", "other"}) {
        const bool global = QLatin1String(mode) == QLatin1String("global");
        EXPECT_EQ(PanelRules::routingItemChecked(QString::fromLatin1(mode), QStringLiteral("global")), global) << mode;
        EXPECT_EQ(PanelRules::routingItemChecked(QString::fromLatin1(mode), QStringLiteral("smart")), !global) << mode;
    }
    EXPECT_EQ(PanelRules::proxyModeParameter(true), QStringLiteral("system"));
    EXPECT_EQ(PanelRules::proxyModeParameter(false), QStringLiteral("manual"));
    for (bool dark : {false, true})
        EXPECT_NE(PanelRules::runningColor(true, dark), PanelRules::runningColor(false, dark));
}
