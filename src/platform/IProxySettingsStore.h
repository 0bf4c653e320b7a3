#pragma once

#include "util/NullableString.h"

#include <QString>

// The desktop's per-user proxy setting, seen as the three values the program
// manages: whether the proxy is on, the "host:port" it points at, and the
// bypass list ("localhost;127.*;...;<local>"). Every call answers false when the
// setting could not be read or written.
class IProxySettingsStore
{
public:
    virtual ~IProxySettingsStore() = default;

    // Whether the setting can be reached at all; nothing is written when not.
    virtual bool Open() = 0;
    virtual bool WriteProxyEnable(bool enabled) = 0;
    virtual bool WriteProxyServer(const QString& hostAndPort) = 0;
    // The current "host:port", or none when no proxy server is set.
    virtual NullableString ReadProxyServer() = 0;
    // Removes the proxy server; a missing one is no error.
    virtual bool DeleteProxyServer() = 0;
    virtual bool WriteProxyOverride(const QString& bypassList) = 0;
    // Tells running programs that the setting changed; failures are ignored.
    virtual void NotifyChanged() = 0;
};
