#pragma once

#include "platform/IProxySettingsStore.h"

#include <optional>

// The three proxy values in memory, with switches for the failures.
class FakeProxySettingsStore : public IProxySettingsStore
{
public:
    bool Openable = true;
    bool FailWrites = false;
    std::optional<bool> Enabled;
    NullableString Server;
    NullableString Override;
    int OpenCount = 0;
    int NotifyCount = 0;

    bool Open() override;
    bool WriteProxyEnable(bool enabled) override;
    bool WriteProxyServer(const QString& hostAndPort) override;
    NullableString ReadProxyServer() override;
    bool DeleteProxyServer() override;
    bool WriteProxyOverride(const QString& bypassList) override;
    void NotifyChanged() override;
};
