/*
 * Checks the settings page's decisions as plain functions: values go in, and flags, message keys
 * or a fallback come out, so no window, store or event loop is needed. A hotkey change takes two
 * steps, hotkeyBeforeRegister for the dialog's answer and then hotkeyAfterRegister for the result
 * of the attempt. The caller carries out what the flags say.
 */
#include "viewmodels/views/PersonalizeViewRules.h"

#include <gtest/gtest.h>

using PageRules = PersonalizeViewRules;

TEST(PersonalizeViewRulesTest, StoredColoursThatAreNonsenseGiveTheFallback)
{
    // Accepted is a "#" followed by exactly six hex digits, and such a text comes back unchanged,
    // with its case kept. Eight digits are refused as well, so a colour text with alpha shows the
    // fallback.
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
        EXPECT_EQ(PageRules::colorOrFallback(c.stored, fallback), c.shown) << c.stored.toStdString();
}

// The old combination is released before the new one is tried. When the attempt fails, nothing is
// stored, so the store still holds the old one for the notification to bring back.
TEST(PersonalizeViewRulesTest, HotkeyConflictKeepsTheOldCombination)
{
    const auto before = PageRules::hotkeyBeforeRegister(PageRules::HotkeyAnswer::Recorded);
    EXPECT_TRUE(before.unregister);
    EXPECT_TRUE(before.tryRegister);
    const auto conflict = PageRules::hotkeyAfterRegister(false);
    EXPECT_TRUE(conflict.showConflict);
    EXPECT_FALSE(conflict.storeRecorded);
    EXPECT_TRUE(conflict.notify); // the old combination is registered again
    EXPECT_TRUE(conflict.barMessageKey.isEmpty());
    const auto saved = PageRules::hotkeyAfterRegister(true);
    EXPECT_TRUE(saved.storeRecorded);
    EXPECT_FALSE(saved.showConflict);
    EXPECT_EQ(saved.barMessageKey, QStringLiteral("Personalize_HotkeySavedMsg"));
}

TEST(PersonalizeViewRulesTest, HotkeyClearAndCancel)
{
    // Clearing is complete after the first step: with tryRegister false there is no result to pass
    // to hotkeyAfterRegister, so the message key is already set here.
    const auto cleared = PageRules::hotkeyBeforeRegister(PageRules::HotkeyAnswer::Cleared);
    EXPECT_TRUE(cleared.unregister);
    EXPECT_TRUE(cleared.storeNone);
    EXPECT_FALSE(cleared.tryRegister);
    EXPECT_TRUE(cleared.notify);
    EXPECT_EQ(cleared.barMessageKey, QStringLiteral("Personalize_HotkeyClearedMsg"));
    const auto cancelled = PageRules::hotkeyBeforeRegister(PageRules::HotkeyAnswer::NotAccepted);
    // A cancelled dialog must leave the hotkey alone, so a single flag set among these four fails
    // the check.
    EXPECT_FALSE(cancelled.unregister || cancelled.tryRegister || cancelled.storeNone || cancelled.notify);
    // Registration adds the bit 0x4000 and storing takes it off again: 2 becomes 0x4002, and
    // 0x4003 becomes 3. The stored number therefore holds the user's modifiers alone.
    EXPECT_EQ(PageRules::registrationModifiers(2), 0x4002);
    EXPECT_EQ(PageRules::storedModifiers(0x4003), 3);
}

TEST(PersonalizeViewRulesTest, ClearDataAndImportOutcomes)
{
    const auto blocked = PageRules::clearDataMessage(PageRules::ClearDataOutcome::BlockedByProxy);
    ASSERT_TRUE(blocked.has_value());
    EXPECT_EQ(blocked->severity, PageRules::Severity::Warning);
    EXPECT_EQ(blocked->titleKey, QStringLiteral("Personalize_ClearDataBlockedTitle"));
    // Only the blocked outcome has something to tell. After a clear the program restarts, and a
    // cancel was the user's own choice.
    EXPECT_FALSE(PageRules::clearDataMessage(PageRules::ClearDataOutcome::Cleared).has_value());
    EXPECT_FALSE(PageRules::clearDataMessage(PageRules::ClearDataOutcome::Cancelled).has_value());
    EXPECT_TRUE(PageRules::restartAfterClear(PageRules::ClearDataOutcome::Cleared));
    EXPECT_FALSE(PageRules::restartAfterClear(PageRules::ClearDataOutcome::BlockedByProxy));

    // A missing preset is told before a running session.
    EXPECT_EQ(PageRules::presetImportBlocked(false, true)->titleKey, QStringLiteral("Personalize_PresetMissingTitle"));
    // The first argument says whether the preset is there, the second whether a session runs. Just
    // the pair true and false lets the import go on.
    EXPECT_EQ(PageRules::presetImportBlocked(true, true)->titleKey, QStringLiteral("Personalize_ImportBlockedTitle"));
    EXPECT_FALSE(PageRules::presetImportBlocked(true, false).has_value());
    EXPECT_FALSE(PageRules::clashImportBlocked(false).has_value());

    // The order is fixed, advanced settings before profiles, because the suffixes are appended to
    // one message. A count of 0 adds no suffix.
    EXPECT_EQ(PageRules::importSuffixKeys(true, 2),
              (QStringList{QStringLiteral("Personalize_ImportAdvancedSuffix"), QStringLiteral("Personalize_ImportProfilesSuffix")}));
    EXPECT_TRUE(PageRules::importSuffixKeys(false, 0).isEmpty());

    EXPECT_EQ(PageRules::clashImportMessage(3).severity, PageRules::Severity::Success);
    EXPECT_EQ(PageRules::clashImportMessage(0).titleKey, QStringLiteral("Personalize_ClashImportNoNodesTitle"));
    // The result is a key for the text lookup, not the label itself.
    EXPECT_EQ(PageRules::OnOffLabel(true), QStringLiteral("Dialog_On"));
    EXPECT_EQ(PageRules::OnOffLabel(false), QStringLiteral("Dialog_Off"));
}
