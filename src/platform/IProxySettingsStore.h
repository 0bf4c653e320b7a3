#pragma once

#include "util/NullableString.h"

#include <QString>

#include <optional>

// How the desktop's proxy setting routes traffic.
enum class ProxyMode
{
    Off,       // no proxy
    Manual,    // the host and port pairs below
    Automatic, // a configuration script (PAC) or discovery
    Other,     // anything else (for example "use the environment")
};

// The two host and port pairs a proxy set for the program points at it.
enum class ProxyScheme
{
    Http,
    Https
};

// Each value a proxy set for the program writes over, and puts back afterwards.
enum class ProxyValue
{
    Mode,
    HttpServer,
    HttpsServer,
    BypassList,
};

// The desktop's per-user proxy setting. It may live in several places at once
// (one per desktop toolkit: GNOME's settings, KDE's kioslaverc), each a whole
// copy of its own that the user may change on their own; every read and write
// names its place by index (0 .. LocationCount() - 1). Writes answer false when
// the value could not be written; reads give none when it could not be read.
class IProxySettingsStore
{
public:
    virtual ~IProxySettingsStore() = default;

    // Whether the setting can be reached at all; nothing is written when not.
    // Finds the places the setting lives in.
    virtual bool Open() = 0;
    virtual int LocationCount() = 0;
    // A name for the place that stays the same from one run to the next.
    virtual QString LocationName(int location) = 0;

    virtual std::optional<ProxyMode> ReadMode(int location) = 0;
    // Off or Manual.
    virtual bool WriteMode(int location, ProxyMode mode) = 0;
    // The "host:port" of one pair, or none when that pair is not set.
    virtual NullableString ReadProxyServer(int location, ProxyScheme scheme) = 0;
    virtual bool WriteProxyServer(int location, ProxyScheme scheme, const QString& hostAndPort) = 0;
    // Unsets one pair; an unset one is no error.
    virtual bool DeleteProxyServer(int location, ProxyScheme scheme) = 0;
    // The bypass list in the program's form ("localhost;127.*;...;<local>").
    virtual bool WriteProxyOverride(int location, const QString& bypassList) = 0;
    // A value as the place itself stores it, to be put back exactly as it was;
    // an unset value reads as empty. None when it could not be read.
    virtual NullableString ReadStoredValue(int location, ProxyValue value) = 0;
    // Writes back a value in the form ReadStoredValue gave; empty unsets it.
    virtual bool WriteStoredValue(int location, ProxyValue value, const QString& stored) = 0;
    // Tells running programs that the setting changed; failures are ignored.
    virtual void NotifyChanged() = 0;
};
