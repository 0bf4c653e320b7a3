#include "system/SystemProxyService.h"

#include "platform/IProxySettingsStore.h"
#include "system/SystemLog.h"
#include "util/TextRules.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>

namespace {

struct InstalledService
{
    QMutex Lock;
    std::shared_ptr<SystemProxyService> Service;
};

InstalledService& installed()
{
    static InstalledService i;
    return i;
}

bool isOwned(const NullableString& value, const QString& owned)
{
    return value && TextRules::EqualsIgnoreCase(*value, owned);
}

std::shared_ptr<SystemProxyService> installedOrWarn()
{
    auto service = SystemProxyService::Installed();
    if (!service)
        qCWarning(lcSystem).noquote() << "No system proxy service is installed; the desktop proxy is not touched";
    return service;
}

// Runs a step of the service on the thread pool and waits for it without
// blocking the caller's thread.
QCoro::Task<void> onPool(std::function<void()> step)
{
    QFuture<void> future = QtConcurrent::run(std::move(step));
    co_await future;
}

} // namespace

const QString SystemProxyService::ProxyBypassList
    = QStringLiteral("localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;172.24.*;172.25.*;"
                     "172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;192.168.*;<local>");

SystemProxyService::SystemProxyService(std::shared_ptr<IProxySettingsStore> store) : m_store(std::move(store))
{}

void SystemProxyService::Set(const QString& host, int port)
{
    QMutexLocker lock(&m_lock);
    try {
        if (!m_store || !m_store->Open()) {
            qCWarning(lcSystem).noquote() << "The desktop proxy setting cannot be reached; the proxy is not set";
            return;
        }
        const QString value = host + QLatin1Char(':') + QString::number(port);
        const int places = m_store->LocationCount();
        for (int i = 0; i < places; ++i) {
            if (!m_store->WriteMode(i, ProxyMode::Manual)) {
                qCWarning(lcSystem).noquote() << "Cannot switch the desktop proxy on";
                return;
            }
            for (const ProxyScheme scheme : {ProxyScheme::Http, ProxyScheme::Https}) {
                if (!m_store->WriteProxyServer(i, scheme, value)) {
                    qCWarning(lcSystem).noquote() << "Cannot write the desktop proxy server";
                    return;
                }
                // Owned from the first value written on, even if what follows
                // fails, so that a later ClearProxy can still take it away.
                m_owned = value;
            }
        }
        for (int i = 0; i < places; ++i) {
            if (!m_store->WriteProxyOverride(i, ProxyBypassList)) {
                qCWarning(lcSystem).noquote() << "Cannot write the desktop proxy's bypass list";
                return;
            }
        }
        m_store->NotifyChanged();
    } catch (const std::exception& e) {
        qCWarning(lcSystem).noquote() << "Setting the desktop proxy failed:" << e.what();
    } catch (...) {
        qCWarning(lcSystem).noquote() << "Setting the desktop proxy failed";
    }
}

bool SystemProxyService::clearPlace(int location, bool& changed)
{
    const QString& owned = *m_owned;
    bool ours[2] = {false, false};
    bool foreign = false;
    const ProxyScheme schemes[2] = {ProxyScheme::Http, ProxyScheme::Https};
    for (int k = 0; k < 2; ++k) {
        const NullableString current = m_store->ReadProxyServer(location, schemes[k]);
        ours[k] = isOwned(current, owned);
        foreign = foreign || (current && !current->isEmpty() && !ours[k]);
    }
    // The mode covers every pair, and automatic proxies too: it goes off only
    // while it is still the manual one we set and no pair points elsewhere.
    if ((ours[0] || ours[1]) && !foreign && m_store->ReadMode(location) == ProxyMode::Manual) {
        if (!m_store->WriteMode(location, ProxyMode::Off))
            return false;
        changed = true;
    }
    for (int k = 0; k < 2; ++k) {
        if (!ours[k])
            continue;
        if (!m_store->DeleteProxyServer(location, schemes[k]))
            return false;
        changed = true;
    }
    return true;
}

void SystemProxyService::Clear()
{
    QMutexLocker lock(&m_lock);
    try {
        if (!m_owned)
            return;
        if (!m_store || !m_store->Open()) {
            qCWarning(lcSystem).noquote() << "The desktop proxy setting cannot be reached; clearing is tried again later";
            return; // ownership kept: a later call tries again
        }
        bool changed = false;
        const int places = m_store->LocationCount();
        for (int i = 0; i < places; ++i) {
            if (!clearPlace(i, changed)) {
                // A failed write keeps the ownership, so a later call tries again.
                qCWarning(lcSystem).noquote() << "Cannot clear the desktop proxy; clearing is tried again later";
                if (changed)
                    m_store->NotifyChanged();
                return;
            }
        }
        if (changed)
            m_store->NotifyChanged();
        m_owned.reset();
    } catch (const std::exception& e) {
        qCWarning(lcSystem).noquote() << "Clearing the desktop proxy failed:" << e.what();
    } catch (...) {
        qCWarning(lcSystem).noquote() << "Clearing the desktop proxy failed";
    }
}

NullableString SystemProxyService::Owned() const
{
    QMutexLocker lock(&m_lock);
    return m_owned;
}

void SystemProxyService::Install(std::shared_ptr<SystemProxyService> service)
{
    InstalledService& i = installed();
    QMutexLocker lock(&i.Lock);
    i.Service = std::move(service);
}

std::shared_ptr<SystemProxyService> SystemProxyService::Installed()
{
    InstalledService& i = installed();
    QMutexLocker lock(&i.Lock);
    return i.Service;
}

void SystemProxyService::SetProxy(const QString& host, int port)
{
    if (auto service = installedOrWarn())
        service->Set(host, port);
}

void SystemProxyService::ClearProxy()
{
    if (auto service = installedOrWarn())
        service->Clear();
}

NullableString SystemProxyService::Ownership()
{
    auto service = Installed();
    return service ? service->Owned() : std::nullopt;
}

QCoro::Task<void> SystemProxyService::SetProxyAsync(QString host, int port)
{
    auto service = installedOrWarn();
    if (!service)
        co_return;
    std::function<void()> step = [service, host = std::move(host), port]() { service->Set(host, port); };
    co_await onPool(std::move(step));
}

QCoro::Task<void> SystemProxyService::ClearProxyAsync()
{
    auto service = installedOrWarn();
    if (!service)
        co_return;
    std::function<void()> step = [service]() { service->Clear(); };
    co_await onPool(std::move(step));
}
