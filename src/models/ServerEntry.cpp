#include "models/ServerEntry.h"

#include "models/TextLookup.h"
#include "util/Guid.h"
#include "util/TextRules.h"

#include <QLocale>

constinit const ServerEntry::RareMembers ServerEntry::s_defaultRareMembers{};

template <class T>
void ServerEntry::SetRareProperty(T RareMembers::*member, const T& value, const QString& propertyName)
{
    // `value` may be another entry's member, or the shared defaults: it is only
    // read before the assignment, and neither moves when this entry allocates.
    if (rare().*member == value)
        return;
    OnPropertyChanging(propertyName);
    if (!m_rare)
        m_rare = std::make_unique<RareMembers>();
    m_rare.get()->*member = value;
    OnPropertyChanged(propertyName);
}

ServerEntry::ServerEntry() : m_id(Guid::NewId())
{}

ServerEntry::ServerEntry(DeferredId)
{}

ServerEntry::~ServerEntry() = default;

void ServerEntry::SetSubscriptionId(const NullableString& value)
{
    SetProperty(m_subscriptionId, value, QStringLiteral("SubscriptionId"));
}

void ServerEntry::SetName(const NullableString& value)
{
    SetProperty(m_name, value, QStringLiteral("Name"));
}

void ServerEntry::SetHost(const NullableString& value)
{
    SetProperty(m_host, value, QStringLiteral("Host"));
}

void ServerEntry::SetPort(int value)
{
    SetProperty(m_port, value, QStringLiteral("Port"));
}

void ServerEntry::SetEncryption(const NullableString& value)
{
    SetProperty(m_encryption, value, QStringLiteral("Encryption"));
}

void ServerEntry::SetIsFavorite(bool value)
{
    SetProperty(m_isFavorite, value, QStringLiteral("IsFavorite"));
}

void ServerEntry::SetUsername(const NullableString& value)
{
    SetProperty(m_username, value, QStringLiteral("Username"));
}

void ServerEntry::SetPassword(const NullableString& value)
{
    SetProperty(m_password, value, QStringLiteral("Password"));
}

void ServerEntry::SetUuid(const NullableString& value)
{
    SetProperty(m_uuid, value, QStringLiteral("Uuid"));
}

void ServerEntry::SetNetwork(const NullableString& value)
{
    SetProperty(m_network, value, QStringLiteral("Network"));
}

void ServerEntry::SetPath(const NullableString& value)
{
    SetProperty(m_path, value, QStringLiteral("Path"));
}

void ServerEntry::SetWsHost(const NullableString& value)
{
    SetProperty(m_wsHost, value, QStringLiteral("WsHost"));
}

void ServerEntry::SetXhttpMode(const NullableString& value)
{
    SetRareProperty(&RareMembers::xhttpMode, value, QStringLiteral("XhttpMode"));
}

void ServerEntry::SetXhttpExtra(const NullableString& value)
{
    SetRareProperty(&RareMembers::xhttpExtra, value, QStringLiteral("XhttpExtra"));
}

void ServerEntry::SetAlterId(int value)
{
    SetProperty(m_alterId, value, QStringLiteral("AlterId"));
}

void ServerEntry::SetSecurity(const NullableString& value)
{
    SetProperty(m_security, value, QStringLiteral("Security"));
}

void ServerEntry::SetSni(const NullableString& value)
{
    SetProperty(m_sni, value, QStringLiteral("Sni"));
}

void ServerEntry::SetFingerprint(const NullableString& value)
{
    SetProperty(m_fingerprint, value, QStringLiteral("Fingerprint"));
}

void ServerEntry::SetAllowInsecure(bool value)
{
    SetProperty(m_allowInsecure, value, QStringLiteral("AllowInsecure"));
}

void ServerEntry::SetUseSystemCa(bool value)
{
    SetProperty(m_useSystemCa, value, QStringLiteral("UseSystemCa"));
}

