/*
 * Keeps hotkey registrations in a list, refuses combinations already held, and turns a simulated
 * press into the HotkeyPressed signal. Combinations are compared without the no-repeat bit.
 */
#include "fakes/FakeGlobalHotkeys.h"

namespace {
unsigned Plain(unsigned modifiers)
{
    return modifiers & ~IGlobalHotkeys::ModNoRepeat;
}
} // namespace

HotkeyResult FakeGlobalHotkeys::Register(quintptr window, int id, unsigned modifiers, unsigned virtualKey)
{
    if (virtualKey == 0)
        return HotkeyResult::InvalidKey;
    const QPair<unsigned, unsigned> combo(Plain(modifiers), virtualKey);
    if (TakenByOthers.contains(combo))
        return HotkeyResult::Taken;
    // Window and id play no part, so even the owner gets Taken when it registers its combination
    // again.
    for (const Entry& e : Registered)
        if (Plain(e.Modifiers) == combo.first && e.VirtualKey == virtualKey)
            return HotkeyResult::Taken;
    Registered.append({window, id, modifiers, virtualKey});
    return HotkeyResult::Ok;
}

HotkeyResult FakeGlobalHotkeys::Unregister(quintptr window, int id)
{
    const auto removed = Registered.removeIf([&](const Entry& e) { return e.Window == window && e.Id == id; });
    return removed > 0 ? HotkeyResult::Ok : HotkeyResult::NotRegistered;
}

bool FakeGlobalHotkeys::Press(unsigned modifiers, unsigned virtualKey)
{
    for (const Entry& e : Registered) {
        if (Plain(e.Modifiers) == Plain(modifiers) && e.VirtualKey == virtualKey) {
            // Returning right after the signal ends the loop, so a slot may change the list.
            emit HotkeyPressed(e.Window, e.Id);
            return true;
        }
    }
    return false;
}
