/*
 * Checks that entries survive being written as share links and read back. The first test starts
 * from entries built in code: Check writes and parses each one, then compares every stored member
 * with the source, a documented replacement or the constructor value. The other tests start from
 * link text, read it, write it and read it again, and require equal entries. All comparisons use
 * the stored JSON with the id removed, so a member that gets stored is covered without being named
 * here.
 */
#include "links/FinalmaskJson.h"
#include "links/NodeLinkParser.h"
#include "links/NodeLinkSerializer.h"

#include "models/AppJsonSerializerContext.h"
#include "models/ServerEntry.h"
#include "util/JsonParser.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <map>
#include <set>
#include <string>

namespace {

using EntrySetup = std::function<void(ServerEntry&)>;

// Turns an entry into the JSON object that storage would hold. Id is taken out because a parsed
// entry gets a new one, which would make any two entries differ.
JsonObject StoredWithoutId(const std::shared_ptr<ServerEntry>& entry)
{
    const QByteArray bytes = AppJsonSerializerContext::Write(entry);
    JsonObject object = JsonParser::parse(QByteArrayView(bytes)).value->toObject();
    object.remove(u"Id");
    return object;
}

// Compact JSON text gives one form for comparing and for failure messages. Texts keep their quotes
// in it, so an expected value is written "\"ws\"" for a text but "443" for a number.
std::string Text(const JsonValue& value)
{
    return JsonWriter::write(value, JsonStyle::Compact).toStdString();
}

// Members are compared as text, layout included, so a mask written compactly in a test must first
// be brought into the layout that storage uses.
QString FinalmaskJsonStorage(const char* json)
{
    return FinalmaskJson::NormalizeForStorage(QString::fromUtf8(json));
}

// Members that no link carries; every round-trip source sets them so that
// their loss is seen.
void SetUncarried(ServerEntry& e)
{
    // Each value set here has to differ from the constructor's. A member left at its default would
    // look the same whether the link lost it or carried it.
    e.SetSubscriptionId(QStringLiteral("sub-1"));
    e.SetIsFavorite(true);
    e.SetUseSystemCa(true);
    e.SetChainEntryServerId(QStringLiteral("entry"));
    e.SetChainExitServerId(QStringLiteral("exit"));
    e.SetWgPrivateKey(QStringLiteral("wgpriv"));
    e.SetWgPublicKey(QStringLiteral("wgpub"));
    e.SetWgPreSharedKey(QStringLiteral("wgpsk"));
    e.SetWgLocalAddress(QStringLiteral("10.0.0.2/32"));
    e.SetWgReserved(QStringLiteral("0,0,0"));
    e.SetWgMtu(1280);
}

// One entry and what is expected of it after the round trip. Members are named by their stored
// JSON keys, and one that is in neither list must come back at its constructor value.
struct RoundTrip
{
    // Label that names the case in failure messages.
    const char* what;
    // Runs on an entry that SetUncarried has already filled, so it can override those values too.
    EntrySetup setup;
    // Members that come back as they were written.
    std::set<std::string> carried;
    // Members that come back with a known other value (stored JSON text).
    std::map<std::string, std::string> changed;
};

// Writes the entry as a link, reads the link back and checks every stored
// member: carried ones are equal, changed ones have the documented value, all
// others are back at their constructor values.
void Check(const RoundTrip& c)
{
    const auto source = std::make_shared<ServerEntry>();
    SetUncarried(*source);
    c.setup(*source);
    const auto link = NodeLinkSerializer::ToLink(source);
    ASSERT_TRUE(link) << c.what;
    const auto parsed = NodeLinkParser::Parse(*link);
    ASSERT_TRUE(parsed) << c.what << ": " << link->toStdString();
    // The id is left out of the member comparison, so this is the only check that the parsed entry
    // has an id of its own.
    EXPECT_NE(parsed->Id(), source->Id());

    const JsonObject before = StoredWithoutId(source);
    const JsonObject after = StoredWithoutId(parsed);
    // Defaults are taken from a fresh entry instead of being listed, so they follow the
    // constructor when it changes.
    const JsonObject defaults = StoredWithoutId(std::make_shared<ServerEntry>());
    // Goes through the members of the source, so a newly stored member is checked at once: it is
    // expected at its default until a case lists it.
    for (qsizetype i = 0; i < before.size(); ++i) {
        const std::string key = before.keyAt(i).toStdString();
        const JsonValue& got = after.value(before.keyAt(i));
        std::string expected;
        // The changed list is asked first, so a member named in both lists is held to its
        // documented value.
        if (auto it = c.changed.find(key); it != c.changed.end())
            expected = it->second;
        else if (c.carried.count(key))
            expected = Text(before.valueAt(i));
        else
            expected = Text(defaults.value(before.keyAt(i)));
        EXPECT_EQ(Text(got), expected) << c.what << ", member " << key << ", link " << link->toStdString();
    }
}

// Already in storage layout, with CRLF line ends and two-space indents, since it must come back
// character for character. The packet text has a non-ASCII letter, a plus and angle brackets,
// which URL or JSON escaping could alter.
const QString StorageMask = QStringLiteral("{\r\n  \"noise\": [\r\n    {\r\n      \"type\": \"rand\",\r\n"
                                           "      \"packet\": \"é+<>\"\r\n    }\r\n  ]\r\n}");

TEST(LinkRoundTripTest, EveryProtocolKeepsWhatItsLinkCarries)
{
    // Values such as "dropped" are set on purpose although the link has no place for them. They
    // are in neither list, so the check fails if one of them comes back.
    const RoundTrip cases[] = {
        {"ss",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("ss"));
             // The # and & have a meaning of their own in a URL and must come back as part of the
             // name.
             e.SetName(QStringLiteral("🇩🇪 Frankfurt #1 & more"));
             e.SetEncryption(QStringLiteral("2022-blake3-aes-256-gcm"));
             // Contains the characters that separate the parts of a link. Left unescaped, the @, /
             // or # would end the password early, and the colon must not be taken for the one
             // after the cipher.
             e.SetPassword(QStringLiteral("pa:ss@wö/rd?#"));
             // A bare IPv6 address comes back bare from ss, vmess and socks links. Trojan returns
             // it in brackets, which its case lists as a change.
             e.SetHost(QStringLiteral("2001:db8::1"));
             e.SetPort(8388);
             // An ss link has no place for TLS settings, so both this and the server name must
             // fall back to their defaults.
             e.SetSecurity(QStringLiteral("tls"));
             e.SetSni(QStringLiteral("dropped"));
         },
         {"Protocol", "Name", "Encryption", "Password", "Host", "Port", "Network"},
         {}},
        {"vmess",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("vmess"));
             e.SetName(QStringLiteral("台湾 01 <fast>"));
             e.SetHost(QStringLiteral("vm.example.com"));
             e.SetPort(443);
             e.SetUuid(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
             e.SetAlterId(4);
             e.SetNetwork(QStringLiteral("ws"));
             // The path has a query part of its own, which must not be split off.
             e.SetPath(QStringLiteral("/ray?ed=2048"));
             e.SetWsHost(QStringLiteral("cdn.example.com"));
             e.SetSecurity(QStringLiteral("tls"));
             e.SetSni(QStringLiteral("sni.example.com"));
             e.SetFingerprint(QStringLiteral("chrome"));
             e.SetAllowInsecure(true);
             e.SetFinalmask(StorageMask);
             e.SetEncryption(QStringLiteral("TLS"));
             e.SetPublicKey(QStringLiteral("dropped"));
             e.SetFlow(QStringLiteral("dropped"));
             e.SetEchConfigList(QStringLiteral("dropped"));
         },
         {"Protocol", "Name", "Host", "Port", "Uuid", "AlterId", "Network", "Path", "WsHost", "Security", "Sni", "Fingerprint",
          "AllowInsecure", "Finalmask", "Encryption"},
         {}},
        {"vmess without tls and network",
         [](ServerEntry& e) {
             // Shows what the reader settles: the protocol comes back in lower case and an empty
             // network as tcp. Reality has no form in a vmess link, so security becomes none and
             // the label None.
             e.SetProtocol(QStringLiteral("VMess"));
             e.SetHost(QStringLiteral("2001:db8::1"));
             e.SetUuid(QStringLiteral("id"));
             e.SetNetwork(QString());
             e.SetSecurity(QStringLiteral("reality"));
             e.SetEncryption(QStringLiteral("Reality"));
         },
         {"Host", "Uuid", "Port"},
         {{"Protocol", "\"vmess\""}, {"Network", "\"tcp\""}, {"Security", "\"none\""}, {"Encryption", "\"None\""}}},
        {"vless tls",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("vless"));
             e.SetName(QStringLiteral("Иран | سرور 1"));
             // Set with brackets and returned with them, so Host counts as carried here.
             e.SetHost(QStringLiteral("[2001:db8::1]"));
             e.SetPort(8443);
             e.SetUuid(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
             // Network and security are written in capitals and come back in lower case, so both
             // are listed as changed.
             e.SetNetwork(QStringLiteral("WS"));
             e.SetSecurity(QStringLiteral("TLS"));
             e.SetSni(QStringLiteral("s.example"));
             e.SetFingerprint(QStringLiteral("safari"));
             e.SetAllowInsecure(true);
             // The plus, slash and equals sign must be escaped in the query; a bare plus could be
             // read back as a space.
             e.SetEchConfigList(QStringLiteral("AEX+/="));
             e.SetEchForceQuery(QStringLiteral("half"));
             e.SetPath(QStringLiteral("/a b&c"));
             e.SetWsHost(QStringLiteral("cdn.example"));
             e.SetFlow(QStringLiteral("xtls-rprx-vision"));
             e.SetVlessEncryption(QStringLiteral("mlkem768x25519plus.native.0rtt.abc"));
             e.SetFinalmask(StorageMask);
             // A public key belongs to reality and an xhttp mode to the xhttp network. With tls
             // over ws neither may reach the link. Encryption is not set at all, yet it comes back
             // as TLS because the reader derives it from the security.
             e.SetPublicKey(QStringLiteral("dropped"));
             e.SetXhttpMode(QStringLiteral("auto"));
         },
         {"Protocol", "Name", "Host", "Port", "Uuid", "Sni", "Fingerprint", "AllowInsecure", "EchConfigList", "EchForceQuery", "Path",
          "WsHost", "Flow", "VlessEncryption", "Finalmask"},
         {{"Network", "\"ws\""}, {"Security", "\"tls\""}, {"Encryption", "\"TLS\""}}},
        {"vless reality grpc",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("vless"));
             e.SetHost(QStringLiteral("r.example"));
             e.SetPort(443);
             e.SetUuid(QStringLiteral("id"));
             e.SetNetwork(QStringLiteral("grpc"));
             e.SetSecurity(QStringLiteral("reality"));
             e.SetSni(QStringLiteral("www.example.org"));
             e.SetPublicKey(QStringLiteral("SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc"));
             e.SetShortId(QStringLiteral("6ba8"));
             // Contains ? and =, which must not start or split parameters of the link itself.
             e.SetSpiderX(QStringLiteral("/?q=1"));
             e.SetPath(QStringLiteral("svc"));
             // For grpc only the path is carried; the host must be lost although ws and xhttp
             // links keep it.
             e.SetWsHost(QStringLiteral("dropped for grpc"));
             e.SetEchConfigList(QStringLiteral("dropped for reality"));
             e.SetEncryption(QStringLiteral("Reality"));
         },
         {"Protocol", "Host", "Port", "Uuid", "Network", "Security", "Sni", "PublicKey", "ShortId", "SpiderX", "Path", "Encryption"},
         {}},
        {"vless xhttp",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("vless"));
             e.SetHost(QStringLiteral("x.example"));
             e.SetPort(443);
             e.SetUuid(QStringLiteral("id"));
             e.SetNetwork(QStringLiteral("xhttp"));
             e.SetSecurity(QStringLiteral("none"));
             e.SetPath(QStringLiteral("/xh"));
             e.SetWsHost(QStringLiteral("x.example"));
             e.SetXhttpMode(QStringLiteral("stream-up"));
             // Like the mask, this JSON is compared as text, so it is given in the layout in which
             // the reader returns it.
             e.SetXhttpExtra(QStringLiteral("{\r\n  \"xmux\": {\r\n    \"maxConcurrency\": \"16-32\"\r\n  }\r\n}"));
             // The server name goes into the link only together with a security layer, and here
             // security is none.
             e.SetSni(QStringLiteral("dropped without tls"));
             e.SetEncryption(QStringLiteral("None"));
         },
         {"Protocol", "Host", "Port", "Uuid", "Network", "Security", "Path", "WsHost", "XhttpMode", "XhttpExtra", "Encryption"},
         {}},
        {"trojan",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("trojan"));
             e.SetName(QStringLiteral("日本 Trojan"));
             // The reader leaves the brackets of the URL on the host, so the stored value becomes
             // [2001:db8::5].
             e.SetHost(QStringLiteral("2001:db8::5"));
             e.SetPort(8443);
             e.SetPassword(QStringLiteral("p@ss:wörd/#?%"));
             e.SetNetwork(QStringLiteral("ws"));
             e.SetSecurity(QStringLiteral("tls"));
             e.SetSni(QStringLiteral("tj.example"));
             e.SetFingerprint(QStringLiteral("edge"));
             e.SetAllowInsecure(true);
             e.SetPath(QStringLiteral("/ws"));
             e.SetWsHost(QStringLiteral("tj.example"));
             e.SetFinalmask(StorageMask);
             e.SetEncryption(QStringLiteral("TLS"));
             e.SetPublicKey(QStringLiteral("dropped"));
         },
         {"Protocol", "Name", "Port", "Password", "Network", "Security", "Sni", "Fingerprint", "AllowInsecure", "Path", "WsHost",
          "Finalmask", "Encryption"},
         {{"Host", "\"[2001:db8::5]\""}}},
        {"trojan without port",
         [](ServerEntry& e) {
             // The port is left unset. The link then comes back with 443, which is why Port is
             // listed as changed.
             e.SetProtocol(QStringLiteral("trojan"));
             e.SetHost(QStringLiteral("tj.example"));
             e.SetPassword(QStringLiteral("pw"));
             e.SetNetwork(QStringLiteral("grpc"));
             e.SetSecurity(QStringLiteral("none"));
             e.SetPath(QStringLiteral("gun"));
             e.SetEncryption(QStringLiteral("None"));
         },
         {"Protocol", "Host", "Password", "Network", "Security", "Path", "Encryption"},
         {{"Port", "443"}}},
        {"anytls",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("anytls"));
             e.SetName(QStringLiteral("AnyTLS"));
             e.SetHost(QStringLiteral("at.example"));
             e.SetPort(8443);
             // Tells a space from a plus: if the writer left the plus bare or the reader turned it
             // into a space, the password would change.
             e.SetPassword(QStringLiteral("s3 cr+t"));
             e.SetSecurity(QStringLiteral("tls"));
             e.SetSni(QStringLiteral("at.example"));
             e.SetFingerprint(QStringLiteral("chrome"));
             e.SetPinnedPeerCertSha256(QStringLiteral("AB:CD"));
             e.SetAllowInsecure(true);
             e.SetFinalmask(StorageMask);
             e.SetEncryption(QStringLiteral("TLS"));
         },
         {"Protocol", "Name", "Host", "Port", "Password", "Network", "Security", "Sni", "Fingerprint", "PinnedPeerCertSha256",
          "AllowInsecure", "Finalmask", "Encryption"},
         {}},
        {"anytls reality",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("anytls"));
             e.SetHost(QStringLiteral("at.example"));
             e.SetPassword(QStringLiteral("pw"));
             // Written in capitals to show that reality is recognised in any letter case and comes
             // back in lower case.
             e.SetSecurity(QStringLiteral("REALITY"));
             e.SetPublicKey(QStringLiteral("PBK"));
             e.SetShortId(QStringLiteral("01"));
             e.SetSpiderX(QStringLiteral("/s"));
             // A pin goes with tls only; under reality it must be lost, while the tls case above
             // keeps it.
             e.SetPinnedPeerCertSha256(QStringLiteral("dropped"));
         },
         {"Protocol", "Host", "Password", "Network", "PublicKey", "ShortId", "SpiderX"},
         {{"Port", "443"}, {"Security", "\"reality\""}, {"Encryption", "\"Reality\""}}},
        {"hysteria2 with salamander and plain hop",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("hysteria2"));
             e.SetName(QStringLiteral("Hy2"));
             e.SetHost(QStringLiteral("[2001:db8::6]"));
             e.SetPort(20000);
             // The plus stands in the user part of the link here, and must not be read as a space
             // there either.
             e.SetPassword(QStringLiteral("letme+in"));
             e.SetNetwork(QStringLiteral("udp"));
             e.SetSecurity(QStringLiteral("tls"));
             e.SetEncryption(QStringLiteral("TLS"));
             e.SetSni(QStringLiteral("hy.example"));
             e.SetAllowInsecure(true);
             e.SetPinnedPeerCertSha256(QStringLiteral("AA:BB"));
             // A salamander password and a port hop at the interval of 30. The whole JSON text
             // must be rebuilt, since Finalmask is listed as carried.
             e.SetFinalmask(FinalmaskJsonStorage(R"({"udp":[{"type":"salamander","settings":{"password":"cry"}}],)"
                                                 R"("quicParams":{"udpHop":{"ports":"20000-30000","interval":"30"}}})"));
         },
         {"Protocol", "Name", "Host", "Port", "Password", "Network", "Security", "Encryption", "Sni", "AllowInsecure",
          "PinnedPeerCertSha256", "Finalmask"},
         {}},
        {"hysteria2 with other hop",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("hysteria2"));
             e.SetHost(QStringLiteral("hy.example"));
             e.SetPort(443);
             e.SetPassword(QStringLiteral("pw"));
             e.SetNetwork(QStringLiteral("udp"));
             e.SetSecurity(QStringLiteral("tls"));
             e.SetEncryption(QStringLiteral("TLS"));
             // Here the interval is 10 and there is a congestion member as well, so ports and a
             // password alone would not be enough to rebuild this mask. The extra members must
             // come back too.
             e.SetFinalmask(FinalmaskJsonStorage(R"({"quicParams":{"udpHop":{"ports":"443,8443","interval":"10"},"congestion":"bbr"},)"
                                                 R"("udp":[{"type":"salamander","settings":{"password":"p"}}]})"));
         },
         {"Protocol", "Host", "Port", "Password", "Network", "Security", "Encryption", "Finalmask"},
         {}},
        {"socks",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("socks"));
             e.SetName(QStringLiteral("SOCKS 办公室"));
             e.SetHost(QStringLiteral("2001:db8::4"));
             e.SetPort(1080);
             // The @ in the name and the separators in the password must not move the point where
             // the host begins.
             e.SetUsername(QStringLiteral("user@corp"));
             e.SetPassword(QStringLiteral("p:ss/?#"));
             e.SetSecurity(QStringLiteral("none"));
         },
         {"Protocol", "Name", "Host", "Port", "Username", "Password", "Network", "Security", "Encryption"},
         {}},
    };
    // A failed ASSERT inside Check leaves only that call, so the remaining cases still run.
    for (const RoundTrip& c : cases)
        Check(c);
}