void ServerEntry::SetPinnedPeerCertSha256(const NullableString& value)
{
    SetRareProperty(&RareMembers::pinnedPeerCertSha256, value, QStringLiteral("PinnedPeerCertSha256"));
}

void ServerEntry::SetEchConfigList(const NullableString& value)
{
    SetRareProperty(&RareMembers::echConfigList, value, QStringLiteral("EchConfigList"));
}

void ServerEntry::SetEchForceQuery(const NullableString& value)
{
    SetRareProperty(&RareMembers::echForceQuery, value, QStringLiteral("EchForceQuery"));
}

void ServerEntry::SetPublicKey(const NullableString& value)
{
    SetProperty(m_publicKey, value, QStringLiteral("PublicKey"));
}

void ServerEntry::SetShortId(const NullableString& value)
{
    SetProperty(m_shortId, value, QStringLiteral("ShortId"));
}

void ServerEntry::SetSpiderX(const NullableString& value)
{
    SetProperty(m_spiderX, value, QStringLiteral("SpiderX"));
}

void ServerEntry::SetFlow(const NullableString& value)
{
    SetProperty(m_flow, value, QStringLiteral("Flow"));
}

void ServerEntry::SetVlessEncryption(const NullableString& value)
{
    SetRareProperty(&RareMembers::vlessEncryption, value, QStringLiteral("VlessEncryption"));
}

void ServerEntry::SetFinalmask(const NullableString& value)
{
    SetProperty(m_finalmask, value, QStringLiteral("Finalmask"));
}

void ServerEntry::SetChainEntryServerId(const NullableString& value)
{
    SetRareProperty(&RareMembers::chainEntryServerId, value, QStringLiteral("ChainEntryServerId"));
}

void ServerEntry::SetChainExitServerId(const NullableString& value)
{
    SetRareProperty(&RareMembers::chainExitServerId, value, QStringLiteral("ChainExitServerId"));
}

void ServerEntry::SetWgPrivateKey(const NullableString& value)
{
    SetRareProperty(&RareMembers::wgPrivateKey, value, QStringLiteral("WgPrivateKey"));
}

void ServerEntry::SetWgPublicKey(const NullableString& value)
{
    SetRareProperty(&RareMembers::wgPublicKey, value, QStringLiteral("WgPublicKey"));
}

void ServerEntry::SetWgPreSharedKey(const NullableString& value)
{
    SetRareProperty(&RareMembers::wgPreSharedKey, value, QStringLiteral("WgPreSharedKey"));
}

void ServerEntry::SetWgLocalAddress(const NullableString& value)
{
    SetRareProperty(&RareMembers::wgLocalAddress, value, QStringLiteral("WgLocalAddress"));
}

void ServerEntry::SetWgReserved(const NullableString& value)
{
    SetRareProperty(&RareMembers::wgReserved, value, QStringLiteral("WgReserved"));
}

void ServerEntry::SetWgMtu(int value)
{
    SetRareProperty(&RareMembers::wgMtu, value, QStringLiteral("WgMtu"));
}

void ServerEntry::SetProtocol(const NullableString& value)
{
    if (m_protocol == value)
        return;
    static const QString names[] = {QStringLiteral("Protocol"), QStringLiteral("DisplayProtocol"), QStringLiteral("IsChain")};
    for (const QString& name : names)
        OnPropertyChanging(name);
    m_protocol = value;
    for (const QString& name : names)
        OnPropertyChanged(name);
}

void ServerEntry::SetId(const NullableString& value)
{
    const QString id = TextRules::IsNullOrWhiteSpace(value) ? Guid::NewId() : *value;
    SetProperty(m_id, id, QStringLiteral("Id"));
}

void ServerEntry::SetIsActive(bool value)
{
    SetProperty(m_isActive, value, QStringLiteral("IsActive"));
}

