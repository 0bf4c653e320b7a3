#pragma once

#include "system/SystemProxyRecord.h"
#include "util/NullableString.h"

#include <QCoroTask>
#include <QMutex>
#include <QString>

#include <memory>

class IProcessWatch;
class IProxySettingsStore;

// Points the user's desktop proxy setting at the program's local inbound while
// a session runs in system-proxy mode, and takes it away again. It removes only
// what this process set and is still in place, pair by pair: a proxy the user
// or another program configured meanwhile stays, and so does an automatic
// (script) proxy the user switched to.
//
// What it writes replaces the user's own setting (the mode, each pair, the
// bypass list); each value the user had comes back when the proxy is cleared,
// wherever the place still holds what was written here. With a record file,
// what it owns and replaced is kept on disk too (written when it sets the
// proxy, removed once cleared), so that the start after a run that was killed
// can take away what that run left and put back the user's, by the same rules.
//
// One instance per process, behind one lock; callable from any thread. Nothing
// here ever fails to its caller. The static face works on the instance the
// composition root (or a test) installs; without one it touches nothing.
class SystemProxyService
{
public:
    static const QString ProxyBypassList;

    // Without a record file nothing is kept on disk; without a process watch
    // any recorded owner but this process counts as gone.
    explicit SystemProxyService(std::shared_ptr<IProxySettingsStore> store, QString recordFile = {},
                                std::shared_ptr<IProcessWatch> processes = {});

    void Set(const QString& host, int port);
    void Clear();
    // Takes away the proxy an earlier run recorded and never cleared, once per
    // instance, unless that run still lives. Set does this first by itself.
    void ClearLeftover();
    // The "host:port" this instance wrote last and has not cleared.
    NullableString Owned() const;

    static void Install(std::shared_ptr<SystemProxyService> service);
    static std::shared_ptr<SystemProxyService> Installed();

    static void SetProxy(const QString& host, int port);
    static void ClearProxy();
    static NullableString Ownership();
    // For the main instance at start-up: ClearLeftover off the UI thread.
    static void ClearLeftoverInBackground();

    // The same off the UI thread, for callers on it: the desktop's setting is
    // written by outside programs that take their time. They run on threads of
    // their own, never queued behind the shared pool's long work.
    static QCoro::Task<void> SetProxyAsync(QString host, int port);
    static QCoro::Task<void> ClearProxyAsync();

private:
    // Which of a place's values still hold what this process wrote.
    struct PlaceState
    {
        bool Mode = false;
        bool Pairs[2] = {false, false};
    };

    void clearLocked(bool& changed);
    void clearLeftoverLocked();
    PlaceState stateOf(int location);
    bool isStillOurs(const PlaceState& state, ProxyValue value, const QString& stored,
                     const SystemProxyRecord::ReplacedValue* replaced) const;
    // Clears one place; false when a write failed (the ownership is then kept).
    bool clearPlace(int location, bool& changed);
    bool putBack(int location, ProxyValue value);
    SystemProxyRecord::ReplacedValue* replacedOf(const QString& place, ProxyValue value);
    void keepRecord();

    mutable QMutex m_lock;
    std::shared_ptr<IProxySettingsStore> m_store;
    const QString m_recordFile;
    std::shared_ptr<IProcessWatch> m_processes;
    bool m_leftoverChecked = false;
    NullableString m_owned;
    // Per place, the values the user had, while owning.
    QList<SystemProxyRecord::ReplacedValue> m_replaced;
};
