#include "system/SystemProxyService.h"

#include "platform/IProcessWatch.h"
#include "platform/IProxySettingsStore.h"
#include "system/SystemLog.h"
#include "util/TextRules.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QThreadPool>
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

constexpr ProxyValue kReplacedValues[] = {ProxyValue::Mode, ProxyValue::HttpServer, ProxyValue::HttpsServer, ProxyValue::BypassList};

// The service's calls wait on outside programs. They get a thread of their own:
// on the shared pool, a clear at the end of a session would queue behind its
// long work (an update download, a big read). One thread is enough, as every
// call takes the service's lock. Never destroyed: a call still waiting on an
// outside program must not hold up the exit.
QThreadPool& proxyCalls()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("SystemProxyCalls"));
        return p;
    }();
    return *pool;
}

// Runs a step of the service on its own thread and waits for it without
// blocking the caller's thread.
QCoro::Task<void> onProxyThread(std::function<void()> step)
{
    QFuture<void> future = QtConcurrent::run(&proxyCalls(), std::move(step));
    co_await future;
}

} // namespace

const QString SystemProxyService::ProxyBypassList
    = QStringLiteral("localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;172.24.*;172.25.*;"
                     "172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;192.168.*;<local>");

SystemProxyService::SystemProxyService(std::shared_ptr<IProxySettingsStore> store, QString recordFile,
                                       std::shared_ptr<IProcessWatch> processes)
    : m_store(std::move(store))
    , m_recordFile(std::move(recordFile))
    , m_processes(std::move(processes))
{}

SystemProxyRecord::ReplacedValue* SystemProxyService::replacedOf(const QString& place, ProxyValue value)
{
    for (SystemProxyRecord::ReplacedValue& r : m_replaced) {
        if (r.Place == place && r.Value == value)
            return &r;
    }
    return nullptr;
}

SystemProxyService::PlaceState SystemProxyService::stateOf(int location)
{
    PlaceState state;
    bool foreign = false;
    const ProxyScheme schemes[2] = {ProxyScheme::Http, ProxyScheme::Https};
    for (int k = 0; k < 2; ++k) {
        const NullableString current = m_store->ReadProxyServer(location, schemes[k]);
        state.Pairs[k] = isOwned(current, *m_owned);
        foreign = foreign || (current && !current->isEmpty() && !state.Pairs[k]);
    }
    // The mode covers every pair, and automatic proxies too: it is ours only
    // while it is still the manual one we set and no pair points elsewhere.
    state.Mode = (state.Pairs[0] || state.Pairs[1]) && !foreign && m_store->ReadMode(location) == ProxyMode::Manual;
    return state;
}

bool SystemProxyService::isStillOurs(const PlaceState& state, ProxyValue value, const QString& stored,
                                     const SystemProxyRecord::ReplacedValue* replaced) const
{
    switch (value) {
    case ProxyValue::Mode:
        return state.Mode;
    case ProxyValue::HttpServer:
        return state.Pairs[0];
    case ProxyValue::HttpsServer:
        return state.Pairs[1];
    case ProxyValue::BypassList:
        // A place may store the list in a form of its own: compared as read back.
        return replaced && !replaced->Ours.isEmpty() && stored == replaced->Ours;
    }
    return false;
}

bool SystemProxyService::putBack(int location, ProxyValue value)
{
    if (const SystemProxyRecord::ReplacedValue* r = replacedOf(m_store->LocationName(location), value))
        return m_store->WriteStoredValue(location, value, r->User);
    // Not known what the user had (it could not be read, or an older run's
    // record): the proxy is switched off as it always was.
    switch (value) {
    case ProxyValue::Mode:
        return m_store->WriteMode(location, ProxyMode::Off);
    case ProxyValue::HttpServer:
        return m_store->DeleteProxyServer(location, ProxyScheme::Http);
    case ProxyValue::HttpsServer:
        return m_store->DeleteProxyServer(location, ProxyScheme::Https);
    case ProxyValue::BypassList:
        return true;
    }
    return true;
}

