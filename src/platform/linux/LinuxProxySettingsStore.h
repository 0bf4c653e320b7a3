#pragma once

#include "platform/IProxySettingsStore.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

// The desktop proxy setting on Linux: GNOME's org.gnome.system.proxy through
// the gsettings program, and, when the desktop is KDE, the [Proxy Settings]
// group of kioslaverc as well, so that programs of both toolkits follow.
// The Windows-style values map as: enable <-> mode manual/none (ProxyType 1/0),
// server <-> http and https host and port, bypass list <-> ignore-hosts
// (NoProxyFor).
class LinuxProxySettingsStore : public IProxySettingsStore
{
public:
    bool Open() override;
    bool WriteProxyEnable(bool enabled) override;
    bool WriteProxyServer(const QString& hostAndPort) override;
    NullableString ReadProxyServer() override;
    bool DeleteProxyServer() override;
    bool WriteProxyOverride(const QString& bypassList) override;
    void NotifyChanged() override;

    // "10.*" -> "10.0.0.0/8"; "<local>" has no equivalent and is dropped;
    // anything else is kept as it is.
    static QStringList TranslateBypassList(const QString& bypassList);
    // GVariant text forms used on the gsettings command line.
    static QString GVariantString(const QString& text);
    static std::optional<QString> ParseGVariantString(const QString& text);

    static QString KdeConfigFile();

private:
    bool IsKde() const;
    bool GnomeAvailable();
    bool Gsettings(const QStringList& arguments, QByteArray* output = nullptr);
    bool SetKdeValues(const QList<std::pair<QString, std::optional<QString>>>& values);
    std::optional<QString> ReadKdeValue(const QString& key);

    std::optional<bool> m_gnomeAvailable;
};
