/*
 * Turns a server entry into a share link, the reverse of reading one. ToLink picks a writer by the
 * entry's protocol, and each writer returns either a whole link or nothing when a field it cannot
 * do without is missing. Apart from vmess, which packs its fields into Base64 JSON, a link is
 * joined from scheme, user part, host and port, then the name as fragment, with a query before the
 * name for the protocols that use Params. The entry is only read and no state outlives a call, so
 * defaults filled in here reach the link but not the entry.
 */
#include "links/NodeLinkSerializer.h"

#include "links/EchSettings.h"
#include "links/FinalmaskJson.h"
#include "links/XhttpSettings.h"
#include "models/ServerEntry.h"
#include "util/Base64Text.h"
#include "util/JsonWriter.h"
#include "util/PercentEncoding.h"
#include "util/TextRules.h"

namespace {

// Folds null into empty, so the writers need a single isEmpty() test for a field that is unset or
// blank.
QString Text(const NullableString& value)
{
    return value.value_or(QString());
}

QString Esc(QStringView text)
{
    return PercentEncoding::Encode(text);
}

// Collects "?key=value&key=value" with every key and value percent-encoded.
class Params
{
public:
    void Append(QStringView key, QStringView value)
    {
        // The separator depends on whether anything was written before: type=ws then security=tls
        // gives "?type=ws&security=tls". With no parameters the text stays empty, so the link gets
        // no stray question mark.
        m_text += m_text.isEmpty() ? QLatin1Char('?') : QLatin1Char('&');
        m_text += Esc(key);
        m_text += QLatin1Char('=');
        m_text += Esc(value);
    }

    // Null and empty both leave the key out. Append, in contrast, writes "key=" for an empty
    // value.
    void AppendIfNotEmpty(QStringView key, const NullableString& value)
    {
        if (value && !value->isEmpty())
            Append(key, *value);
    }

