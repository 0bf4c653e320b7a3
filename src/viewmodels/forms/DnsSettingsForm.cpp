/*
 * Keeps an editable copy of the DNS settings while their dialog is open. The constructor reads the
 * settings, with presets, switches and reset changing just the copy, and Close writes it back when
 * the primary button was used. The query strategy is held as an index that links the stored values
 * with their label keys.
 */
#include "viewmodels/forms/DnsSettingsForm.h"

#include "models/AppSettings.h"
#include "util/TextRules.h"

namespace {

// A blank box is stored as null, not as an empty text, so the settings show that no server was
// chosen.
NullableString serverOf(const QString& box)
{
    const QString text = TextRules::Trim(box);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// Fake DNS shows as off when it is unavailable, even if the settings have it on; Close then leaves
// the stored value alone.
DnsSettingsForm::DnsSettingsForm(const AppSettings& settings, bool fakeDnsAvailable)
    : m_fakeDnsAvailable(fakeDnsAvailable)
    , m_direct(settings.DirectDnsServer.value_or(QString()))
    , m_proxy(settings.ProxyDnsServer.value_or(QString()))
    , m_strategy(StrategyIndexOf(settings.DnsQueryStrategy.value_or(QString())))
    , m_cache(settings.DnsCacheEnabled)
    , m_fakeDns(settings.FakeDnsEnabled && fakeDnsAvailable)
{}

const QList<DnsPreset>& DnsSettingsForm::DirectPresets()
{
    // The flag in the middle tells whether the label is a resource key to look up (true) or a text
    // to show as it is (false).
    static const QList<DnsPreset> presets{
        {QStringLiteral("Dns_Provider_Ali"), true, QStringLiteral("223.5.5.5")},
        {QStringLiteral("Dns_Provider_Tencent"), true, QStringLiteral("119.29.29.29")},
        {QStringLiteral("114"), false, QStringLiteral("114.114.114.114")},
        {QStringLiteral("DoH"), false, QStringLiteral("https://dns.alidns.com/dns-query")},
    };
    return presets;
}

const QList<DnsPreset>& DnsSettingsForm::ProxyPresets()
{
    static const QList<DnsPreset> presets{
        {QStringLiteral("Dns_Provider_Google"), true, QStringLiteral("8.8.8.8")},
        {QStringLiteral("CF"), false, QStringLiteral("1.1.1.1")},
        {QStringLiteral("Quad9"), false, QStringLiteral("9.9.9.9")},
        {QStringLiteral("DoH"), false, QStringLiteral("https://cloudflare-dns.com/dns-query")},
    };
    return presets;
}

// The order is shared with StrategyLabelKeys, StrategyIndexOf and Close: index 1 is "UseIPv6" in
// each of them. A change here must be made in all four.
const QStringList& DnsSettingsForm::StrategyValues()
{
    static const QStringList values{QStringLiteral("UseIPv4"), QStringLiteral("UseIPv6"), QStringLiteral("UseIP")};
    return values;
}

const QStringList& DnsSettingsForm::StrategyLabelKeys()
{
    static const QStringList keys{QStringLiteral("Dns_Strategy_V4Only"), QStringLiteral("Dns_Strategy_V6Only"),
                                  QStringLiteral("Dns_Strategy_Auto")};
    return keys;
}

// Needs an exact match, case included. A missing or unknown text gives 0, so it is saved as
// "UseIPv4" the next time the dialog is accepted.
int DnsSettingsForm::StrategyIndexOf(const QString& stored)
{
    if (stored == QLatin1String("UseIPv6"))
        return 1;
    if (stored == QLatin1String("UseIP"))
        return 2;
    return 0;
}

// Replaces whatever the box holds; an index outside the presets leaves it as it is.
void DnsSettingsForm::ApplyDirectPreset(int index)
{
    if (index >= 0 && index < DirectPresets().size())
        m_direct = DirectPresets().at(index).Value;
}

void DnsSettingsForm::ApplyProxyPreset(int index)
{
    if (index >= 0 && index < ProxyPresets().size())
        m_proxy = ProxyPresets().at(index).Value;
}

// Ignored while fake DNS is unavailable, which keeps the switch off as the constructor set it.
void DnsSettingsForm::SetFakeDnsOn(bool on)
{
    if (m_fakeDnsAvailable)
        m_fakeDns = on;
}

// Resets just the form: the settings keep their values until Close is called with the primary
// button. The cleared boxes are then stored as null.
void DnsSettingsForm::ResetDefaults()
{
    m_direct.clear();
    m_proxy.clear();
    m_strategy = 0;
    m_cache = true;
    m_fakeDns = false;
}

// The result tells the caller whether the settings were written; for any other button they stay
// untouched.
bool DnsSettingsForm::Close(DialogButton button, AppSettings& settings) const
{
    if (button != DialogButton::Primary)
        return false;
    settings.DirectDnsServer = serverOf(m_direct);
    settings.ProxyDnsServer = serverOf(m_proxy);
    // An index other than 1 or 2 falls back to "UseIPv4", so no stray number can reach the list
    // access.
    settings.DnsQueryStrategy = m_strategy == 1 ? StrategyValues().at(1)
        : m_strategy == 2                       ? StrategyValues().at(2)
                                                : StrategyValues().at(0);
    settings.DnsCacheEnabled = m_cache;
    // While unavailable, the switch is off for that reason and not by choice, so writing it would
    // lose the stored preference.
    if (m_fakeDnsAvailable)
        settings.FakeDnsEnabled = m_fakeDns;
    return true;
}
