#pragma once

#include "platform/IProxySettingsStore.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

// The desktop proxy setting on Linux: GNOME's org.gnome.system.proxy through
// the gsettings program, and, when the desktop is KDE, the [Proxy Settings]
// group of kioslaverc as well, so that programs of both toolkits follow.
// Each is a location of its own. The values map as: mode <-> mode
// none/manual/auto (ProxyType 0/1/2 or 3), the pairs <-> the http and https
// schemas' host and port (httpProxy, httpsProxy), bypass list <-> ignore-hosts
// (NoProxyFor). Stored forms are GVariant texts (a pair's host and port on two
// lines, none when it has no host) and kioslaverc's values.
class LinuxProxySettingsStore : public IProxySettingsStore
{
public:
    bool Open() override;
    int LocationCount() override;
    QString LocationName(int location) override;
    std::optional<ProxyMode> ReadMode(int location) override;
    bool WriteMode(int location, ProxyMode mode) override;
    NullableString ReadProxyServer(int location, ProxyScheme scheme) override;
    bool WriteProxyServer(int location, ProxyScheme scheme, const QString& hostAndPort) override;
    bool DeleteProxyServer(int location, ProxyScheme scheme) override;
    bool WriteProxyOverride(int location, const QString& bypassList) override;
    NullableString ReadStoredValue(int location, ProxyValue value) override;
    bool WriteStoredValue(int location, ProxyValue value, const QString& stored) override;
    void NotifyChanged() override;

    // "10.*" -> "10.0.0.0/8"; "<local>" has no equivalent and is dropped;
    // anything else is kept as it is.
    static QStringList TranslateBypassList(const QString& bypassList);
    // GVariant text forms used on the gsettings command line.
    static QString GVariantString(const QString& text);
    static std::optional<QString> ParseGVariantString(const QString& text);

    static QString KdeConfigFile();

private:
    enum class Location
    {
        Gnome,
        Kde
    };
    std::optional<Location> LocationAt(int index) const;
    bool IsKde() const;
    bool GnomeAvailable();
    bool Gsettings(const QStringList& arguments, QByteArray* output = nullptr);
    bool SetKdeValues(const QList<std::pair<QString, std::optional<QString>>>& values);
    std::optional<QString> ReadKdeValue(const QString& key);

    std::optional<bool> m_gnomeAvailable;
    QList<Location> m_locations;
};
