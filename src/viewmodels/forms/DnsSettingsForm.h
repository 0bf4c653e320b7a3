#pragma once

#include "viewmodels/forms/DialogButton.h"
#include "viewmodels/forms/DnsPreset.h"

#include <QList>
#include <QString>
#include <QStringList>

class AppSettings;

// The DNS settings dialog: servers for direct and proxied traffic, the query
// strategy, the cache and FakeDNS. Nothing is checked: any text is a server for
// the configuration builder to interpret. Settings are written only by Save.
class DnsSettingsForm
{
public:
    DnsSettingsForm(const AppSettings& settings, bool fakeDnsAvailable);

    static const QList<DnsPreset>& DirectPresets();
    static const QList<DnsPreset>& ProxyPresets();
    // The stored values of the strategy choice, in its order.
    static const QStringList& StrategyValues();
    static const QStringList& StrategyLabelKeys();
    // 1 for exactly "UseIPv6", 2 for exactly "UseIP", else 0.
    static int StrategyIndexOf(const QString& stored);

    QString DirectServer() const { return m_direct; }
    void SetDirectServer(const QString& text) { m_direct = text; }
    QString ProxyServer() const { return m_proxy; }
    void SetProxyServer(const QString& text) { m_proxy = text; }
    // A preset button puts its value into its group's box; other indexes do nothing.
    void ApplyDirectPreset(int index);
    void ApplyProxyPreset(int index);

    int StrategyIndex() const { return m_strategy; }
    void SetStrategyIndex(int index) { m_strategy = index; }
    bool CacheEnabled() const { return m_cache; }
    void SetCacheEnabled(bool on) { m_cache = on; }

    // The FakeDNS switch is usable only where FakeDNS is available; elsewhere it
    // stays off and the user cannot turn it on.
    bool FakeDnsSwitchEnabled() const { return m_fakeDnsAvailable; }
    bool FakeDnsOn() const { return m_fakeDns; }
    void SetFakeDnsOn(bool on);

    // The reset button: the dialog stays open with the defaults in its controls.
    void ResetDefaults();

    // Writes the controls into `settings` when closed with the primary button;
    // true then, false (nothing written) for any other close.
    bool Close(DialogButton button, AppSettings& settings) const;

private:
    bool m_fakeDnsAvailable;
    QString m_direct;
    QString m_proxy;
    int m_strategy = 0;
    bool m_cache = true;
    bool m_fakeDns = false;
};
