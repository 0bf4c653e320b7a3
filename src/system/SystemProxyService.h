#pragma once

#include "util/NullableString.h"

#include <QString>

#include <memory>

class IProxySettingsStore;

// Points the user's desktop proxy setting at the program's local inbound while
// a session runs in system-proxy mode, and takes it away again. It removes only
// a proxy this process set that is still in place: one the user or another
// program configured meanwhile stays.
//
// Process-wide state behind one lock; callable from any thread. Nothing here
// ever fails to its caller.
class SystemProxyService
{
public:
    static const QString ProxyBypassList;

    static void SetProxy(const QString& host, int port);
    static void ClearProxy();
    // Tells running programs that the setting changed; failures are ignored.
    static void NotifyWindows();

    // The store the service works on (default: the desktop's). Replacing it
    // also forgets what this process wrote.
    static void UseStore(std::shared_ptr<IProxySettingsStore> store);
    // The "host:port" this process wrote last and has not cleared.
    static NullableString Ownership();
};