    const QString& Text() const { return m_text; }

private:
    QString m_text;
};

// An unnamed entry gets no "#" at all. The result must come last in the link, because a URI
// fragment runs to the end.
QString Fragment(const ServerEntry& server)
{
    const QString name = Text(server.Name());
    return name.isEmpty() ? QString() : QLatin1Char('#') + Esc(name);
}

// The user part goes in as given, so callers must encode it first. The port is a parameter because
// some writers replace the entry's own port with a default.
QString Authority(const QString& user, const ServerEntry& server, int port)
{
    return user + QLatin1Char('@') + NodeLinkSerializer::FormatHost(server.Host()) + QLatin1Char(':') + QString::number(port);
}

// The vless and hysteria2 readers keep -1 for a link without a port; such an
// entry is written without one, since a URI with port -1 is read by nobody.
QString AuthorityKeepingMissingPort(const QString& user, const ServerEntry& server)
{
    // Only negative ports are left out; port 0 is still written as ":0".
    if (server.Port() >= 0)
        return Authority(user, server, server.Port());
    return user + QLatin1Char('@') + NodeLinkSerializer::FormatHost(server.Host());
}

// Method and password travel together as Base64 of "method:password" in UTF-8, so both must be
// present or there is no link.
std::optional<QString> ToSsLink(const ServerEntry& s)
{
    const QString method = Text(s.Encryption());
    const QString password = Text(s.Password());
    if (method.isEmpty() || password.isEmpty())
        return std::nullopt;
    const QString user = Base64Text::Encode((method + QLatin1Char(':') + password).toUtf8());
    return QStringLiteral("ss://") + Authority(user, s, s.Port()) + Fragment(s);
}

// The name goes into the "ps" field rather than a fragment, and values are not percent-encoded
// because the whole JSON is Base64-encoded.
std::optional<QString> ToVmessLink(const ServerEntry& s)
{
    if (Text(s.Uuid()).isEmpty())
        return std::nullopt;
    const QString network = Text(s.Network());
    JsonObject o;
    o.set(QStringLiteral("v"), QStringLiteral("2"));
    o.set(QStringLiteral("ps"), Text(s.Name()));
    o.set(QStringLiteral("add"), Text(s.Host()));
    o.set(QStringLiteral("port"), s.Port());
    o.set(QStringLiteral("id"), Text(s.Uuid()));
    o.set(QStringLiteral("aid"), s.AlterId());
    o.set(QStringLiteral("net"), network.isEmpty() ? QStringLiteral("tcp") : network);
    o.set(QStringLiteral("type"), QStringLiteral("none"));
    o.set(QStringLiteral("host"), Text(s.WsHost()));
    o.set(QStringLiteral("path"), Text(s.Path()));
    // Only tls, in any letter case, is carried over: "TLS" becomes "tls", while "reality" or
    // "none" becomes an empty string.
    o.set(QStringLiteral("tls"), Text(s.Security()).toLower() == QLatin1String("tls") ? QStringLiteral("tls") : QString());
    o.set(QStringLiteral("sni"), Text(s.Sni()));
    o.set(QStringLiteral("fp"), Text(s.Fingerprint()));
    o.set(QStringLiteral("fm"), FinalmaskJson::NormalizeForShare(s.Finalmask()));
    o.set(QStringLiteral("allowInsecure"), s.AllowInsecure() ? QStringLiteral("1") : QString());
    return QStringLiteral("vmess://") + Base64Text::Encode(JsonWriter::write(JsonValue(std::move(o)), JsonStyle::Compact));
}

std::optional<QString> ToVlessLink(const ServerEntry& s)
{
    const QString uuid = Text(s.Uuid());
    if (uuid.isEmpty())
        return std::nullopt;
    // Lower-casing security and network here lets the plain comparisons below match any spelling,
    // and the link carries the lower-case form.
    QString security = Text(s.Security()).toLower();
    if (security.isEmpty())
        security = QStringLiteral("none");
    QString network = Text(s.Network()).toLower();
    if (network.isEmpty())
        network = QStringLiteral("tcp");

    Params p;
    p.Append(u"type", network);
    p.Append(u"security", security);
    const bool tls = security == QLatin1String("tls");
    const bool reality = security == QLatin1String("reality");
    // With any other security value these settings are dropped from the link, even when the entry
    // holds them.
    if (tls || reality) {
        p.AppendIfNotEmpty(u"sni", s.Sni());
        p.AppendIfNotEmpty(u"fp", s.Fingerprint());
        if (s.AllowInsecure())
            p.Append(u"allowInsecure", u"1");
    }
    // The blank check is stricter than AppendIfNotEmpty, which would let a value of spaces
    // through. echForceQuery is written only alongside a config list.
    if (tls && !TextRules::IsNullOrWhiteSpace(s.EchConfigList())) {
        p.AppendIfNotEmpty(u"echConfigList", s.EchConfigList());
        p.AppendIfNotEmpty(u"echForceQuery", EchSettings::NormalizeForceQuery(s.EchForceQuery()));
    }
    if (reality) {
        p.AppendIfNotEmpty(u"pbk", s.PublicKey());
        p.AppendIfNotEmpty(u"sid", s.ShortId());
        p.AppendIfNotEmpty(u"spx", s.SpiderX());
    }
    const bool xhttp = network == QLatin1String("xhttp");
    // Transport fields follow the network: ws and xhttp write path and host, grpc writes path
    // only, and tcp writes neither.
    if (network == QLatin1String("ws") || network == QLatin1String("grpc") || xhttp)
        p.AppendIfNotEmpty(u"path", s.Path());
    if (network == QLatin1String("ws") || xhttp)
        p.AppendIfNotEmpty(u"host", s.WsHost());
    if (xhttp) {
        p.AppendIfNotEmpty(u"mode", XhttpSettings::NormalizeMode(s.XhttpMode()));
        p.AppendIfNotEmpty(u"extra", FinalmaskJson::NormalizeForShare(s.XhttpExtra()));
    }
    const QString encryption = Text(s.VlessEncryption());
    // Written in every vless link, with "none" standing for an unset value, unlike flow, which is
    // left out when empty.
    p.Append(u"encryption", encryption.isEmpty() ? QStringLiteral("none") : encryption);
    p.AppendIfNotEmpty(u"flow", s.Flow());
    p.AppendIfNotEmpty(u"fm", FinalmaskJson::NormalizeForShare(s.Finalmask()));
    // The vless reader keeps the id as the link wrote it, escapes included:
    // escaping those once more would change the id at every share and read.
    return QStringLiteral("vless://") + AuthorityKeepingMissingPort(PercentEncoding::EncodeKeepingEscapes(uuid), s) + p.Text()
        + Fragment(s);
}

std::optional<QString> ToHysteria2Link(const ServerEntry& s)
{
    const QString password = Text(s.Password());
    if (password.isEmpty())
        return std::nullopt;
    const QString share = FinalmaskJson::NormalizeForShare(s.Finalmask());
    // The takes are chained: the second works on what the first leaves, and fm is written from
    // what the second leaves. Passing share to the second take or to fm would bypass that, and
    // settings already given as obfs or mport could appear twice.
    const FinalmaskJson::SalamanderTake salamander = FinalmaskJson::TakeHysteria2Salamander(share);
    const FinalmaskJson::UdpHopTake hop = FinalmaskJson::TakeHysteria2UdpHop(salamander.Remaining);

    Params p;
    p.AppendIfNotEmpty(u"sni", s.Sni());
    if (s.AllowInsecure())
        p.Append(u"insecure", u"1");
    p.AppendIfNotEmpty(u"pinSHA256", s.PinnedPeerCertSha256());
    if (salamander.Found) {
        p.Append(u"obfs", u"salamander");
        // When salamander is found without a password, the key is still written, with an empty
        // value.
        p.Append(u"obfs-password", salamander.Password.value_or(QString()));
    }
    if (hop.Ports)
        p.Append(u"mport", *hop.Ports);
    p.AppendIfNotEmpty(u"fm", hop.Remaining);
    return QStringLiteral("hysteria2://") + AuthorityKeepingMissingPort(Esc(password), s) + p.Text() + Fragment(s);
}

std::optional<QString> ToTrojanLink(const ServerEntry& s)
{
    const QString password = Text(s.Password());
    if (password.isEmpty())
        return std::nullopt;
    QString network = Text(s.Network()).toLower();
    if (network.isEmpty())
        network = QStringLiteral("tcp");
    QString security = Text(s.Security()).toLower();
    if (security.isEmpty())
        security = QStringLiteral("tls");

    Params p;
    // Only departures from the defaults tcp and tls are written. An entry with network ws and no
    // security gives "type=ws" alone; one with security none gives "security=none".
    if (network != QLatin1String("tcp"))
        p.Append(u"type", network);
    if (security != QLatin1String("tls"))
        p.Append(u"security", security);
    p.AppendIfNotEmpty(u"sni", s.Sni());
    p.AppendIfNotEmpty(u"fp", s.Fingerprint());
    if (s.AllowInsecure())
        p.Append(u"allowInsecure", u"1");
    // The same field changes its key with the network: serviceName for grpc, path for the rest.
    // Unlike the vless writer, this one writes a path for tcp too if the entry has one.
    p.AppendIfNotEmpty(network == QLatin1String("grpc") ? u"serviceName" : u"path", s.Path());
    if (network == QLatin1String("ws"))
        p.AppendIfNotEmpty(u"host", s.WsHost());
    p.AppendIfNotEmpty(u"fm", FinalmaskJson::NormalizeForShare(s.Finalmask()));
    // A missing port becomes 443 instead of being left out as for vless: -1 and 0 give 443, 8443
    // stays.
    const int port = s.Port() <= 0 ? 443 : s.Port();
    return QStringLiteral("trojan://") + Authority(Esc(password), s, port) + p.Text() + Fragment(s);
}

std::optional<QString> ToAnyTlsLink(const ServerEntry& s)
{
    const QString password = Text(s.Password());
    if (password.isEmpty())
        return std::nullopt;
    // Reality is the only security value an anytls link names; any other value is left out of it.
    const bool reality = TextRules::EqualsIgnoreCase(Text(s.Security()), u"reality");

    Params p;
    if (reality)
        p.Append(u"security", u"reality");
    p.AppendIfNotEmpty(u"sni", s.Sni());
    p.AppendIfNotEmpty(u"fp", s.Fingerprint());
    // The reality keys and the certificate pin exclude each other: a pin held by a reality entry
    // is not written.
    if (reality) {
        p.AppendIfNotEmpty(u"pbk", s.PublicKey());
        p.AppendIfNotEmpty(u"sid", s.ShortId());
        p.AppendIfNotEmpty(u"spx", s.SpiderX());
    } else {
        p.AppendIfNotEmpty(u"hpkp", s.PinnedPeerCertSha256());
    }
    if (s.AllowInsecure())
        p.Append(u"insecure", u"1");
    p.AppendIfNotEmpty(u"fm", FinalmaskJson::NormalizeForShare(s.Finalmask()));
    const int port = s.Port() <= 0 ? 443 : s.Port();
    return QStringLiteral("anytls://") + Authority(Esc(password), s, port) + p.Text() + Fragment(s);
}

std::optional<QString> ToSocks5Link(const ServerEntry& s)
{
    // Host and port are checked up front, with no default port: 0 or 70000 gives no link.
    if (TextRules::IsNullOrWhiteSpace(s.Host()) || s.Port() < 1 || s.Port() > 65535)
        return std::nullopt;
    const QString username = Text(s.Username());
    const QString password = Text(s.Password());
    QString link = QStringLiteral("socks5://");
    // One credential is enough to write the whole pair, so user "bob" without a password gives
    // "bob:@". With neither, the "@" is left out as well.
    if (!username.isEmpty() || !password.isEmpty())
        link += Esc(username) + QLatin1Char(':') + Esc(password) + QLatin1Char('@');
    link += NodeLinkSerializer::FormatHost(s.Host()) + QLatin1Char(':') + QString::number(s.Port());
    return link + Fragment(s);
}

} // namespace

