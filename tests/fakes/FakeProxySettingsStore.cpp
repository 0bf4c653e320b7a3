#include "fakes/FakeProxySettingsStore.h"

bool FakeProxySettingsStore::Open()
{
    ++OpenCount;
    return Openable;
}

bool FakeProxySettingsStore::WriteProxyEnable(bool enabled)
{
    if (FailWrites)
        return false;
    Enabled = enabled;
    return true;
}

bool FakeProxySettingsStore::WriteProxyServer(const QString& hostAndPort)
{
    if (FailWrites)
        return false;
    Server = hostAndPort;
    return true;
}

NullableString FakeProxySettingsStore::ReadProxyServer()
{
    return Server;
}

bool FakeProxySettingsStore::DeleteProxyServer()
{
    if (FailWrites)
        return false;
    Server.reset();
    return true;
}

bool FakeProxySettingsStore::WriteProxyOverride(const QString& bypassList)
{
    if (FailWrites)
        return false;
    Override = bypassList;
    return true;
}

void FakeProxySettingsStore::NotifyChanged()
{
    ++NotifyCount;
}
