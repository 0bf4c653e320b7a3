/*
 * Checks how a key press becomes a stored hotkey. KeyDown takes stored key codes and modifier
 * bits, QtKeyPressed takes Qt's values and maps them first; either one captures a combination,
 * opens the invalid message or changes nothing. Result then turns the dialog button into what the
 * host should save. Modifiers are added up as bits: Alt 1, Ctrl 2, Shift 4 and Meta 8.
 */
#include "viewmodels/forms/HotkeyRecorderForm.h"

#include "storage/GlobalHotkeyStore.h"
#include "system/Loc.h"

#include "FormTestSupport.h"

#include <gtest/gtest.h>

TEST(HotkeyRecorderForm, AModifierAloneChangesNothingThenAKeyCapturesTheCombination)
{
    HotkeyRecorderForm form(0, 0);
    int captured = 0;
    QObject::connect(&form, &HotkeyRecorderForm::ComboCaptured, [&captured] { ++captured; });

    // Returns true just as the capturing press below does, so the return value does not tell
    // whether a combination was captured.
    EXPECT_TRUE(form.KeyDown(17, GlobalHotkeyStore::ModCtrl));
    EXPECT_EQ(captured, 0);
    EXPECT_FALSE(form.IsInvalidMessageOpen());
    EXPECT_TRUE(form.ShowsPlaceholder());

    EXPECT_TRUE(form.KeyDown(75, GlobalHotkeyStore::ModCtrl));
    EXPECT_EQ(captured, 1);
    EXPECT_EQ(form.Mods(), 2);
    EXPECT_EQ(form.Vk(), 75);
    EXPECT_EQ(form.DisplayText(), GlobalHotkeyStore::FormatDisplay(2, 75));
}

TEST(HotkeyRecorderForm, AKeyWithoutModifierIsRefusedAndKeepsTheEarlierCombination)
{
    // 6 is Ctrl 2 plus Shift 4; the refused key must leave both this and the key code as they are.
    HotkeyRecorderForm form(6, 80);
    int captured = 0;
    QObject::connect(&form, &HotkeyRecorderForm::ComboCaptured, [&captured] { ++captured; });
    form.KeyDown(75, 0);
    EXPECT_TRUE(form.IsInvalidMessageOpen());
    EXPECT_EQ(HotkeyRecorderForm::InvalidMessage().Key, QStringLiteral("Personalize_HotkeyInvalidMsg"));
    EXPECT_EQ(form.Mods(), 6);
    EXPECT_EQ(form.Vk(), 80);
    EXPECT_EQ(captured, 0);
    // A valid capture closes the message again.
    form.KeyDown(0x74, GlobalHotkeyStore::ModAlt | GlobalHotkeyStore::ModCtrl);
    EXPECT_FALSE(form.IsInvalidMessageOpen());
    // Alt 1 plus Ctrl 2 gives 3. The new modifiers replace the earlier 6 and are not merged with
    // it.
    EXPECT_EQ(form.Mods(), 3);
}

TEST(HotkeyRecorderForm, ModifierKeysAreTheStoredKeyCodes)
{
    for (int vk : {16, 17, 18, 91, 92, 160, 161, 162, 163, 164, 165})
        EXPECT_TRUE(HotkeyRecorderForm::IsModifierKey(vk)) << vk;
    // Apart from 0 and the letter keys, these sit directly beside the accepted ranges: 15 and 19
    // around 16 to 18, 90 and 93 around 91 and 92, 159 and 166 around 160 to 165.
    for (int vk : {0, 15, 19, 65, 90, 93, 159, 166})
        EXPECT_FALSE(HotkeyRecorderForm::IsModifierKey(vk)) << vk;
}

// 7 sets the Alt, Ctrl and Shift bits, yet key code 0 means that there is no combination to show.
TEST(HotkeyRecorderForm, WithoutAKeyThePlaceholderShowsWhateverTheModifiers)
{
    const HotkeyRecorderForm form(7, 0);
    EXPECT_TRUE(form.ShowsPlaceholder());
    EXPECT_EQ(form.DisplayText(), Loc::GetString(QStringLiteral("Personalize_HotkeyRecorderPlaceholder")));
}

TEST(HotkeyRecorderForm, QtKeyEventsMapToTheStoredCodes)
{
    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        int vk;
        int mods;
    };
    // Qt reports the character, while the stored code names the key. Shift with 5 arrives as
    // Key_Percent and has to map back to '5', and a 5 from the keypad gets its own code 0x65. The
    // keypad flag adds nothing to the modifiers, so that case gives just 8.
    const QList<Case> cases{
        {Qt::Key_K, Qt::ControlModifier, 75, 2},
        {Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier, 0x74, 3},
        {Qt::Key_5, Qt::KeypadModifier | Qt::MetaModifier, 0x65, 8},
        {Qt::Key_Percent, Qt::ShiftModifier | Qt::ControlModifier, '5', 6},
        {Qt::Key_Colon, Qt::ShiftModifier | Qt::AltModifier, 0xBA, 5},
        {Qt::Key_Space, Qt::ControlModifier, 0x20, 2},
        {Qt::Key_Control, Qt::ControlModifier, 17, 2},
        {Qt::Key_Super_R, Qt::MetaModifier, 92, 8},
        {Qt::Key_MediaPlay, Qt::ControlModifier, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(HotkeyRecorderForm::VirtualKeyFromQtKey(c.key, c.modifiers), c.vk);
        EXPECT_EQ(HotkeyRecorderForm::ModifiersFromQt(c.modifiers), c.mods);
    }
    // A key the program cannot name is ignored, not captured.
    HotkeyRecorderForm form(2, 75);
    // This key maps to 0. Unlike a key pressed without a modifier, it does not open the invalid
    // message either.
    form.QtKeyPressed(Qt::Key_MediaPlay, Qt::ControlModifier);
    EXPECT_EQ(form.Vk(), 75);
    EXPECT_FALSE(form.IsInvalidMessageOpen());
}

TEST(HotkeyRecorderForm, HostButtonsAndResults)
{
    HotkeyRecorderForm unassigned(0, 0);
    EXPECT_FALSE(unassigned.SaveEnabled());
    EXPECT_FALSE(unassigned.ClearEnabled());
    unassigned.KeyDown(75, 2);
    EXPECT_TRUE(unassigned.SaveEnabled());
    // Clear depends on the hotkey the form was opened with, so a fresh capture enables Save but
    // leaves nothing to clear.
    EXPECT_FALSE(unassigned.ClearEnabled());
    EXPECT_EQ(unassigned.Result(DialogButton::Primary), (HotkeyRecorderResult{true, 2, 75, false}));

    HotkeyRecorderForm assigned(6, 80);
    EXPECT_TRUE(assigned.SaveEnabled());
    EXPECT_TRUE(assigned.ClearEnabled());
    // Clearing also counts as a change: the first field is true, the codes are 0 and the last
    // field marks the removal.
    EXPECT_EQ(assigned.Result(DialogButton::Secondary), (HotkeyRecorderResult{true, 0, 0, true}));
    // Cancel after a capture gives nothing.
    assigned.KeyDown(75, 2);
    EXPECT_EQ(assigned.Result(DialogButton::Close), (HotkeyRecorderResult{false, 0, 0, false}));
}
