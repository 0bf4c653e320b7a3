/*
 * Maps the fields of one server entry onto the JSON outbound object of the core, one shape per
 * protocol. BuildProxyOutbound picks the builder by protocol name. Each builder fills a "settings"
 * object, starts the outbound with OutboundHead and moves the parts in, while the small helpers
 * supply the shapes that several protocols share. Transport and TLS details come from
 * XrayStreamSettingsBuilder, and socks, http and wireguard outbounds carry no "streamSettings" at
 * all. Nothing is kept between calls, so the result depends on the server and the tag alone.
 */
#include "config/XrayProxyOutboundBuilder.h"

#include "config/XrayStreamSettingsBuilder.h"
#include "links/NodeLinkSerializer.h"
#include "models/ServerEntry.h"
#include "util/Base64Text.h"
#include "util/TextRules.h"

namespace {

// The tag is what routing rules and a chain's dialer option refer to, so it must be unique within
// one configuration; the caller sees to that.
JsonObject OutboundHead(const QString& tag, const char* protocol)
{
    JsonObject outbound;
    outbound.set(QStringLiteral("tag"), tag);
    outbound.set(QStringLiteral("protocol"), protocol);
    return outbound;
}

JsonObject AddressAndPort(const ServerEntry& server)
{
    JsonObject object;
    object.set(QStringLiteral("address"), JsonValue(server.Host()));
    object.set(QStringLiteral("port"), server.Port());
    return object;
}

// Nests the server as vnext[0] and the account as vnext[0].users[0], the form vmess and vless
// share. The user is taken by value and moved in, so callers finish filling it before they pass
// it.
JsonObject VnextSettings(const ServerEntry& server, JsonObject user)
{
    JsonObject vnext = AddressAndPort(server);
    vnext.set(QStringLiteral("users"), JsonArray{std::move(user)});
    JsonObject settings;
    settings.set(QStringLiteral("vnext"), JsonArray{std::move(vnext)});
    return settings;
}

// Address, port and password sit directly in "settings" here, with no "servers" or "vnext" list
// around them. Trojan and anytls both use this form.
JsonObject FlatSettings(const ServerEntry& server)
{
    JsonObject settings = AddressAndPort(server);
    settings.set(QStringLiteral("password"), JsonValue(server.Password()));
    return settings;
}

// socks and http share one form.
JsonObject UserServersSettings(const ServerEntry& server)
{
    JsonObject entry = AddressAndPort(server);
    // One non-blank credential is enough to write the user, so a name without a password is still
    // sent. With both blank the "users" key stays out, and the entry asks for no login.
    if (!TextRules::IsNullOrWhiteSpace(server.Username()) || !TextRules::IsNullOrWhiteSpace(server.Password())) {
        JsonObject user;
        user.set(QStringLiteral("user"), JsonValue(server.Username()));
        user.set(QStringLiteral("pass"), JsonValue(server.Password()));
        entry.set(QStringLiteral("users"), JsonArray{std::move(user)});
    }
    JsonObject settings;
    settings.set(QStringLiteral("servers"), JsonArray{std::move(entry)});
    return settings;
}

} // namespace

JsonObject XrayProxyOutboundBuilder::BuildProxyOutbound(const ServerEntry& server, const QString& tag)
{
    // A null protocol becomes the empty text, which matches no branch and so ends at the
    // shadowsocks fallback. Lowering the case once lets "VLESS" and "vless" take the same branch.
    const QString protocol = server.Protocol() ? server.Protocol()->toLower() : QString();
    if (protocol == u"http")
        return BuildHttpOutbound(server, tag);
    if (protocol == u"vless")
        return BuildVlessOutbound(server, tag);
    if (protocol == u"vmess")
        return BuildVmessOutbound(server, tag);
    if (protocol == u"socks")
        return BuildSocksOutbound(server, tag);
    if (protocol == u"anytls")
        return BuildAnyTlsOutbound(server, tag);
    if (protocol == u"trojan")
        return BuildTrojanOutbound(server, tag);
    if (protocol == u"hysteria2")
        return BuildHysteria2Outbound(server, tag);
    if (protocol == u"wireguard")
        return BuildWireguardOutbound(server, tag);
    // Since this is also where "chain" lands, a chain server has to be resolved into its entry and
    // exit before it comes here; otherwise the chain's own fields would be written as a
    // shadowsocks server.
    return BuildSsOutbound(server, tag);
}

JsonObject XrayProxyOutboundBuilder::BuildSsOutbound(const ServerEntry& server, const QString& tag)
{
    JsonObject entry = AddressAndPort(server);
    entry.set(QStringLiteral("method"), JsonValue(server.Encryption()));
    entry.set(QStringLiteral("password"), JsonValue(server.Password()));
    JsonObject settings;
    settings.set(QStringLiteral("servers"), JsonArray{std::move(entry)});

    // The stream is put together by hand with a fixed "tcp" network, so the server's own transport
    // choice has no effect on a shadowsocks outbound. ApplyFinalmask works on this object and has
    // to run before it is moved into the outbound below.
    JsonObject stream;
    stream.set(QStringLiteral("network"), "tcp");
    XrayStreamSettingsBuilder::ApplyFinalmask(stream, server);

    JsonObject outbound = OutboundHead(tag, "shadowsocks");
    outbound.set(QStringLiteral("settings"), std::move(settings));
    outbound.set(QStringLiteral("streamSettings"), std::move(stream));
    return outbound;
}

