#include "fakes/FakeProxySettingsStore.h"

bool FakeProxySettingsStore::Open()
{
    ++OpenCount;
    return Openable;
}

int FakeProxySettingsStore::LocationCount()
{
    return int(Places.size());
}

QString FakeProxySettingsStore::LocationName(int location)
{
    return QStringLiteral("place%1").arg(location);
}

NullableString& FakeProxySettingsStore::pair(int location, ProxyScheme scheme)
{
    Place& place = Places[location];
    return scheme == ProxyScheme::Http ? place.Http : place.Https;
}

std::optional<ProxyMode> FakeProxySettingsStore::ReadMode(int location)
{
    return Places[location].Mode;
}

bool FakeProxySettingsStore::WriteMode(int location, ProxyMode mode)
{
    if (FailWrites)
        return false;
    Places[location].Mode = mode;
    return true;
}

NullableString FakeProxySettingsStore::ReadProxyServer(int location, ProxyScheme scheme)
{
    return pair(location, scheme);
}

bool FakeProxySettingsStore::WriteProxyServer(int location, ProxyScheme scheme, const QString& hostAndPort)
{
    if (FailWrites)
        return false;
    pair(location, scheme) = hostAndPort;
    return true;
}

bool FakeProxySettingsStore::DeleteProxyServer(int location, ProxyScheme scheme)
{
    if (FailWrites)
        return false;
    pair(location, scheme).reset();
    return true;
}

bool FakeProxySettingsStore::WriteProxyOverride(int location, const QString& bypassList)
{
    if (FailWrites)
        return false;
    Places[location].Override = bypassList;
    return true;
}

NullableString FakeProxySettingsStore::ReadStoredProxyOverride(int location)
{
    if (FailOverrideReads)
        return std::nullopt;
    return Places[location].Override.value_or(QString());
}

bool FakeProxySettingsStore::WriteStoredProxyOverride(int location, const QString& stored)
{
    if (FailWrites)
        return false;
    Places[location].Override = stored.isEmpty() ? NullableString() : NullableString(stored);
    return true;
}

void FakeProxySettingsStore::NotifyChanged()
{
    ++NotifyCount;
}
