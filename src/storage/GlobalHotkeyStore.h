#pragma once

#include "storage/StaticEvent.h"
#include "util/NullableString.h"

#include <QString>

class AppSettings;

// One hotkey: the modifier set and the key code. The values are the ones the
// stored files have always used (Windows hotkey modifier bits 1 Alt, 2 Ctrl,
// 4 Shift, 8 Win, and Windows virtual-key codes); they are kept as stored so that
// settings files stay interchangeable, and the platform layer maps them.
struct HotkeyCombo
{
    int Modifiers = 0;
    int Key = 0;
    bool operator==(const HotkeyCombo&) const = default;
};

// The three global hotkeys: slot 1 toggles the connection, 2 shows the main
// window, 3 switches the routing mode. Plain static state used from the UI thread.
class GlobalHotkeyStore
{
public:
    static constexpr int ModAlt = 1;
    static constexpr int ModCtrl = 2;
    static constexpr int ModShift = 4;
    static constexpr int ModWin = 8;

    // (0, 0) for a slot other than 1, 2 or 3.
    static HotkeyCombo GetCombo(int slot);
    // Other slot numbers are ignored; key 0 clears the slot.
    static void SetCombo(int slot, int modifiers, int key);

    static void LoadFrom(const AppSettings& settings);
    static void SaveTo(AppSettings& settings);

    // "6:75" gives (6, 75); null, empty or anything malformed gives (0, 0).
    static HotkeyCombo ParseCombo(const NullableString& text);
    // Null when the key is 0, else "modifiers:key".
    static NullableString FormatCombo(int modifiers, int key);
    // "Ctrl+Alt+Shift+Win+" as set, then the key name; empty when the key is 0.
    static QString FormatDisplay(int modifiers, int key);
    static QString KeyName(int key);

    static StaticEvent HotkeysChanged;
    static void NotifyHotkeysChanged() { HotkeysChanged.Raise(); }

    // All slots unset (tests).
    static void ResetToDefaults();
};