// A vless or hysteria2 link without a port is read with port -1; writing such
// an entry must give a link that reads back, not one with ":-1".
TEST(LinkRoundTripTest, MissingPortSurvivesWriteAndRead)
{
    // One link with a name as host and one with an IPv6 address in brackets, whose own colons must
    // not be taken for a port.
    const QString links[]
        = {QStringLiteral("vless://id@h.example?type=ws&path=%2Fw#V"), QStringLiteral("hysteria2://pw@[2001:db8::1]?sni=s#H")};
    for (const QString& original : links) {
        const auto first = NodeLinkParser::Parse(original);
        ASSERT_TRUE(first);
        // Fixes the starting point: if the reader began to fill in a default port, the rest of the
        // test would no longer cover a missing one.
        ASSERT_EQ(first->Port(), -1);
        const auto link = NodeLinkSerializer::ToLink(first);
        ASSERT_TRUE(link);
        EXPECT_FALSE(link->contains(QLatin1String(":-1"))) << link->toStdString();
        const auto second = NodeLinkParser::Parse(*link);
        ASSERT_TRUE(second) << link->toStdString();
        // Reading back is not enough; the second entry must equal the first, with its port still
        // at -1.
        EXPECT_EQ(Text(StoredWithoutId(first)), Text(StoredWithoutId(second)));
    }
}

