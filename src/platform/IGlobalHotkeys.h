#pragma once

#include <QObject>

// Outcome of a hotkey registration call.
enum class HotkeyResult
{
    Ok,
    // The combination is held by another program, by another registration of ours, or
    // the desktop offers no way to grab keys at all.
    Taken,
    // Unregistering a (window, id) pair that holds no hotkey.
    NotRegistered,
    // The key code has no key on this keyboard.
    InvalidKey,
};

// System-wide hotkeys. Combinations are given as the program stores them: modifier
// bits (Alt 0x1, Ctrl 0x2, Shift 0x4, Win 0x8, no-repeat 0x4000) and a Windows
// virtual-key code. A registration belongs to a (window, id) pair; a press of the
// combination is reported through HotkeyPressed with that pair.
class IGlobalHotkeys : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned ModAlt = 0x1;
    static constexpr unsigned ModControl = 0x2;
    static constexpr unsigned ModShift = 0x4;
    static constexpr unsigned ModWin = 0x8;
    static constexpr unsigned ModNoRepeat = 0x4000;

    using QObject::QObject;
    ~IGlobalHotkeys() override = default;

    virtual HotkeyResult Register(quintptr window, int id, unsigned modifiers, unsigned virtualKey) = 0;
    virtual HotkeyResult Unregister(quintptr window, int id) = 0;

signals:
    void HotkeyPressed(quintptr window, int id);
};