void SystemProxyService::keepRecord()
{
    if (m_recordFile.isEmpty() || !m_owned)
        return;
    SystemProxyRecord record;
    record.Server = *m_owned;
    record.ProcessId = QCoreApplication::applicationPid();
    record.ProcessStart = m_processes ? m_processes->Look(record.ProcessId).StartTime : 0;
    record.Replaced = m_replaced;
    record.Write(m_recordFile);
}

void SystemProxyService::Set(const QString& host, int port)
{
    QMutexLocker lock(&m_lock);
    try {
        // A proxy left by a killed run goes before this one is written, or
        // its record would be lost under ours.
        clearLeftoverLocked();
        if (!m_store || !m_store->Open()) {
            qCWarning(lcSystem).noquote() << "The desktop proxy setting cannot be reached; the proxy is not set";
            return;
        }
        const QString value = host + QLatin1Char(':') + QString::number(port);
        const int places = m_store->LocationCount();
        // The values ours is about to replace: the user's, unless a value there
        // is still the one an earlier Set wrote, which replaced the user's.
        QList<SystemProxyRecord::ReplacedValue> replaced;
        for (int i = 0; i < places; ++i) {
            const QString place = m_store->LocationName(i);
            const PlaceState state = m_owned ? stateOf(i) : PlaceState();
            for (const ProxyValue kind : kReplacedValues) {
                const NullableString current = m_store->ReadStoredValue(i, kind);
                if (!current)
                    continue; // not known, so never put back
                const SystemProxyRecord::ReplacedValue* earlier = m_owned ? replacedOf(place, kind) : nullptr;
                if (m_owned && isStillOurs(state, kind, *current, earlier)) {
                    // Ours without a note of the user's: nothing to put back.
                    if (earlier)
                        replaced.append({place, kind, earlier->User, {}});
                    continue;
                }
                replaced.append({place, kind, *current, {}});
            }
        }
        bool recorded = false;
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
                if (!recorded) {
                    m_replaced = replaced;
                    keepRecord();
                    recorded = true;
                }
            }
        }
        for (int i = 0; i < places; ++i) {
            if (!m_store->WriteProxyOverride(i, ProxyBypassList)) {
                qCWarning(lcSystem).noquote() << "Cannot write the desktop proxy's bypass list";
                keepRecord();
                return;
            }
            // Read back in the place's own form: clearing compares with it.
            if (SystemProxyRecord::ReplacedValue* r = replacedOf(m_store->LocationName(i), ProxyValue::BypassList)) {
                const NullableString ours = m_store->ReadStoredValue(i, ProxyValue::BypassList);
                if (ours)
                    r->Ours = *ours;
                else
                    m_replaced.removeIf([&](const SystemProxyRecord::ReplacedValue& x) { return &x == r; });
            }
        }
        keepRecord();
        m_store->NotifyChanged();
    } catch (const std::exception& e) {
        qCWarning(lcSystem).noquote() << "Setting the desktop proxy failed:" << e.what();
    } catch (...) {
        qCWarning(lcSystem).noquote() << "Setting the desktop proxy failed";
    }
}

bool SystemProxyService::clearPlace(int location, bool& changed)
{
    const PlaceState state = stateOf(location);
    // What the user changed meanwhile stays as they made it; what is still ours
    // goes back to what they had. The mode first: programs that follow it stop
    // using our proxy at once.
    for (const ProxyValue value : kReplacedValues) {
        bool ours = false;
        if (value == ProxyValue::BypassList) {
            const SystemProxyRecord::ReplacedValue* r = replacedOf(m_store->LocationName(location), value);
            const NullableString current = r ? m_store->ReadStoredValue(location, value) : std::nullopt;
            ours = current && isStillOurs(state, value, *current, r);
        } else {
            ours = isStillOurs(state, value, {}, nullptr);
        }
        if (!ours)
            continue;
        if (!putBack(location, value))
            return false;
        changed = true;
    }
    return true;
}

