/*
 * Keeps one server's settings and its passing state as an observable record. Setters compare
 * first, then store and announce, mostly through Assign for fields held directly and
 * SetRareProperty for the seldom used ones, which live in a separate block. That block can be
 * shared between entries and is copied before a write. Protocol and latency also announce the
 * values computed from them. ShareTextsThrough cuts memory by letting equal texts and equal blocks
 * be held once, without changing any value.
 */
#include "models/ServerEntry.h"

#include "models/TextLookup.h"
#include "util/Guid.h"
#include "util/TextRules.h"

#include <QLocale>

// constinit has this filled in at compile time, so entries built during static initialisation can
// already rely on it.
constinit const ServerEntry::RareMembers ServerEntry::s_defaultRareMembers{};

// An entry whose signals are blocked (a link reader's while it fills the entry)
// announces nothing: its texts go in without the two announcement calls.
template <class T>
void ServerEntry::Assign(T& field, T value, const QString& propertyName)
{
    if (!signalsBlocked()) {
        SetProperty(field, std::move(value), propertyName);
        return;
    }
    // An equal text is not stored again, so a field that already shares its characters with other
    // entries goes on sharing them.
    if (field != value)
        field = std::move(value);
}

// Compares with what rare() reads now, so setting a value the entry already shows neither
// allocates a block nor announces anything.
template <class T>
void ServerEntry::SetRareProperty(T RareMembers::*member, T value, const QString& propertyName)
{
    if (rare().*member == value)
        return;
    const bool announce = !signalsBlocked();
    if (announce)
        OnPropertyChanging(propertyName);
    // Copy on write: without a block, or with one that others also hold, the entry first takes its
    // own copy of the current values. If two entries share a block with wgMtu 1280 and one is set
    // to 1400, the other still reads 1280. Writing in place would change both, and only one would
    // announce it.
    if (!m_rare || m_rare.use_count() > 1)
        m_rare = std::make_shared<RareMembers>(rare());
    // std::shared_ptr has no ->* operator, hence the plain pointer.
    m_rare.get()->*member = std::move(value);
    if (announce)
        OnPropertyChanged(propertyName);
}

ServerEntry::ServerEntry() : m_id(Guid::NewId())
{}

// Leaves m_id without a generated id, which saves the cost of NewId when the caller will set one
// through SetId.
ServerEntry::ServerEntry(DeferredId)
{}

ServerEntry::~ServerEntry() = default;

void ServerEntry::SetSubscriptionId(NullableString value)
{
    Assign(m_subscriptionId, std::move(value), QStringLiteral("SubscriptionId"));
}

void ServerEntry::SetName(NullableString value)
{
    Assign(m_name, std::move(value), QStringLiteral("Name"));
}

void ServerEntry::SetHost(NullableString value)
{
    Assign(m_host, std::move(value), QStringLiteral("Host"));
}

void ServerEntry::SetPort(int value)
{
    Assign(m_port, value, QStringLiteral("Port"));
}

void ServerEntry::SetEncryption(NullableString value)
{
    Assign(m_encryption, std::move(value), QStringLiteral("Encryption"));
}

void ServerEntry::SetIsFavorite(bool value)
{
    Assign(m_isFavorite, value, QStringLiteral("IsFavorite"));
}

void ServerEntry::SetUsername(NullableString value)
{
    Assign(m_username, std::move(value), QStringLiteral("Username"));
}

void ServerEntry::SetPassword(NullableString value)
{
    Assign(m_password, std::move(value), QStringLiteral("Password"));
}

void ServerEntry::SetUuid(NullableString value)
{
    Assign(m_uuid, std::move(value), QStringLiteral("Uuid"));
}

void ServerEntry::SetNetwork(NullableString value)
{
    Assign(m_network, std::move(value), QStringLiteral("Network"));
}

void ServerEntry::SetPath(NullableString value)
{
    Assign(m_path, std::move(value), QStringLiteral("Path"));
}

void ServerEntry::SetWsHost(NullableString value)
{
    Assign(m_wsHost, std::move(value), QStringLiteral("WsHost"));
}

void ServerEntry::SetXhttpMode(NullableString value)
{
    SetRareProperty(&RareMembers::xhttpMode, std::move(value), QStringLiteral("XhttpMode"));
}

void ServerEntry::SetXhttpExtra(NullableString value)
{
    SetRareProperty(&RareMembers::xhttpExtra, std::move(value), QStringLiteral("XhttpExtra"));
}

void ServerEntry::SetAlterId(int value)
{
    Assign(m_alterId, value, QStringLiteral("AlterId"));
}

void ServerEntry::SetSecurity(NullableString value)
{
    Assign(m_security, std::move(value), QStringLiteral("Security"));
}

