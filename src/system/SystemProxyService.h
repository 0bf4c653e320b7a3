#pragma once

#include "util/NullableString.h"

#include <QCoroTask>
#include <QMutex>
#include <QString>

#include <memory>

class IProxySettingsStore;

// Points the user's desktop proxy setting at the program's local inbound while
// a session runs in system-proxy mode, and takes it away again. It removes only
// what this process set and is still in place, pair by pair: a proxy the user
// or another program configured meanwhile stays, and so does an automatic
// (script) proxy the user switched to.
//
// One instance per process, behind one lock; callable from any thread. Nothing
// here ever fails to its caller. The static face works on the instance the
// composition root (or a test) installs; without one it touches nothing.
class SystemProxyService
{
public:
    static const QString ProxyBypassList;

    explicit SystemProxyService(std::shared_ptr<IProxySettingsStore> store);

    void Set(const QString& host, int port);
    void Clear();
    // The "host:port" this instance wrote last and has not cleared.
    NullableString Owned() const;

    static void Install(std::shared_ptr<SystemProxyService> service);
    static std::shared_ptr<SystemProxyService> Installed();

    static void SetProxy(const QString& host, int port);
    static void ClearProxy();
    static NullableString Ownership();

    // The same on the thread pool, for callers on the UI thread: the desktop's
    // setting is written by outside programs that take their time.
    static QCoro::Task<void> SetProxyAsync(QString host, int port);
    static QCoro::Task<void> ClearProxyAsync();

private:
    // Clears one place; false when a write failed (the ownership is then kept).
    bool clearPlace(int location, bool& changed);

    mutable QMutex m_lock;
    std::shared_ptr<IProxySettingsStore> m_store;
    NullableString m_owned;
};
