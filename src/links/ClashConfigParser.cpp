/*
 * Maps each proxy definition in the first document of a Clash YAML text to a server entry. Parse
 * walks the "proxies" sequence, MapProxy picks a mapper by type, and the mapper starts from
 * NewEntry and adds the fields of its protocol. A mapper returns null for a definition it cannot
 * express, and MapProxy then checks host and port for all types in one place; Parse counts each
 * null as skipped. Values are read through small helpers that turn missing keys into empty text, 0
 * or false, so the mappers test only what they truly need.
 */
#include "links/ClashConfigParser.h"

#include "links/FinalmaskJson.h"
#include "links/YamlDocument.h"
#include "models/ServerEntry.h"
#include "util/TextRules.h"

#include <stdexcept>

namespace {

// QString::toLower does not depend on the system locale, so type names compare the same on every
// machine.
QString LowerInvariant(const QString& text)
{
    return text.toLower();
}

bool IsBlank(const QString& text)
{
    return TextRules::IsWhiteSpaceOnly(text);
}

} // namespace

ClashParseResult ClashConfigParser::Parse(const NullableString& yaml)
{
    if (!yaml)
        throw std::invalid_argument("yaml");

    const YamlDocument document = YamlDocument::Load(*yaml);
    ClashParseResult result;
    // A text without a document, a root that is not a mapping and a missing "proxies" sequence all
    // give an empty result with nothing counted as skipped.
    if (document.DocumentCount() < 1)
        return result;
    const YamlNode root = document.Root(0);
    if (!root.IsMapping())
        return result;
    const YamlNode proxies = Child(root, u"proxies");
    if (!proxies.IsSequence())
        return result;

    const qsizetype count = proxies.Size();
    for (qsizetype i = 0; i < count; ++i) {
        const YamlNode proxy = proxies.At(i);
        // List items that are not mappings are passed over without raising Skipped, which counts
        // only definitions that MapProxy turned down.
        if (!proxy.IsMapping())
            continue;
        if (auto entry = MapProxy(proxy))
            result.Nodes.append(std::move(entry));
        else
            ++result.Skipped;
    }
    return result;
}

std::shared_ptr<ServerEntry> ClashConfigParser::MapProxy(const YamlNode& proxy)
{
    // A missing type becomes empty text, matches no branch and so ends as null, like an unknown
    // type.
    const QString type = LowerInvariant(Text(proxy, u"type"));
    std::shared_ptr<ServerEntry> entry;
    if (type == u"ss")
        entry = MapSs(proxy);
    else if (type == u"vmess")
        entry = MapVmess(proxy);
    else if (type == u"vless")
        entry = MapVless(proxy);
    else if (type == u"trojan")
        entry = MapTrojan(proxy);
    else if (type == u"hysteria2")
        entry = MapHysteria2(proxy);
    else if (type == u"anytls")
        entry = MapAnyTls(proxy);
    else if (type == u"socks" || type == u"socks5")
        entry = MapSocks5(proxy);
    else if (type == u"wireguard")
        entry = MapWireguard(proxy);

    if (!entry)
        return nullptr;
    // This is the only port check. Integer gives 0 for a missing or unreadable port, which fails
    // here; 1 and 65535 pass, 65536 does not.
    if (TextRules::IsNullOrWhiteSpace(entry->Host()) || entry->Port() < 1 || entry->Port() > 65535)
        return nullptr;
    return entry;
}

// Nothing is validated here: a missing server or port is stored as empty text or 0 and is caught
// later in MapProxy.
std::shared_ptr<ServerEntry> ClashConfigParser::NewEntry(const YamlNode& proxy)
{
    auto entry = std::make_shared<ServerEntry>();
    entry->SetName(Text(proxy, u"name"));
    entry->SetHost(Text(proxy, u"server"));
    entry->SetPort(Integer(proxy, u"port"));
    return entry;
}

std::shared_ptr<ServerEntry> ClashConfigParser::MapSs(const YamlNode& proxy)
{
    // Plugins (obfs, v2ray-plugin, ...) have no equivalent in the core's outbound.
    if (Child(proxy, u"plugin").IsValid() || Child(proxy, u"plugin-opts").IsValid())
        return nullptr;
    auto entry = NewEntry(proxy);
    entry->SetProtocol(QStringLiteral("ss"));
    entry->SetEncryption(Text(proxy, u"cipher"));
    entry->SetPassword(Text(proxy, u"password"));
    entry->SetNetwork(QStringLiteral("tcp"));
    return entry;
}

