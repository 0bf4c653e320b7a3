#include "system/HotkeyInterop.h"

#include "platform/IGlobalHotkeys.h"
#include "platform/linux/LinuxGlobalHotkeys.h"

#include <QCoreApplication>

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
    return HotkeyInterop::ErrorInvalidParameter;
}

} // namespace

std::shared_ptr<IGlobalHotkeys> HotkeyInterop::Backend()
{
    BackendHolder& h = holder();
    std::lock_guard guard(h.lock);
    if (!h.backend) {
        h.backend = std::make_shared<LinuxGlobalHotkeys>();
        // Its socket notifier must go before the application object does, not at
        // static destruction.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { HotkeyInterop::SetBackend(nullptr); });
    }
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
    const HotkeyResult result = Backend()->Register(window, id, modifiers, virtualKey);
    lastError = ErrorOf(result);
    return result == HotkeyResult::Ok;
}

bool HotkeyInterop::UnregisterHotKey(quintptr window, int id)
{
    lastError = 0;
    const HotkeyResult result = Backend()->Unregister(window, id);
    lastError = ErrorOf(result);
    return result == HotkeyResult::Ok;
}

unsigned HotkeyInterop::LastError()
{
    return lastError;
}
