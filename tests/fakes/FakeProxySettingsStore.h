#pragma once

#include "platform/IProxySettingsStore.h"

#include <QList>

#include <optional>

// The proxy setting in memory, in one or more places, with switches for the failures.
class FakeProxySettingsStore : public IProxySettingsStore
{
public:
    struct Place
    {
        std::optional<ProxyMode> Mode = ProxyMode::Off;
        NullableString Http;
        NullableString Https;
        NullableString Override;
    };

    explicit FakeProxySettingsStore(int places = 1) : Places(places) {}

    bool Openable = true;
    bool FailWrites = false;
    // The bypass list cannot be read back (a place whose list is of no form we know).
    bool FailOverrideReads = false;
    QList<Place> Places;
    int OpenCount = 0;
    int NotifyCount = 0;

    // The first place, for the tests that need only one.
    Place& First() { return Places.first(); }

    bool Open() override;
    int LocationCount() override;
    QString LocationName(int location) override;
    std::optional<ProxyMode> ReadMode(int location) override;
    bool WriteMode(int location, ProxyMode mode) override;
    NullableString ReadProxyServer(int location, ProxyScheme scheme) override;
    bool WriteProxyServer(int location, ProxyScheme scheme, const QString& hostAndPort) override;
    bool DeleteProxyServer(int location, ProxyScheme scheme) override;
    bool WriteProxyOverride(int location, const QString& bypassList) override;
    // The mode is stored as its number.
    NullableString ReadStoredValue(int location, ProxyValue value) override;
    bool WriteStoredValue(int location, ProxyValue value, const QString& stored) override;
    void NotifyChanged() override;

private:
    NullableString& pair(int location, ProxyScheme scheme);
};