std::shared_ptr<ServerEntry> ClashConfigParser::MapSocks5(const YamlNode& proxy)
{
    // The YAML merge key "<<" means that the keys seen here may not be the whole definition, so
    // such an entry is refused.
    if (Child(proxy, u"<<").IsValid())
        return nullptr;
    const YamlNode tls = Child(proxy, u"tls");
    // Only a value that clearly reads as false is accepted. "false" and "0" pass, while "true",
    // "yes" or a key without a value refuse the proxy, so a TLS wish is not dropped silently.
    if (tls.IsValid() && !IsFalse(tls))
        return nullptr;
    auto entry = NewEntry(proxy);
    entry->SetProtocol(QStringLiteral("socks"));
    entry->SetUsername(Text(proxy, u"username"));
    entry->SetPassword(Text(proxy, u"password"));
    entry->SetNetwork(QStringLiteral("tcp"));
    entry->SetSecurity(QStringLiteral("none"));
    entry->SetEncryption(QString());
    return entry;
}

std::shared_ptr<ServerEntry> ClashConfigParser::MapVmess(const YamlNode& proxy)
{
    // The transport is settled before an entry is created; null means a network other than tcp, ws
    // or grpc.
    const auto transport = Transport(proxy);
    if (!transport)
        return nullptr;
    const bool tls = Flag(proxy, u"tls");
    auto entry = NewEntry(proxy);
    entry->SetProtocol(QStringLiteral("vmess"));
    entry->SetUuid(Text(proxy, u"uuid"));
    entry->SetAlterId(Integer(proxy, u"alterId"));
    entry->SetNetwork(transport->Network);
    entry->SetPath(transport->Path);
    entry->SetWsHost(transport->WsHost);
    entry->SetSecurity(tls ? QStringLiteral("tls") : QStringLiteral("none"));
    // For vmess and vless "servername" is asked before "sni"; ApplyTls and MapHysteria2 ask in the
    // opposite order.
    entry->SetSni(TextWins(proxy, u"servername", u"sni"));
    entry->SetFingerprint(Text(proxy, u"client-fingerprint"));
    entry->SetAllowInsecure(Flag(proxy, u"skip-cert-verify"));
    // A pin is kept only together with TLS, so an entry with security "none" carries none.
    entry->SetPinnedPeerCertSha256(tls ? CertPin(proxy) : QString());
    // Encryption receives a label that follows the TLS choice here, whereas MapSs stores the
    // cipher in the same field.
    entry->SetEncryption(tls ? QStringLiteral("TLS") : QStringLiteral("None"));
    return entry;
}

std::shared_ptr<ServerEntry> ClashConfigParser::MapVless(const YamlNode& proxy)
{
    const auto transport = Transport(proxy);
    if (!transport)
        return nullptr;
    const YamlNode reality = Child(proxy, u"reality-opts");
    // A "reality-opts" mapping alone selects REALITY; the tls flag is not needed for it.
    const bool isReality = reality.IsMapping();
    // REALITY cannot work without the server's public key, so the definition is refused instead of
    // being downgraded to TLS or none.
    if (isReality && IsBlank(Text(reality, u"public-key")))
        return nullptr;
    const bool tls = Flag(proxy, u"tls");
    // REALITY is tested before the flag: "tls: true" with reality-opts gives "reality", without
    // them "tls".
    const QString security = isReality ? QStringLiteral("reality") : tls ? QStringLiteral("tls") : QStringLiteral("none");

    auto entry = NewEntry(proxy);
    entry->SetProtocol(QStringLiteral("vless"));
    entry->SetUuid(Text(proxy, u"uuid"));
    entry->SetNetwork(transport->Network);
    entry->SetPath(transport->Path);
    entry->SetWsHost(transport->WsHost);
    entry->SetSecurity(security);
    entry->SetSni(TextWins(proxy, u"servername", u"sni"));
    entry->SetFingerprint(Text(proxy, u"client-fingerprint"));
    entry->SetAllowInsecure(Flag(proxy, u"skip-cert-verify"));
    // The test is on the final security, not on the tls flag, because a REALITY proxy may have
    // that flag set too.
    entry->SetPinnedPeerCertSha256(security == u"tls" ? CertPin(proxy) : QString());
    entry->SetPublicKey(isReality ? Text(reality, u"public-key") : QString());
    entry->SetShortId(isReality ? Text(reality, u"short-id") : QString());
    entry->SetSpiderX(isReality ? Text(reality, u"spider-x") : QString());
    entry->SetFlow(Text(proxy, u"flow"));
    entry->SetEncryption(isReality ? QStringLiteral("Reality") : tls ? QStringLiteral("TLS") : QStringLiteral("None"));
    return entry;
}

