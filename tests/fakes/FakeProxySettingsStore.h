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
    QList<Place> Places;
    int OpenCount = 0;
    int NotifyCount = 0;

    // The first place, for the tests that need only one.
    Place& First() { return Places.first(); }

    bool Open() override;
    int LocationCount() override;
    std::optional<ProxyMode> ReadMode(int location) override;
    bool WriteMode(int location, ProxyMode mode) override;
    NullableString ReadProxyServer(int location, ProxyScheme scheme) override;
    bool WriteProxyServer(int location, ProxyScheme scheme, const QString& hostAndPort) override;
    bool DeleteProxyServer(int location, ProxyScheme scheme) override;
    bool WriteProxyOverride(int location, const QString& bypassList) override;
    void NotifyChanged() override;

private:
    NullableString& pair(int location, ProxyScheme scheme);
};