JsonObject XrayProxyOutboundBuilder::BuildVmessOutbound(const ServerEntry& server, const QString& tag)
{
    JsonObject user;
    user.set(QStringLiteral("id"), JsonValue(server.Uuid()));
    user.set(QStringLiteral("alterId"), server.AlterId());
    // The cipher is fixed to "auto" for vmess; the server's Encryption field is read for
    // shadowsocks only.
    user.set(QStringLiteral("security"), "auto");

    JsonObject outbound = OutboundHead(tag, "vmess");
    outbound.set(QStringLiteral("settings"), VnextSettings(server, std::move(user)));
    outbound.set(QStringLiteral("streamSettings"), XrayStreamSettingsBuilder::BuildStreamSettings(server));
    return outbound;
}

JsonObject XrayProxyOutboundBuilder::BuildVlessOutbound(const ServerEntry& server, const QString& tag)
{
    JsonObject user;
    user.set(QStringLiteral("id"), JsonValue(server.Uuid()));
    // The core wants an explicit "encryption" for vless, hence "none" when the server has no
    // value. The test is for null or empty, so a text of blanks would be passed on as it is,
    // unlike the flow below.
    user.set(QStringLiteral("encryption"),
             TextRules::IsNullOrEmpty(server.VlessEncryption()) ? QStringLiteral("none") : *server.VlessEncryption());
    // "flow" is left out when blank rather than written empty. A non-blank value goes in
    // untrimmed.
    if (!TextRules::IsNullOrWhiteSpace(server.Flow()))
        user.set(QStringLiteral("flow"), *server.Flow());

    JsonObject outbound = OutboundHead(tag, "vless");
    outbound.set(QStringLiteral("settings"), VnextSettings(server, std::move(user)));
    outbound.set(QStringLiteral("streamSettings"), XrayStreamSettingsBuilder::BuildStreamSettings(server));
    return outbound;
}

JsonObject XrayProxyOutboundBuilder::BuildTrojanOutbound(const ServerEntry& server, const QString& tag)
{
    JsonObject outbound = OutboundHead(tag, "trojan");
    outbound.set(QStringLiteral("settings"), FlatSettings(server));
    outbound.set(QStringLiteral("streamSettings"), XrayStreamSettingsBuilder::BuildStreamSettings(server));
    return outbound;
}

JsonObject XrayProxyOutboundBuilder::BuildAnyTlsOutbound(const ServerEntry& server, const QString& tag)
{
    // Anytls runs over tcp with either "reality" or "tls". Whatever else the server's security
    // says, null and "none" included, turns into "tls", so this outbound is not built without one
    // of the two.
    const bool reality = server.Security() && TextRules::EqualsIgnoreCase(*server.Security(), u"reality");
    JsonObject outbound = OutboundHead(tag, "anytls");
    outbound.set(QStringLiteral("settings"), FlatSettings(server));
    outbound.set(QStringLiteral("streamSettings"),
                 XrayStreamSettingsBuilder::BuildStreamSettings(server, QStringLiteral("tcp"),
                                                                reality ? QStringLiteral("reality") : QStringLiteral("tls")));
    return outbound;
}

JsonObject XrayProxyOutboundBuilder::BuildSocksOutbound(const ServerEntry& server, const QString& tag)
{
    // Without "streamSettings" here, a later step that needs socket options relies on
    // XrayOutboundListBuilder::GetOrAddSockopt to create the object. The http outbound works the
    // same way.
    JsonObject outbound = OutboundHead(tag, "socks");
    outbound.set(QStringLiteral("settings"), UserServersSettings(server));
    return outbound;
}

JsonObject XrayProxyOutboundBuilder::BuildHttpOutbound(const ServerEntry& server, const QString& tag)
{
    JsonObject outbound = OutboundHead(tag, "http");
    outbound.set(QStringLiteral("settings"), UserServersSettings(server));
    return outbound;
}

JsonObject XrayProxyOutboundBuilder::BuildHysteria2Outbound(const ServerEntry& server, const QString& tag)
{
    // The TLS server name falls back to the host when the SNI is null or blank, so that the
    // handshake still has a name to present.
    const NullableString serverName = TextRules::IsNullOrWhiteSpace(server.Sni()) ? server.Host() : server.Sni();

    // The password travels in the stream part as "auth", while "settings" further down holds just
    // the version, address and port. Both parts state the version and should be changed together.
    JsonObject hysteria;
    hysteria.set(QStringLiteral("version"), 2);
    hysteria.set(QStringLiteral("auth"), JsonValue(server.Password()));

    JsonObject stream;
    stream.set(QStringLiteral("network"), "hysteria");
    stream.set(QStringLiteral("security"), "tls");
    stream.set(QStringLiteral("tlsSettings"), XrayStreamSettingsBuilder::BuildTlsSettings(server, serverName));
    stream.set(QStringLiteral("hysteriaSettings"), std::move(hysteria));
    XrayStreamSettingsBuilder::ApplyFinalmask(stream, server);

    JsonObject settings;
    settings.set(QStringLiteral("version"), 2);
    settings.set(QStringLiteral("address"), JsonValue(server.Host()));
    settings.set(QStringLiteral("port"), server.Port());

    // The protocol name written for the core is "hysteria", not the "hysteria2" that the server
    // entry carries; the version fields tell the two apart.
    JsonObject outbound = OutboundHead(tag, "hysteria");
    outbound.set(QStringLiteral("settings"), std::move(settings));
    outbound.set(QStringLiteral("streamSettings"), std::move(stream));
    return outbound;
}