std::shared_ptr<ServerEntry> ClashConfigParser::MapTrojan(const YamlNode& proxy)
{
    const auto transport = Transport(proxy);
    if (!transport)
        return nullptr;
    const QString password = Text(proxy, u"password");
    // Only a missing or empty password refuses the proxy; one made of spaces is accepted and
    // stored as it is.
    if (password.isEmpty())
        return nullptr;
    auto entry = NewEntry(proxy);
    entry->SetProtocol(QStringLiteral("trojan"));
    entry->SetPassword(password);
    entry->SetNetwork(transport->Network);
    entry->SetPath(transport->Path);
    entry->SetWsHost(transport->WsHost);
    ApplyTls(*entry, proxy);
    return entry;
}

// The proxy's own "tls" key is not consulted, as callers use this only for types that always run
// over TLS.
void ClashConfigParser::ApplyTls(ServerEntry& entry, const YamlNode& proxy)
{
    entry.SetSecurity(QStringLiteral("tls"));
    entry.SetSni(TextWins(proxy, u"sni", u"servername"));
    entry.SetFingerprint(Text(proxy, u"client-fingerprint"));
    entry.SetAllowInsecure(Flag(proxy, u"skip-cert-verify"));
    entry.SetPinnedPeerCertSha256(CertPin(proxy));
    entry.SetEncryption(QStringLiteral("TLS"));
}

std::shared_ptr<ServerEntry> ClashConfigParser::MapHysteria2(const YamlNode& proxy)
{
    auto entry = NewEntry(proxy);
    entry->SetProtocol(QStringLiteral("hysteria2"));
    entry->SetPassword(Text(proxy, u"password"));
    // Hysteria2 runs over QUIC, so UDP and TLS are fixed and neither is read from the proxy.
    entry->SetNetwork(QStringLiteral("udp"));
    entry->SetSecurity(QStringLiteral("tls"));
    entry->SetSni(TextWins(proxy, u"sni", u"servername"));
    entry->SetAllowInsecure(Flag(proxy, u"skip-cert-verify"));
    entry->SetPinnedPeerCertSha256(CertPin(proxy));
    entry->SetFinalmask(BuildHysteria2Finalmask(proxy));
    entry->SetEncryption(QStringLiteral("TLS"));
    return entry;
}

// Builds the text in layers, each step taking the result of the one before: the proxy's own
// finalmask, the salamander mask, then port hopping. A mask or hop already in the proxy's own text
// wins. With password "p", ports "2000-3000" and no hop-interval, the result holds a salamander
// mask with "p" and a udpHop with those ports and interval "30".
QString ClashConfigParser::BuildHysteria2Finalmask(const YamlNode& proxy)
{
    QString finalmask = FinalmaskJson::NormalizeForStorage(TextWins(proxy, u"fm", u"finalmask"));

    if (TextRules::EqualsIgnoreCase(Text(proxy, u"obfs"), u"salamander")) {
        QString password;
        for (const QStringView key : {QStringView(u"obfs-password"), QStringView(u"obfs_password"), QStringView(u"obfsPassword")}) {
            const NullableString value = Child(proxy, key).Value();
            // The first spelling that has a value ends the search, even if that value is empty;
            // the later spellings are then not read and no mask is added.
            if (value) {
                password = *value;
                break;
            }
        }
        if (!IsBlank(password))
            finalmask = FinalmaskJson::AddHysteria2SalamanderMask(finalmask, password);
    }

    const QString ports = Text(proxy, u"ports");
    if (!IsBlank(ports))
        finalmask = FinalmaskJson::AddHysteria2UdpHop(finalmask, ports, Text(proxy, u"hop-interval"));
    return finalmask;
}

