/*
 * Holds three hotkey combinations in one process-wide array and converts them between numbers,
 * stored text and display text. Loading parses the settings strings into the array, and saving
 * formats the array back into the settings object, which the caller must then store. Changing a
 * slot neither saves nor announces anything: HotkeysChanged is raised only through the separate
 * notify call. There is no locking, so access must stay on one thread.
 */
#include "storage/GlobalHotkeyStore.h"

#include "models/AppSettings.h"
#include "util/TextRules.h"

#include <array>

namespace {

// Being a function-local static, the array is built on first use, so it can be reached even during
// another file's static initialisation. Slot numbers start at 1 and indexes at 0, hence the
// subtraction in GetCombo and SetCombo.
std::array<HotkeyCombo, 3>& hotkeySlots()
{
    static std::array<HotkeyCombo, 3> s;
    return s;
}

} // namespace

StaticEvent GlobalHotkeyStore::HotkeysChanged;

HotkeyCombo GlobalHotkeyStore::GetCombo(int slot)
{
    if (slot < 1 || slot > 3)
        return {};
    return hotkeySlots()[size_t(slot - 1)];
}

void GlobalHotkeyStore::SetCombo(int slot, int modifiers, int key)
{
    if (slot < 1 || slot > 3)
        return;
    hotkeySlots()[size_t(slot - 1)] = HotkeyCombo{modifiers, key};
}

// Replaces all three slots: a missing or malformed text clears its slot instead of keeping the
// earlier combination.
void GlobalHotkeyStore::LoadFrom(const AppSettings& settings)
{
    hotkeySlots()[0] = ParseCombo(settings.HotkeyToggleCombo);
    hotkeySlots()[1] = ParseCombo(settings.HotkeyRestoreCombo);
    hotkeySlots()[2] = ParseCombo(settings.HotkeyRoutingCombo);
}

// A slot whose key is 0 is written as null even if it has modifiers, so those modifiers are lost
// on the next load.
void GlobalHotkeyStore::SaveTo(AppSettings& settings)
{
    settings.HotkeyToggleCombo = FormatCombo(hotkeySlots()[0].Modifiers, hotkeySlots()[0].Key);
    settings.HotkeyRestoreCombo = FormatCombo(hotkeySlots()[1].Modifiers, hotkeySlots()[1].Key);
    settings.HotkeyRoutingCombo = FormatCombo(hotkeySlots()[2].Modifiers, hotkeySlots()[2].Key);
}

HotkeyCombo GlobalHotkeyStore::ParseCombo(const NullableString& text)
{
    if (TextRules::IsNullOrEmpty(text))
        return {};
    const QStringList parts = text->split(QLatin1Char(':'));
    // Exactly one colon is accepted: "6" gives one part and "6:75:1" three, and both count as
    // unset.
    if (parts.size() != 2)
        return {};
    const auto modifiers = TextRules::ParseInt32(parts[0]);
    const auto key = TextRules::ParseInt32(parts[1]);
    // Both numbers must parse, so a half-readable text never yields a combination with only one
    // part filled.
    if (!modifiers || !key)
        return {};
    return HotkeyCombo{*modifiers, *key};
}

NullableString GlobalHotkeyStore::FormatCombo(int modifiers, int key)
{
    if (key == 0)
        return std::nullopt;
    return QStringLiteral("%1:%2").arg(modifiers).arg(key);
}

QString GlobalHotkeyStore::FormatDisplay(int modifiers, int key)
{
    if (key == 0)
        return {};
    // The prefix order is fixed by these tests, not by the bit values: modifiers 6 (2 + 4) with
    // key 75 gives "Ctrl+Shift+K".
    QString text;
    if (modifiers & ModCtrl)
        text += QStringLiteral("Ctrl+");
    if (modifiers & ModAlt)
        text += QStringLiteral("Alt+");
    if (modifiers & ModShift)
        text += QStringLiteral("Shift+");
    if (modifiers & ModWin)
        text += QStringLiteral("Win+");
    return text + KeyName(key);
}

QString GlobalHotkeyStore::KeyName(int key)
{
    switch (key) {
    case 8:
        return QStringLiteral("Backspace");
    case 9:
        return QStringLiteral("Tab");
    case 13:
        return QStringLiteral("Enter");
    case 20:
        return QStringLiteral("CapsLock");
    case 32:
        return QStringLiteral("Space");
    case 33:
        return QStringLiteral("PageUp");
    case 34:
        return QStringLiteral("PageDown");
    case 35:
        return QStringLiteral("End");
    case 36:
        return QStringLiteral("Home");
    case 37:
        return QStringLiteral("Left");
    case 38:
        return QStringLiteral("Up");
    case 39:
        return QStringLiteral("Right");
    case 40:
        return QStringLiteral("Down");
    case 44:
        return QStringLiteral("PrtScn");
    case 45:
        return QStringLiteral("Insert");
    case 46:
        return QStringLiteral("Delete");
    case 106:
        return QStringLiteral("Num*");
    case 107:
        return QStringLiteral("Num+");
    case 109:
        return QStringLiteral("Num-");
    case 110:
        return QStringLiteral("Num.");
    case 111:
        return QStringLiteral("Num/");
    case 186:
        return QStringLiteral(";");
    case 187:
        return QStringLiteral("=");
    case 188:
        return QStringLiteral(",");
    case 189:
        return QStringLiteral("-");
    case 190:
        return QStringLiteral(".");
    case 191:
        return QStringLiteral("/");
    case 192:
        return QStringLiteral("`");
    case 219:
        return QStringLiteral("[");
    case 220:
        return QStringLiteral("\\");
    case 221:
        return QStringLiteral("]");
    case 222:
        return QStringLiteral("'");
    default:
        break;
    }
    // For digits and capital letters the key code equals the character code, so 75 becomes "K"
    // directly.
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90))
        return QString(QChar(char16_t(key)));
    // Keypad digits: 96 gives "Num0" and 105 gives "Num9".
    if (key >= 96 && key <= 105)
        return QStringLiteral("Num%1").arg(key - 96);
    // Function keys: 112 gives "F1" and 135 gives "F24".
    if (key >= 112 && key <= 135)
        return QStringLiteral("F%1").arg(key - 111);
    // A code without a name still gets a visible label, such as "Key255", so a set hotkey never
    // displays as if it had no key.
    return QStringLiteral("Key%1").arg(key);
}

void GlobalHotkeyStore::ResetToDefaults()
{
    hotkeySlots() = {};
}