// Gives nothing for a null entry, a null protocol, a protocol not listed here, or when the chosen
// writer refuses. Protocol names match in any letter case.
std::optional<QString> NodeLinkSerializer::ToLink(const ServerEntry* server)
{
    if (!server || !server->Protocol())
        return std::nullopt;
    const QString protocol = server->Protocol()->toLower();
    if (protocol == QLatin1String("ss"))
        return ToSsLink(*server);
    if (protocol == QLatin1String("vmess"))
        return ToVmessLink(*server);
    if (protocol == QLatin1String("vless"))
        return ToVlessLink(*server);
    if (protocol == QLatin1String("hysteria2"))
        return ToHysteria2Link(*server);
    if (protocol == QLatin1String("trojan"))
        return ToTrojanLink(*server);
    if (protocol == QLatin1String("anytls"))
        return ToAnyTlsLink(*server);
    // The entry's protocol is "socks" although the link scheme is socks5; an entry that says
    // "socks5" matches no branch and gives nothing.
    if (protocol == QLatin1String("socks"))
        return ToSocks5Link(*server);
    return std::nullopt;
}

// A colon marks an IPv6 literal, which needs brackets so its colons are not mistaken for the port
// separator: "2001:db8::1" becomes "[2001:db8::1]". A host that already starts with a bracket is
// returned unchanged, and null or empty gives an empty string.
QString NodeLinkSerializer::FormatHost(const std::optional<QString>& host)
{
    if (!host || host->isEmpty())
        return QString();
    if (host->contains(QLatin1Char(':')) && !host->startsWith(QLatin1Char('[')))
        return QLatin1Char('[') + *host + QLatin1Char(']');
    return *host;
}
