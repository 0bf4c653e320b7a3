/*
 * Keeps the proxy settings of several places in a list, with the location number as its index. The
 * typed calls and the stored-value calls work on the same fields, so what one writes the other
 * reads back. FailWrites makes each write return false before it touches anything, while
 * NotifyChanged merely counts.
 */
#include "fakes/FakeProxySettingsStore.h"

bool FakeProxySettingsStore::Open()
{
    // Counted even when the opening is refused.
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

// Returns a reference into Places, so callers can assign or reset the value in place. The index
// isn't checked: it must be from 0 to LocationCount() - 1.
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
    // An empty list is stored here as present but empty, whereas WriteStoredValue turns empty text
    // into an absent one.
    Places[location].Override = bypassList;
    return true;
}

NullableString FakeProxySettingsStore::ReadStoredValue(int location, ProxyValue value)
{
    Place& place = Places[location];
    switch (value) {
    case ProxyValue::Mode:
        if (!place.Mode)
            return std::nullopt;
        return QString::number(int(*place.Mode));
    // An absent server reads as empty text, not as null; null is kept for a value that can't be
    // given.
    case ProxyValue::HttpServer:
        return place.Http.value_or(QString());
    case ProxyValue::HttpsServer:
        return place.Https.value_or(QString());
    case ProxyValue::BypassList:
        if (FailOverrideReads)
            return std::nullopt;
        return place.Override.value_or(QString());
    }
    return std::nullopt;
}

bool FakeProxySettingsStore::WriteStoredValue(int location, ProxyValue value, const QString& stored)
{
    if (FailWrites)
        return false;
    Place& place = Places[location];
    // The inverse of ReadStoredValue: empty text makes the value absent again, so a saved state
    // survives the round trip.
    const NullableString text = stored.isEmpty() ? NullableString() : NullableString(stored);
    switch (value) {
    case ProxyValue::Mode: {
        bool ok = false;
        const int mode = stored.toInt(&ok);
        // Text that is no number, or a number outside Off to Other, is refused and the old mode
        // stays. The check needs Off to remain the lowest and Other the highest enumerator.
        if (!ok || mode < int(ProxyMode::Off) || mode > int(ProxyMode::Other))
            return false;
        place.Mode = ProxyMode(mode);
        return true;
    }
    case ProxyValue::HttpServer:
        place.Http = text;
        return true;
    case ProxyValue::HttpsServer:
        place.Https = text;
        return true;
    case ProxyValue::BypassList:
        place.Override = text;
        return true;
    }
    return false;
}

void FakeProxySettingsStore::NotifyChanged()
{
    ++NotifyCount;
}
