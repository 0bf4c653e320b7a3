/*
 * Collects the TUN options in a form that leaves the settings alone until the primary button
 * closes it. Construction lists the usable interfaces once and builds the choices from them, with
 * the stored interface selected. The MTU stays as entered, possibly empty, and becomes a valid
 * number only when Mtu reads it, which Close does too.
 */
#include "viewmodels/forms/TunConfirmationForm.h"

#include "config/XrayConfigConstants.h"
#include "models/AppSettings.h"
#include "platform/INetworkInterfaces.h"
#include "system/TunService.h"
#include "util/TextRules.h"
#include "viewmodels/ViewModelsLog.h"
#include "viewmodels/forms/NumberBoxInput.h"

#include <algorithm>
#include <limits>

namespace {
const QString Automatic = QStringLiteral("auto");
}

TunConfirmationForm::TunConfirmationForm(int mtu, const NullableString& interfaceName, bool ipv6, bool leakGuard,
                                         INetworkInterfaces* interfaces)
    : m_mtu(mtu)
    , m_ipv6(ipv6)
    , m_leakGuard(leakGuard)
{
    PopulateInterfaceChoices(interfaceName.value_or(QString()), EnumerateActiveInterfaceNames(interfaces));
}

TunConfirmationForm::TunConfirmationForm(const AppSettings& settings, INetworkInterfaces* interfaces)
    : TunConfirmationForm(settings.TunMtu, settings.TunOutboundInterface, settings.TunIpv6Enabled, settings.TunLeakGuardEnabled, interfaces)
{}

QStringList TunConfirmationForm::EnumerateActiveInterfaceNames(INetworkInterfaces* interfaces)
{
    QStringList names;
    if (!interfaces)
        return names;
    const std::optional<QList<NetworkInterfaceFacts>> all = interfaces->Enumerate();
    // No value means the listing failed, which is logged; an empty list is a normal result and
    // passes silently.
    if (!all) {
        qCWarning(lcViewModels) << "The network interfaces could not be listed; only the automatic choice is offered";
        return names;
    }
    for (const NetworkInterfaceFacts& iface : *all) {
        if (iface.IsUp && !TunService::IsTunLikeInterface(iface))
            names.append(iface.Name);
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    return names;
}

void TunConfirmationForm::PopulateInterfaceChoices(const QString& current, const QStringList& names)
{
    m_choices.clear();
    // Must stay first: position 0 is the fallback selection below.
    m_choices.append(TunInterfaceChoice{Automatic, true});
    int match = -1;
    for (const QString& name : names) {
        // The size before the append is the position this name is about to get: 1 for the first
        // name, after the automatic item. Only the first name equal to the stored one, ignoring
        // case, is taken.
        if (match < 0 && TextRules::EqualsIgnoreCase(name, current))
            match = int(m_choices.size());
        m_choices.append(TunInterfaceChoice{name, false});
    }
    // A stored interface that is not up now stays offered and selected.
    if (match < 0 && !TextRules::IsWhiteSpaceOnly(current) && !TextRules::EqualsIgnoreCase(current, Automatic)) {
        match = int(m_choices.size());
        m_choices.append(TunInterfaceChoice{current, false});
    }
    // No match is left for a blank or "auto" setting, which selects the automatic item.
    m_selected = match >= 0 ? match : 0;
}

void TunConfirmationForm::SetMtuText(QStringView text)
{
    // The widest double range stands for no limit, so an out-of-range number stays in the field as
    // typed.
    m_mtu = NumberBoxInput::Commit(text, m_mtu, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
}

int TunConfirmationForm::Mtu() const
{
    // Cut to an integer before the range check: 67.9 becomes 67, which is below 68 and so gives
    // 1500.
    return XrayConfigConstants::NormalizeTunMtu(NumberBoxInput::ToInt(m_mtu, XrayConfigConstants::DefaultTunMtu));
}

QString TunConfirmationForm::SelectedInterface() const
{
    // The index setter checks nothing, so -1 or a position past the end is caught here.
    if (m_selected < 0 || m_selected >= m_choices.size())
        return Automatic;
    return m_choices.at(m_selected).Tag;
}

bool TunConfirmationForm::Close(DialogButton button, AppSettings& settings) const
{
    if (button != DialogButton::Primary)
        return false;
    // Stores the normalized MTU, not the raw field value.
    settings.TunMtu = Mtu();
    settings.TunOutboundInterface = SelectedInterface();
    settings.TunIpv6Enabled = m_ipv6;
    settings.TunLeakGuardEnabled = m_leakGuard;
    return true;
}
