#pragma once

#include "util/NullableString.h"
#include "viewmodels/forms/DialogButton.h"
#include "viewmodels/forms/TunInterfaceChoice.h"

#include <QList>
#include <QStringList>
#include <QStringView>

#include <optional>

class AppSettings;
class INetworkInterfaces;

// The confirmation shown before TUN mode is turned on, with the TUN options on
// the way: MTU, outbound interface, IPv6 and the leak guard. It writes into the
// settings only when confirmed.
class TunConfirmationForm
{
public:
    // `interfaces` lists the machine's interfaces once, now; null offers none.
    TunConfirmationForm(int mtu, const NullableString& interfaceName, bool ipv6, bool leakGuard, INetworkInterfaces* interfaces);
    // Built from the settings' four TUN options.
    TunConfirmationForm(const AppSettings& settings, INetworkInterfaces* interfaces);

    // The names of the interfaces that are up and not TUN-like, sorted for the
    // user's language; none when they cannot be listed.
    static QStringList EnumerateActiveInterfaceNames(INetworkInterfaces* interfaces);

    // The MTU field as typed: no value when emptied; a text that is no number
    // keeps the previous value. The field has no range: the read-back decides.
    std::optional<double> MtuValue() const { return m_mtu; }
    void SetMtuText(QStringView text);
    void SetMtuValue(std::optional<double> value) { m_mtu = value; }
    // The field cut toward zero (beyond the int range: its nearer end; empty:
    // 1500), then kept when it lies in 68..9000, else 1500.
    int Mtu() const;

    const QList<TunInterfaceChoice>& InterfaceChoices() const { return m_choices; }
    int SelectedInterfaceIndex() const { return m_selected; }
    void SetSelectedInterfaceIndex(int index) { m_selected = index; }
    // The selected item's value; "auto" when nothing is selected.
    QString SelectedInterface() const;

    bool Ipv6Enabled() const { return m_ipv6; }
    void SetIpv6Enabled(bool on) { m_ipv6 = on; }
    bool LeakGuardEnabled() const { return m_leakGuard; }
    void SetLeakGuardEnabled(bool on) { m_leakGuard = on; }

    // The further options start hidden.
    bool MoreOptionsVisible() const { return m_moreOptions; }
    void ToggleMoreOptions() { m_moreOptions = !m_moreOptions; }

    // Closed with the primary button: writes the four options into `settings`
    // and gives true. Any other close writes nothing and gives false.
    bool Close(DialogButton button, AppSettings& settings) const;

private:
    void PopulateInterfaceChoices(const QString& current, const QStringList& names);

    std::optional<double> m_mtu;
    QList<TunInterfaceChoice> m_choices;
    int m_selected = 0;
    bool m_ipv6 = false;
    bool m_leakGuard = false;
    bool m_moreOptions = false;
};