void SystemProxyService::clearLocked(bool& changed)
{
    if (!m_owned)
        return;
    if (!m_store || !m_store->Open()) {
        qCWarning(lcSystem).noquote() << "The desktop proxy setting cannot be reached; clearing is tried again later";
        return; // ownership kept: a later call tries again
    }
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
    m_replaced.clear();
    if (!m_recordFile.isEmpty())
        SystemProxyRecord::Remove(m_recordFile);
}

void SystemProxyService::Clear()
{
    QMutexLocker lock(&m_lock);
    try {
        bool changed = false;
        clearLocked(changed);
    } catch (const std::exception& e) {
        qCWarning(lcSystem).noquote() << "Clearing the desktop proxy failed:" << e.what();
    } catch (...) {
        qCWarning(lcSystem).noquote() << "Clearing the desktop proxy failed";
    }
}

void SystemProxyService::clearLeftoverLocked()
{
    if (m_leftoverChecked || m_recordFile.isEmpty())
        return;
    m_leftoverChecked = true;
    const std::optional<SystemProxyRecord> record = SystemProxyRecord::Read(m_recordFile);
    if (!record || m_owned)
        return;
    // The run that wrote it may still be running (a second copy started
    // beside it): its proxy is not a leftover. The start time tells it from a
    // process that got the same id later.
    const qint64 self = QCoreApplication::applicationPid();
    if (m_processes && record->ProcessId > 1 && record->ProcessId != self) {
        const ProcessSnapshot owner = m_processes->Look(record->ProcessId);
        if (owner.Alive && (record->ProcessStart == 0 || owner.StartTime == 0 || owner.StartTime == record->ProcessStart)) {
            qCInfo(lcSystem).noquote() << "The desktop proxy" << record->Server << "belongs to a run that is still alive (pid"
                                       << record->ProcessId << "); it stays";
            return;
        }
    }
    m_owned = record->Server;
    m_replaced = record->Replaced;
    bool changed = false;
    clearLocked(changed);
    if (m_owned)
        qCWarning(lcSystem).noquote() << "The desktop proxy" << record->Server
                                      << "left by an earlier run that did not end cleanly could not be taken away yet";
    else if (changed)
        qCInfo(lcSystem).noquote() << "Took away the desktop proxy" << record->Server << "left by an earlier run that did not end cleanly";
    else
        qCInfo(lcSystem).noquote() << "The desktop proxy left by an earlier run that did not end cleanly (" + record->Server
                + ") was changed since; it stays as it is";
}

void SystemProxyService::ClearLeftover()
{
    QMutexLocker lock(&m_lock);
    try {
        clearLeftoverLocked();
    } catch (const std::exception& e) {
        qCWarning(lcSystem).noquote() << "Clearing the desktop proxy of an earlier run failed:" << e.what();
    } catch (...) {
        qCWarning(lcSystem).noquote() << "Clearing the desktop proxy of an earlier run failed";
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

void SystemProxyService::ClearLeftoverInBackground()
{
    auto service = Installed();
    if (!service)
        return;
    proxyCalls().start([service] { service->ClearLeftover(); });
}

QCoro::Task<void> SystemProxyService::SetProxyAsync(QString host, int port)
{
    auto service = installedOrWarn();
    if (!service)
        co_return;
    std::function<void()> step = [service, host = std::move(host), port]() { service->Set(host, port); };
    co_await onProxyThread(std::move(step));
}

QCoro::Task<void> SystemProxyService::ClearProxyAsync()
{
    auto service = installedOrWarn();
    if (!service)
        co_return;
    std::function<void()> step = [service]() { service->Clear(); };
    co_await onProxyThread(std::move(step));
}
