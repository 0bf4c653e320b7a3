/*
 * Forwards hotkey requests to an installed backend and turns its result into a success flag plus a
 * numeric reason. The backend pointer is shared between threads behind a mutex, while the reason
 * is kept per thread. Registering and unregistering both clear the reason, copy the pointer and
 * call the backend outside the lock.
 */
#include "system/HotkeyInterop.h"

#include "platform/IGlobalHotkeys.h"
#include "system/SystemLog.h"

#include <mutex>

namespace {

struct BackendHolder
{
    std::mutex lock;
    std::shared_ptr<IGlobalHotkeys> backend;
};

BackendHolder& holder()
{
    static BackendHolder h;
    return h;
}

// Per thread, so a failure elsewhere cannot overwrite the reason before the caller reads it.
thread_local unsigned lastError = 0;

unsigned ErrorOf(HotkeyResult result)
{
    switch (result) {
    case HotkeyResult::Ok:
        return 0;
    case HotkeyResult::Taken:
        return HotkeyInterop::ErrorHotkeyAlreadyRegistered;
    case HotkeyResult::NotRegistered:
        return HotkeyInterop::ErrorHotkeyNotRegistered;
    case HotkeyResult::InvalidKey:
        return HotkeyInterop::ErrorInvalidParameter;
    }
    // Reached only by a value outside the enumerators; leaving out a default label lets the
    // compiler warn about a new one.
    return HotkeyInterop::ErrorInvalidParameter;
}

} // namespace

// The returned copy keeps the backend alive through a call even if SetBackend replaces it
// meanwhile.
std::shared_ptr<IGlobalHotkeys> HotkeyInterop::Backend()
{
    BackendHolder& h = holder();
    std::lock_guard guard(h.lock);
    return h.backend;
}

void HotkeyInterop::SetBackend(std::shared_ptr<IGlobalHotkeys> backend)
{
    BackendHolder& h = holder();
    std::lock_guard guard(h.lock);
    h.backend = std::move(backend);
}

bool HotkeyInterop::RegisterHotKey(quintptr window, int id, unsigned modifiers, unsigned virtualKey)
{
    lastError = 0;
    const std::shared_ptr<IGlobalHotkeys> backend = Backend();
    // Without a backend nothing can grab keys, which callers already know as "taken".
    const HotkeyResult result = backend ? backend->Register(window, id, modifiers, virtualKey) : HotkeyResult::Taken;
    lastError = ErrorOf(result);
    if (result != HotkeyResult::Ok)
        qCInfo(lcSystem) << "Hotkey" << id << "not registered, reason" << lastError << (backend ? "" : "(no hotkey backend)");
    return result == HotkeyResult::Ok;
}

bool HotkeyInterop::UnregisterHotKey(quintptr window, int id)
{
    lastError = 0;
    const std::shared_ptr<IGlobalHotkeys> backend = Backend();
    // Without a backend there is nothing to remove, so the reason is 1419.
    const HotkeyResult result = backend ? backend->Unregister(window, id) : HotkeyResult::NotRegistered;
    lastError = ErrorOf(result);
    if (result != HotkeyResult::Ok)
        qCDebug(lcSystem) << "Hotkey" << id << "not unregistered, reason" << lastError;
    return result == HotkeyResult::Ok;
}

unsigned HotkeyInterop::LastError()
{
    return lastError;
}