void ServerEntry::SetSni(NullableString value)
{
    Assign(m_sni, std::move(value), QStringLiteral("Sni"));
}

void ServerEntry::SetFingerprint(NullableString value)
{
    Assign(m_fingerprint, std::move(value), QStringLiteral("Fingerprint"));
}

void ServerEntry::SetAllowInsecure(bool value)
{
    Assign(m_allowInsecure, value, QStringLiteral("AllowInsecure"));
}

void ServerEntry::SetUseSystemCa(bool value)
{
    Assign(m_useSystemCa, value, QStringLiteral("UseSystemCa"));
}

void ServerEntry::SetPinnedPeerCertSha256(NullableString value)
{
    SetRareProperty(&RareMembers::pinnedPeerCertSha256, std::move(value), QStringLiteral("PinnedPeerCertSha256"));
}

void ServerEntry::SetEchConfigList(NullableString value)
{
    SetRareProperty(&RareMembers::echConfigList, std::move(value), QStringLiteral("EchConfigList"));
}

void ServerEntry::SetEchForceQuery(NullableString value)
{
    SetRareProperty(&RareMembers::echForceQuery, std::move(value), QStringLiteral("EchForceQuery"));
}

void ServerEntry::SetPublicKey(NullableString value)
{
    Assign(m_publicKey, std::move(value), QStringLiteral("PublicKey"));
}

void ServerEntry::SetShortId(NullableString value)
{
    Assign(m_shortId, std::move(value), QStringLiteral("ShortId"));
}

void ServerEntry::SetSpiderX(NullableString value)
{
    Assign(m_spiderX, std::move(value), QStringLiteral("SpiderX"));
}

void ServerEntry::SetFlow(NullableString value)
{
    Assign(m_flow, std::move(value), QStringLiteral("Flow"));
}

void ServerEntry::SetVlessEncryption(NullableString value)
{
    SetRareProperty(&RareMembers::vlessEncryption, std::move(value), QStringLiteral("VlessEncryption"));
}

void ServerEntry::SetFinalmask(NullableString value)
{
    Assign(m_finalmask, std::move(value), QStringLiteral("Finalmask"));
}

void ServerEntry::SetChainEntryServerId(NullableString value)
{
    SetRareProperty(&RareMembers::chainEntryServerId, std::move(value), QStringLiteral("ChainEntryServerId"));
}

void ServerEntry::SetChainExitServerId(NullableString value)
{
    SetRareProperty(&RareMembers::chainExitServerId, std::move(value), QStringLiteral("ChainExitServerId"));
}

void ServerEntry::SetWgPrivateKey(NullableString value)
{
    SetRareProperty(&RareMembers::wgPrivateKey, std::move(value), QStringLiteral("WgPrivateKey"));
}

void ServerEntry::SetWgPublicKey(NullableString value)
{
    SetRareProperty(&RareMembers::wgPublicKey, std::move(value), QStringLiteral("WgPublicKey"));
}

void ServerEntry::SetWgPreSharedKey(NullableString value)
{
    SetRareProperty(&RareMembers::wgPreSharedKey, std::move(value), QStringLiteral("WgPreSharedKey"));
}

void ServerEntry::SetWgLocalAddress(NullableString value)
{
    SetRareProperty(&RareMembers::wgLocalAddress, std::move(value), QStringLiteral("WgLocalAddress"));
}

void ServerEntry::SetWgReserved(NullableString value)
{
    SetRareProperty(&RareMembers::wgReserved, std::move(value), QStringLiteral("WgReserved"));
}

void ServerEntry::SetWgMtu(int value)
{
    SetRareProperty(&RareMembers::wgMtu, value, QStringLiteral("WgMtu"));
}

void ServerEntry::SetProtocol(NullableString value)
{
    if (m_protocol == value)
        return;
    if (signalsBlocked()) {
        m_protocol = std::move(value);
        return;
    }
    // The display name and the chain flag are computed from the protocol, so they are announced
    // with it. All three go out as changing before the store and as changed after it, so a handler
    // reading any of them sees the old value first and the new one later.
    static const QString names[] = {QStringLiteral("Protocol"), QStringLiteral("DisplayProtocol"), QStringLiteral("IsChain")};
    for (const QString& name : names)
        OnPropertyChanging(name);
    m_protocol = std::move(value);
    for (const QString& name : names)
        OnPropertyChanged(name);
}

void ServerEntry::SetId(NullableString value)
{
    // A missing or blank id is replaced by a new one, so two blank calls in a row give two
    // different ids. The dereference is reached only when the value holds text.
    QString id = TextRules::IsNullOrWhiteSpace(value) ? Guid::NewId() : std::move(*value);
    SetProperty(m_id, std::move(id), QStringLiteral("Id"));
}