std::shared_ptr<ServerEntry> ClashConfigParser::MapAnyTls(const YamlNode& proxy)
{
    // The mere presence of one of these keys refuses the proxy, whatever its value, since the
    // entry has no field filled from them.
    if (Child(proxy, u"shadow-tls-opts").IsValid() || Child(proxy, u"restls-opts").IsValid() || Child(proxy, u"jls-opts").IsValid())
        return nullptr;
    const QString password = Text(proxy, u"password");
    if (password.isEmpty())
        return nullptr;
    auto entry = NewEntry(proxy);
    entry->SetProtocol(QStringLiteral("anytls"));
    entry->SetPassword(password);
    entry->SetNetwork(QStringLiteral("tcp"));
    ApplyTls(*entry, proxy);
    return entry;
}

std::shared_ptr<ServerEntry> ClashConfigParser::MapWireguard(const YamlNode& proxy)
{
    const QString privateKey = Text(proxy, u"private-key");
    const QString publicKey = Text(proxy, u"public-key");
    // The keys must be tested here because MapProxy checks only host and port.
    if (IsBlank(privateKey) || IsBlank(publicKey) || IsBlank(Text(proxy, u"server")))
        return nullptr;
    auto entry = NewEntry(proxy);
    entry->SetProtocol(QStringLiteral("wireguard"));
    entry->SetWgPrivateKey(privateKey);
    entry->SetWgPublicKey(publicKey);
    entry->SetWgPreSharedKey(TextWins(proxy, u"pre-shared-key", u"preshared-key"));
    entry->SetWgLocalAddress(WireguardLocalAddress(proxy));
    entry->SetWgReserved(Reserved(proxy));
    // A missing or unreadable MTU is stored as 0.
    entry->SetWgMtu(Integer(proxy, u"mtu"));
    entry->SetEncryption(QStringLiteral("WireGuard"));
    return entry;
}

// Joins the IPv4 and IPv6 address with a comma and gives an address without a prefix length the
// one for a single host. With ip "A" and ipv6 "B/64" the result is "A/32,B/64"; a blank one leaves
// no stray comma, and two blanks give empty text.
QString ClashConfigParser::WireguardLocalAddress(const YamlNode& proxy)
{
    QStringList parts;
    QString ipv4 = Text(proxy, u"ip");
    if (!IsBlank(ipv4)) {
        if (!ipv4.contains(u'/'))
            ipv4 += QStringLiteral("/32");
        parts.append(ipv4);
    }
    QString ipv6 = Text(proxy, u"ipv6");
    if (!IsBlank(ipv6)) {
        if (!ipv6.contains(u'/'))
            ipv6 += QStringLiteral("/128");
        parts.append(ipv6);
    }
    return parts.join(u',');
}

// Accepts both notations: the sequence [1, 2, 3] becomes "1,2,3", while a scalar is passed on as
// written, without checking its form.
QString ClashConfigParser::Reserved(const YamlNode& proxy)
{
    const YamlNode reserved = Child(proxy, u"reserved");
    if (reserved.IsSequence())
        return ScalarValues(reserved).join(u',');
    if (const NullableString value = reserved.Value())
        return *value;
    return {};
}

QStringList ClashConfigParser::ScalarValues(const YamlNode& sequence)
{
    QStringList values;
    const qsizetype count = sequence.Size();
    for (qsizetype i = 0; i < count; ++i) {
        // Elements without a scalar value are left out, so the list can be shorter than the
        // sequence and positions may shift.
        if (const NullableString value = sequence.At(i).Value())
            values.append(*value);
    }
    return values;
}

// Gives no value for a network it does not know, which makes the calling mapper refuse the proxy;
// a missing network means tcp. Path and WsHost stay empty where the network has no use for them.
std::optional<ClashConfigParser::TransportResult> ClashConfigParser::Transport(const YamlNode& proxy)
{
    QString network = LowerInvariant(Text(proxy, u"network"));
    if (network.isEmpty())
        network = QStringLiteral("tcp");
    TransportResult result;
    result.Network = network;
    if (network == u"tcp")
        return result;
    if (network == u"ws") {
        const YamlNode opts = WsOpts(proxy);
        // This relies on lookups in an invalid node giving nodes without a value: missing ws-opts
        // or headers then end as empty text, and the proxy is still accepted.
        result.Path = Text(opts, u"path");
        result.WsHost = Text(Child(opts, u"headers"), u"Host");
        return result;
    }
    if (network == u"grpc") {
        result.Path = Text(Child(proxy, u"grpc-opts"), u"grpc-service-name");
        return result;
    }
    return std::nullopt;
}