void ServerEntry::SetLatencyMs(std::optional<int> value)
{
    if (m_latencyMs == value)
        return;
    static const QString names[] = {QStringLiteral("LatencyMs"), QStringLiteral("LatencyText"), QStringLiteral("HasLatency")};
    for (const QString& name : names)
        OnPropertyChanging(name);
    m_latencyMs = value;
    for (const QString& name : names)
        OnPropertyChanged(name);
}

void ServerEntry::SetIsTestingLatency(bool value)
{
    SetProperty(m_isTestingLatency, value, QStringLiteral("IsTestingLatency"));
}

bool ServerEntry::IsChain() const
{
    return m_protocol && TextRules::EqualsIgnoreCase(*m_protocol, u"chain");
}

QString ServerEntry::LatencyText() const
{
    if (!m_latencyMs)
        return QString();
    if (*m_latencyMs < 0)
        return TextLookup::GetString(QStringLiteral("ServerDetail_Timeout"));
    return TextLookup::Format(QStringLiteral("ServerDetail_LatencyMs"), {QVariant(*m_latencyMs)});
}

QString ServerEntry::GetDisplayProtocol(const NullableString& protocol)
{
    if (!protocol)
        return QString();
    struct Row
    {
        QLatin1StringView id;
        QLatin1StringView name;
    };
    static constexpr Row table[] = {
        {QLatin1StringView("ss"), QLatin1StringView("Shadowsocks")},       {QLatin1StringView("http"), QLatin1StringView("HTTP")},
        {QLatin1StringView("chain"), QLatin1StringView("ProxyChain")},     {QLatin1StringView("vless"), QLatin1StringView("VLESS")},
        {QLatin1StringView("vmess"), QLatin1StringView("VMess")},          {QLatin1StringView("socks"), QLatin1StringView("SOCKS")},
        {QLatin1StringView("anytls"), QLatin1StringView("AnyTLS")},        {QLatin1StringView("trojan"), QLatin1StringView("Trojan")},
        {QLatin1StringView("hysteria2"), QLatin1StringView("Hysteria 2")}, {QLatin1StringView("wireguard"), QLatin1StringView("WireGuard")},
    };
    // Invariant-culture lower-casing: only the ids of the table matter, and they are ASCII.
    const QString lower = protocol->toLower();
    for (const Row& row : table) {
        if (lower == row.id)
            return QString(row.name);
    }
    return *protocol;
}

void ServerEntry::CopyConfigFrom(const ServerEntry& source)
{
    SetName(source.Name());
    SetHost(source.Host());
    SetPort(source.Port());
    SetProtocol(source.Protocol());
    SetEncryption(source.Encryption());
    SetUsername(source.Username());
    SetPassword(source.Password());
    SetUuid(source.Uuid());
    SetNetwork(source.Network());
    SetPath(source.Path());
    SetWsHost(source.WsHost());
    SetXhttpMode(source.XhttpMode());
    SetXhttpExtra(source.XhttpExtra());
    SetAlterId(source.AlterId());
    SetSecurity(source.Security());
    SetSni(source.Sni());
    SetFingerprint(source.Fingerprint());
    SetAllowInsecure(source.AllowInsecure());
    SetUseSystemCa(source.UseSystemCa());
    SetPinnedPeerCertSha256(source.PinnedPeerCertSha256());
    SetEchConfigList(source.EchConfigList());
    SetEchForceQuery(source.EchForceQuery());
    SetPublicKey(source.PublicKey());
    SetShortId(source.ShortId());
    SetSpiderX(source.SpiderX());
    SetFlow(source.Flow());
    SetVlessEncryption(source.VlessEncryption());
    SetFinalmask(source.Finalmask());
    SetChainEntryServerId(source.ChainEntryServerId());
    SetChainExitServerId(source.ChainExitServerId());
    SetWgPrivateKey(source.WgPrivateKey());
    SetWgPublicKey(source.WgPublicKey());
    SetWgPreSharedKey(source.WgPreSharedKey());
    SetWgLocalAddress(source.WgLocalAddress());
    SetWgReserved(source.WgReserved());
    SetWgMtu(source.WgMtu());
}