void ServerEntry::SetIsActive(bool value)
{
    Assign(m_isActive, value, QStringLiteral("IsActive"));
}

void ServerEntry::SetLatencyMs(std::optional<int> value)
{
    // No result and a negative result are different values here, so going from one to the other is
    // announced. Blocked signals need no branch of their own, as the announcing calls return at
    // once.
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
    Assign(m_isTestingLatency, value, QStringLiteral("IsTestingLatency"));
}

bool ServerEntry::IsChain() const
{
    return m_protocol && TextRules::EqualsIgnoreCase(*m_protocol, u"chain");
}

QString ServerEntry::LatencyText() const
{
    // Three cases: no measurement gives a null text, a negative number the timeout text, and zero
    // or more the formatted number. So -1 shows as a timeout, while 0 and 85 show as latencies.
    if (!m_latencyMs)
        return QString();
    if (*m_latencyMs < 0)
        return TextLookup::GetString(QStringLiteral("ServerDetail_Timeout"));
    return TextLookup::Format(QStringLiteral("ServerDetail_LatencyMs"), {QVariant(*m_latencyMs)});
}

// Matches the id without regard to case, so "VMESS" and "vmess" both give "VMess". Nothing is
// trimmed, and an id outside the table comes back exactly as stored, in its own case. Null gives a
// null text.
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

namespace {

// Relies on QString's implicit sharing: assigning the pooled text drops this field's own
// characters and points it at the pooled ones. The first entry to bring a text supplies the copy
// that later ones share. Only exactly equal texts match, so the value stays the same and nothing
// needs announcing.
void shareText(NullableString& text, QSet<QString>& texts)
{
    // An empty text holds no block of its own.
    if (!text || text->isEmpty())
        return;
    const auto it = texts.constFind(*text);
    if (it != texts.constEnd())
        *text = *it;
    else
        texts.insert(*text);
}

} // namespace

// The same pool must be passed to each entry that is to share with the others. The name and the id
// are not in the list and keep their own storage.
void ServerEntry::ShareTextsThrough(TextPool& pool)
{
    QSet<QString>& texts = pool.m_texts;
    for (NullableString* text :
         {&m_subscriptionId, &m_host, &m_protocol, &m_encryption, &m_username, &m_password, &m_uuid, &m_network, &m_path, &m_wsHost,
          &m_security, &m_sni, &m_fingerprint, &m_publicKey, &m_shortId, &m_spiderX, &m_flow, &m_finalmask})
        shareText(*text, texts);
    if (!m_rare)
        return;
    static constexpr NullableString RareMembers::*rareTexts[]
        = {&RareMembers::xhttpMode,     &RareMembers::xhttpExtra,      &RareMembers::pinnedPeerCertSha256, &RareMembers::echConfigList,
           &RareMembers::echForceQuery, &RareMembers::vlessEncryption, &RareMembers::chainEntryServerId,   &RareMembers::chainExitServerId,
           &RareMembers::wgPrivateKey,  &RareMembers::wgPublicKey,     &RareMembers::wgPreSharedKey,       &RareMembers::wgLocalAddress,
           &RareMembers::wgReserved};
    RareMembers& rare = *m_rare;
    // The key mixes the number and each text in the fixed order of rareTexts, so equal blocks get
    // equal keys. A null text adds 1 and an empty one its own hash, as the two are different
    // values.
    size_t key = qHash(rare.wgMtu);
    for (NullableString RareMembers::*member : rareTexts) {
        NullableString& text = rare.*member;
        shareText(text, texts);
        key = qHashMulti(key, text ? qHash(*text) : size_t(1));
    }
    // Different blocks can have the same key, so the key only narrows the search and the full
    // comparison decides.
    for (auto it = pool.m_rare.constFind(key); it != pool.m_rare.constEnd() && it.key() == key; ++it) {
        if (**it == rare) {
            // This may free the old block that the local reference still names, so the method
            // returns without touching it again.
            m_rare = *it;
            return;
        }
    }
    // The pool now holds a reference too. While it does, use_count() is at least 2, and a later
    // SetRareProperty copies the block instead of altering the pooled one under a key that no
    // longer fits.
    pool.m_rare.insert(key, m_rare);
}

// Goes through the setters, so only fields that differ are announced, one after another. Handlers
// therefore run while the copy is half done: the one for Host sees the new name but still the old
// port. Id, subscription id, favourite and active flags, latency and the testing flag stay as they
// are. A new setting has to be added here by hand or it is not copied.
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
    // From here some setters write to the rare block. The first that differs gives this entry its
    // own block if it has none or shares one; the source's block is not taken over, so sharing it
    // again needs another ShareTextsThrough.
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