// The vless reader keeps the id as written, escapes included; the writer must
// not escape those escapes again, or the id grows a layer ("%40" → "%2540")
// at every share and read.
TEST(LinkRoundTripTest, VlessIdWithEscapesKeepsItsStoredValue)
{
    // The id holds two escapes, %40 for @ and %2d for a hyphen. The second has a lower-case hex
    // digit, so decoding and encoding again could show up as %2D or as a bare hyphen.
    const QString original = QStringLiteral("vless://%40b831381d-6324%2d4d53@h.example:443?type=tcp#V");
    const auto first = NodeLinkParser::Parse(original);
    ASSERT_TRUE(first);
    // Compares with the escaped text, so the test stops here if the reader starts to decode the
    // id.
    ASSERT_EQ(first->Uuid(), QStringLiteral("%40b831381d-6324%2d4d53"));
    auto current = first;
    // The second round starts from the entry that the first one read, so an id that grows with
    // each share would be caught.
    for (int round = 0; round < 2; ++round) {
        const auto link = NodeLinkSerializer::ToLink(current);
        ASSERT_TRUE(link);
        // Checks the link text as well, because a writer that escapes twice and a reader that
        // decodes once would cancel out in the entry.
        EXPECT_TRUE(link->startsWith(QStringLiteral("vless://%40b831381d-6324%2d4d53@"))) << link->toStdString();
        current = NodeLinkParser::Parse(*link);
        ASSERT_TRUE(current) << link->toStdString();
        EXPECT_EQ(Text(StoredWithoutId(first)), Text(StoredWithoutId(current)));
    }
}

// Links as providers publish them: reading one, writing it and reading the
// result again gives the same entry.
TEST(LinkRoundTripTest, PublishedLinksAreStableThroughWriteAndRead)
{
    QFile file(QStringLiteral(PELAGON_TEST_DATA_DIR "/linksA/wild-links.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    int count = 0;
    // Each line that is not empty must be a link that parses, so the data file has no room for
    // remarks or headings.
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const auto first = NodeLinkParser::Parse(line);
        ASSERT_TRUE(first) << line.toStdString();
        const auto link = NodeLinkSerializer::ToLink(first);
        ASSERT_TRUE(link) << line.toStdString();
        const auto second = NodeLinkParser::Parse(*link);
        ASSERT_TRUE(second) << link->toStdString();
        // Compares the two entries and not the two link texts, so the writer is free to order or
        // escape parameters differently from the published link.
        EXPECT_EQ(Text(StoredWithoutId(first)), Text(StoredWithoutId(second))) << line.toStdString() << "\n" << link->toStdString();
        ++count;
    }
    // Keeps a shortened or empty data file from passing. The number has to be raised when a link
    // is added.
    EXPECT_EQ(count, 15);
}

} // namespace