JsonObject XrayProxyOutboundBuilder::BuildWireguardOutbound(const ServerEntry& server, const QString& tag)
{
    JsonArray addresses;
    if (server.WgLocalAddress()) {
        // The local addresses come as one comma-separated text. Parts are trimmed and blank ones
        // dropped, so "a, ,b" gives ["a","b"], and a text of commas and spaces gives an empty
        // list.
        for (const QString& part : server.WgLocalAddress()->split(QLatin1Char(','))) {
            QString trimmed = TextRules::Trim(QStringView(part));
            if (!trimmed.isEmpty())
                addresses.append(std::move(trimmed));
        }
    }

    JsonObject peer;
    peer.set(QStringLiteral("publicKey"), JsonValue(server.WgPublicKey()));
    peer.set(QStringLiteral("endpoint"), FormatEndpoint(server.Host(), server.Port()));
    // These two ranges cover all of IPv4 and IPv6, so the peer accepts whatever destination the
    // routing sends to this outbound.
    peer.set(QStringLiteral("allowedIPs"), JsonArray{"0.0.0.0/0", "::/0"});
    peer.set(QStringLiteral("keepAlive"), 0);
    if (!TextRules::IsNullOrWhiteSpace(server.WgPreSharedKey()))
        peer.set(QStringLiteral("preSharedKey"), *server.WgPreSharedKey());

    JsonObject settings;
    settings.set(QStringLiteral("secretKey"), JsonValue(server.WgPrivateKey()));
    settings.set(QStringLiteral("peers"), JsonArray{std::move(peer)});
    // The optional keys are written just when they hold something: an empty address list, an MTU
    // of zero or less and a reserved text that cannot be parsed leave their keys out, and the core
    // uses its defaults.
    if (!addresses.isEmpty())
        settings.set(QStringLiteral("address"), std::move(addresses));
    if (server.WgMtu() > 0)
        settings.set(QStringLiteral("mtu"), server.WgMtu());
    if (std::optional<JsonArray> reserved = ParseWireguardReserved(server.WgReserved()))
        settings.set(QStringLiteral("reserved"), std::move(*reserved));

    JsonObject outbound = OutboundHead(tag, "wireguard");
    outbound.set(QStringLiteral("settings"), std::move(settings));
    return outbound;
}

// FormatHost handles the brackets. Without them the last group of an IPv6 host would run into the
// port, as both are set off by a colon.
QString XrayProxyOutboundBuilder::FormatEndpoint(const NullableString& host, int port)
{
    return NodeLinkSerializer::FormatHost(host) + QLatin1Char(':') + QString::number(port);
}

// Tries the number form first and the base64 form second. "1, 2, 3" gives [1,2,3] at once; "AQID"
// is a single part that is no number, so it is decoded to the bytes 1, 2, 3 and gives the same
// array.
std::optional<JsonArray> XrayProxyOutboundBuilder::ParseWireguardReserved(const NullableString& text)
{
    if (TextRules::IsNullOrWhiteSpace(text))
        return std::nullopt;
    const QString trimmed = TextRules::Trim(QStringView(*text));

    QList<int> numbers;
    bool allNumbers = true;
    int parts = 0;
    for (const QString& part : trimmed.split(QLatin1Char(','))) {
        const QString value = TextRules::Trim(QStringView(part));
        if (value.isEmpty())
            continue;
        // Counts non-blank parts, numeric or not. "1,2,x,3" therefore has four parts and fails the
        // test below, although three numbers were collected, while "1,,2,3" has three and passes.
        ++parts;
        if (std::optional<qint32> number = TextRules::ParseInt32(value))
            numbers.append(*number);
        else
            allNumbers = false;
    }
    if (parts == 3 && allNumbers)
        return ToReservedArray(numbers);

    std::optional<QByteArray> bytes = Base64Text::DecodeStandard(trimmed);
    if (!bytes || bytes->size() != 3)
        return std::nullopt;
    // The cast to quint8 matters where char is signed: a byte of 0xFF has to come out as 255, not
    // -1.
    return ToReservedArray({quint8(bytes->at(0)), quint8(bytes->at(1)), quint8(bytes->at(2))});
}

JsonArray XrayProxyOutboundBuilder::ToReservedArray(const QList<int>& values)
{
    JsonArray array;
    for (int value : values)
        array.append(value);
    return array;
}
