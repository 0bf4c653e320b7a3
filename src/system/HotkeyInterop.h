#pragma once

#include <QtGlobal>

#include <memory>

class IGlobalHotkeys;

// System-wide hotkeys for a window, over the platform's hotkey backend. Like the
// system call it mirrors, a failure leaves a reason code that the caller may read
// afterwards on the same thread (LastError): 0 success, ErrorHotkeyAlreadyRegistered
// when the combination is taken, ErrorHotkeyNotRegistered when there is nothing to
// unregister, ErrorInvalidParameter for a key this keyboard does not have.
class HotkeyInterop
{
public:
    static constexpr unsigned ErrorInvalidParameter = 87;
    static constexpr unsigned ErrorHotkeyAlreadyRegistered = 1409;
    static constexpr unsigned ErrorHotkeyNotRegistered = 1419;

    // The caller adds the no-repeat bit (0x4000) itself.
    static bool RegisterHotKey(quintptr window, int id, unsigned modifiers, unsigned virtualKey);
    static bool UnregisterHotKey(quintptr window, int id);
    static unsigned LastError();

    // The backend whose HotkeyPressed signal reports presses, installed by the
    // application (or a test). Without one, every registration reports "taken".
    static std::shared_ptr<IGlobalHotkeys> Backend();
    static void SetBackend(std::shared_ptr<IGlobalHotkeys> backend);
};
