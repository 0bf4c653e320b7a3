#include "viewmodels/views/PersonalizeViewRules.h"

#include <gtest/gtest.h>

using R = PersonalizeViewRules;

TEST(PersonalizeViewRulesTest, StoredColoursThatAreNonsenseGiveTheFallback)
{
    const QString fallback = QStringLiteral("#94A3B8");
    const struct
    {
        QString stored;
        QString shown;
    } cases[] = {
        {QStringLiteral("#12AB0C"), QStringLiteral("#12AB0C")},
        {QStringLiteral("#12ab0c"), QStringLiteral("#12ab0c")},
        {QStringLiteral("12AB0C"), fallback},
        {QStringLiteral("#12AB0"), fallback},
        {QStringLiteral("#12AB0CFF"), fallback},
        {QStringLiteral("#GGGGGG"), fallback},
        {QStringLiteral("red"), fallback},
        {QStringLiteral("<b>#FFF</b>"), fallback},
        {QString(), fallback},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::colorOrFallback(c.stored, fallback), c.shown) << c.stored.toStdString();
}

TEST(PersonalizeViewRulesTest, HotkeyConflictKeepsTheOldCombination)
{
    const auto before = R::hotkeyBeforeRegister(R::HotkeyAnswer::Recorded);
    EXPECT_TRUE(before.unregister);
    EXPECT_TRUE(before.tryRegister);
    const auto conflict = R::hotkeyAfterRegister(false);
    EXPECT_TRUE(conflict.showConflict);
    EXPECT_FALSE(conflict.storeRecorded);
    EXPECT_TRUE(conflict.notify); // the old combination is registered again
    EXPECT_TRUE(conflict.barMessageKey.isEmpty());
    const auto saved = R::hotkeyAfterRegister(true);
    EXPECT_TRUE(saved.storeRecorded);
    EXPECT_FALSE(saved.showConflict);
    EXPECT_EQ(saved.barMessageKey, QStringLiteral("Personalize_HotkeySavedMsg"));
}

TEST(PersonalizeViewRulesTest, HotkeyClearAndCancel)
{
    const auto cleared = R::hotkeyBeforeRegister(R::HotkeyAnswer::Cleared);
    EXPECT_TRUE(cleared.unregister);
    EXPECT_TRUE(cleared.storeNone);
    EXPECT_FALSE(cleared.tryRegister);
    EXPECT_TRUE(cleared.notify);
    EXPECT_EQ(cleared.barMessageKey, QStringLiteral("Personalize_HotkeyClearedMsg"));
    const auto cancelled = R::hotkeyBeforeRegister(R::HotkeyAnswer::NotAccepted);
    EXPECT_FALSE(cancelled.unregister || cancelled.tryRegister || cancelled.storeNone || cancelled.notify);
    EXPECT_EQ(R::registrationModifiers(2), 0x4002);
    EXPECT_EQ(R::storedModifiers(0x4003), 3);
}

TEST(PersonalizeViewRulesTest, ClearDataAndImportOutcomes)
{
    const auto blocked = R::clearDataMessage(R::ClearDataOutcome::BlockedByProxy);
    ASSERT_TRUE(blocked.has_value());
    EXPECT_EQ(blocked->severity, R::Severity::Warning);
    EXPECT_EQ(blocked->titleKey, QStringLiteral("Personalize_ClearDataBlockedTitle"));
    EXPECT_FALSE(R::clearDataMessage(R::ClearDataOutcome::Cleared).has_value());
    EXPECT_FALSE(R::clearDataMessage(R::ClearDataOutcome::Cancelled).has_value());
    EXPECT_TRUE(R::restartAfterClear(R::ClearDataOutcome::Cleared));
    EXPECT_FALSE(R::restartAfterClear(R::ClearDataOutcome::BlockedByProxy));

    // A missing preset is told before a running session.
    EXPECT_EQ(R::presetImportBlocked(false, true)->titleKey, QStringLiteral("Personalize_PresetMissingTitle"));
    EXPECT_EQ(R::presetImportBlocked(true, true)->titleKey, QStringLiteral("Personalize_ImportBlockedTitle"));
    EXPECT_FALSE(R::presetImportBlocked(true, false).has_value());
    EXPECT_FALSE(R::clashImportBlocked(false).has_value());

    EXPECT_EQ(R::importSuffixKeys(true, 2),
              (QStringList{QStringLiteral("Personalize_ImportAdvancedSuffix"), QStringLiteral("Personalize_ImportProfilesSuffix")}));
    EXPECT_TRUE(R::importSuffixKeys(false, 0).isEmpty());

    EXPECT_EQ(R::clashImportMessage(3).severity, R::Severity::Success);
    EXPECT_EQ(R::clashImportMessage(0).titleKey, QStringLiteral("Personalize_ClashImportNoNodesTitle"));
    EXPECT_EQ(R::OnOffLabel(true), QStringLiteral("Dialog_On"));
    EXPECT_EQ(R::OnOffLabel(false), QStringLiteral("Dialog_Off"));
}