// Options that are not a mapping are treated like absent ones instead of refusing the proxy.
YamlNode ClashConfigParser::WsOpts(const YamlNode& proxy)
{
    const YamlNode opts = Child(proxy, u"ws-opts");
    return opts.IsMapping() ? opts : YamlNode();
}

QString ClashConfigParser::CertPin(const YamlNode& proxy)
{
    static const QStringView clientFingerprints[]
        = {u"chrome", u"firefox", u"safari", u"ios", u"android", u"edge", u"360", u"qq", u"random", u"randomized"};
    const QString text = Text(proxy, u"fingerprint");
    const QString trimmed = TextRules::Trim(text);
    // Clash files often put a client fingerprint name where a certificate pin
    // belongs; such a name is not a pin.
    for (const QStringView name : clientFingerprints) {
        // The comparison uses the trimmed text, so " Chrome " is dropped, but a text that matches
        // no name is returned untrimmed and unchecked.
        if (TextRules::EqualsIgnoreCase(trimmed, name))
            return {};
    }
    return text;
}

// All key lookups of the mappers go through here, so "Server" and "server" are the same key.
YamlNode ClashConfigParser::Child(const YamlNode& mapping, QStringView key)
{
    return mapping.FindIgnoreCase(key);
}

// This is not the opposite of Flag: for an unreadable text such as "maybe", both give false.
bool ClashConfigParser::IsFalse(const YamlNode& node)
{
    const NullableString value = node.Value();
    if (!value)
        return false;
    const auto parsed = TryParseBool(*value);
    return parsed && !*parsed;
}

// The empty result means "not a boolean", which lets IsFalse and Flag treat unclear text
// differently. "+12" is true, "-0" is false, and "1a", "yes" or text with spaces around it gives
// no value.
std::optional<bool> ClashConfigParser::TryParseBool(QStringView text)
{
    // A decimal integer (optional sign, digits only) is true unless it is zero.
    qsizetype i = 0;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-'))
        i = 1;
    // Empty text or a lone sign has no digits. Without this guard the loop would not run,
    // digitsOnly would stay true and "-" would read as false.
    if (i < text.size()) {
        bool digitsOnly = true;
        bool nonZero = false;
        for (qsizetype j = i; j < text.size(); ++j) {
            const QChar c = text[j];
            if (c < u'0' || c > u'9') {
                digitsOnly = false;
                break;
            }
            // Only the presence of a nonzero digit is tracked, so a number of any length is
            // handled without overflow.
            nonZero = nonZero || c != u'0';
        }
        if (digitsOnly)
            return nonZero;
    }
    if (TextRules::EqualsIgnoreCase(text, u"true") || TextRules::EqualsIgnoreCase(text, u"t"))
        return true;
    if (TextRules::EqualsIgnoreCase(text, u"false") || TextRules::EqualsIgnoreCase(text, u"f"))
        return false;
    return std::nullopt;
}

// Missing keys and keys without a value both end as empty text; code that must tell them from an
// empty value asks Child directly.
QString ClashConfigParser::Text(const YamlNode& mapping, QStringView key)
{
    return Child(mapping, key).Value().value_or(QString());
}

// The first key wins as soon as it has a value, even an empty one; the second is read only when
// the first has none.
QString ClashConfigParser::TextWins(const YamlNode& mapping, QStringView first, QStringView second)
{
    if (const NullableString value = Child(mapping, first).Value())
        return *value;
    return Text(mapping, second);
}

// The result 0 can mean missing, unreadable or a real zero, so callers must be able to treat these
// alike.
int ClashConfigParser::Integer(const YamlNode& mapping, QStringView key)
{
    return TextRules::ParseInt32(Text(mapping, key)).value_or(0);
}

// Unclear text counts as false, so a mistyped skip-cert-verify value leaves certificate checking
// on.
bool ClashConfigParser::Flag(const YamlNode& mapping, QStringView key)
{
    const NullableString value = Child(mapping, key).Value();
    return value && TryParseBool(*value).value_or(false);
}
