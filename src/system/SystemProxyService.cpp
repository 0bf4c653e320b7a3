#include "system/SystemProxyService.h"

#include "platform/IProxySettingsStore.h"
#include "platform/linux/LinuxProxySettingsStore.h"
#include "util/TextRules.h"

#include <QMutex>

namespace {
struct ProxyState
{
    QMutex Lock;
    std::shared_ptr<IProxySettingsStore> Store;
    NullableString Owned;
};

ProxyState& State()
{
    static ProxyState state;
    return state;
}

// Called with the lock held.
IProxySettingsStore& StoreLocked(ProxyState& state)
{
    if (!state.Store)
        state.Store = std::make_shared<LinuxProxySettingsStore>();
    return *state.Store;
}
} // namespace

const QString SystemProxyService::ProxyBypassList = QStringLiteral(
    "localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;172.24.*;172.25.*;"
    "172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;192.168.*;<local>");

void SystemProxyService::SetProxy(const QString& host, int port)
{
    ProxyState& state = State();
    QMutexLocker lock(&state.Lock);
    try {
        IProxySettingsStore& store = StoreLocked(state);
        if (!store.Open())
            return;
        const QString value = host + QLatin1Char(':') + QString::number(port);
        if (!store.WriteProxyEnable(true))
            return;
        if (!store.WriteProxyServer(value))
            return;
        // Owned from here on, even if what follows fails, so that a later
        // ClearProxy can still take the proxy away.
        state.Owned = value;
        if (!store.WriteProxyOverride(ProxyBypassList))
            return;
        store.NotifyChanged();
    } catch (...) {
    }
}

void SystemProxyService::ClearProxy()
{
    ProxyState& state = State();
    QMutexLocker lock(&state.Lock);
    try {
        if (!state.Owned)
            return;
        IProxySettingsStore& store = StoreLocked(state);
        if (!store.Open())
            return; // ownership kept: a later call tries again
        const NullableString current = store.ReadProxyServer();
        if (current && TextRules::EqualsIgnoreCase(*current, *state.Owned)) {
            // A failed write keeps the ownership, so a later call tries again.
            if (!store.WriteProxyEnable(false))
                return;
            if (!store.DeleteProxyServer())
                return;
            store.NotifyChanged();
        }
        state.Owned.reset();
    } catch (...) {
    }
}

void SystemProxyService::NotifyWindows()
{
    ProxyState& state = State();
    QMutexLocker lock(&state.Lock);
    try {
        StoreLocked(state).NotifyChanged();
    } catch (...) {
    }
}

void SystemProxyService::UseStore(std::shared_ptr<IProxySettingsStore> store)
{
    ProxyState& state = State();
    QMutexLocker lock(&state.Lock);
    state.Store = std::move(store);
    state.Owned.reset();
}

NullableString SystemProxyService::Ownership()
{
    ProxyState& state = State();
    QMutexLocker lock(&state.Lock);
    return state.Owned;
}
