/*
 * Pins the exact text of the share links that ToLink builds from a ServerEntry, and the inputs for
 * which it builds none. A link test fills a fresh entry through a setup lambda, hands it to LinkOf
 * and checks the outcome, in a table or one by one. Where links are compared as whole strings, the
 * order of the query parameters, the escaping and the omission of unset parts are all fixed along
 * with the values. The tests share no state, so a case can be added or removed without touching
 * the others.
 */
#include "links/NodeLinkSerializer.h"

#include "models/ServerEntry.h"
#include "util/Base64Text.h"
#include "util/JsonParser.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using EntrySetup = std::function<void(ServerEntry&)>;

// A setup names just the members its case is about and leaves the rest at the defaults of a new
// entry, so several expectations below also depend on those defaults. No value in the result means
// that the entry has no link form.
std::optional<QString> LinkOf(const EntrySetup& setup)
{
    ServerEntry entry;
    setup(entry);
    return NodeLinkSerializer::ToLink(&entry);
}

TEST(NodeLinkSerializerTest, FormatHost)
{
    // Brackets go around a bare IPv6 literal, since its colons would otherwise run into the colon
    // before the port. A host that already has them is not bracketed twice.
    EXPECT_EQ(NodeLinkSerializer::FormatHost(QStringLiteral("2001:db8::1")), u"[2001:db8::1]");
    EXPECT_EQ(NodeLinkSerializer::FormatHost(QStringLiteral("[2001:db8::1]")), u"[2001:db8::1]");
    EXPECT_EQ(NodeLinkSerializer::FormatHost(QStringLiteral("203.0.113.7")), u"203.0.113.7");
    EXPECT_EQ(NodeLinkSerializer::FormatHost(QStringLiteral("example.com")), u"example.com");
    EXPECT_EQ(NodeLinkSerializer::FormatHost(std::nullopt), QString());
    EXPECT_EQ(NodeLinkSerializer::FormatHost(QString()), QString());
}

TEST(NodeLinkSerializerTest, ProtocolsWithoutLinkFormAndMissingMembersGiveNull)
{
    EXPECT_FALSE(NodeLinkSerializer::ToLink(static_cast<const ServerEntry*>(nullptr)));
    struct Case
    {
        const char* what;
        EntrySetup setup;
    };
    // A row is useful when just one thing stands in the way of a link. The host and port missing
    // from the ss rows do not count, because ss links are written even with an empty host and port
    // 0.
    const Case cases[] = {
        {"null protocol", [](ServerEntry& e) { e.SetProtocol(std::nullopt); }},
        {"http",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("http"));
             e.SetHost(QStringLiteral("h"));
             e.SetPort(1);
         }},
        {"wireguard", [](ServerEntry& e) { e.SetProtocol(QStringLiteral("wireguard")); }},
        {"chain", [](ServerEntry& e) { e.SetProtocol(QStringLiteral("chain")); }},
        {"ss without password",
         [](ServerEntry& e) {
             // This row and the next each supply one half of the method and password pair, which
             // shows that neither half is enough.
             e.SetProtocol(QStringLiteral("ss"));
             e.SetEncryption(QStringLiteral("aes-128-gcm"));
         }},
        {"ss without method",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("ss"));
             e.SetPassword(QStringLiteral("p"));
         }},
        {"vmess without uuid",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("vmess"));
             e.SetUuid(std::nullopt);
         }},
        {"vless without uuid", [](ServerEntry& e) { e.SetProtocol(QStringLiteral("vless")); }},
        {"trojan without password", [](ServerEntry& e) { e.SetProtocol(QStringLiteral("trojan")); }},
        {"anytls without password", [](ServerEntry& e) { e.SetProtocol(QStringLiteral("anytls")); }},
        {"hysteria2 without password", [](ServerEntry& e) { e.SetProtocol(QStringLiteral("hysteria2")); }},
        {"socks port 0",
         [](ServerEntry& e) {
             // The port stays at its default of 0. Socks takes 1 to 65535 and has no fallback,
             // unlike trojan and anytls, which turn an unset port into 443.
             e.SetProtocol(QStringLiteral("socks"));
             e.SetHost(QStringLiteral("h"));
         }},
        {"socks port 65536",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("socks"));
             e.SetHost(QStringLiteral("h"));
             // One above the largest port; the table of socks links further down accepts 65535, so
             // the two rows together mark the limit.
             e.SetPort(65536);
         }},
        {"socks blank host",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("socks"));
             e.SetHost(QStringLiteral(" "));
             e.SetPort(1);
         }},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(LinkOf(c.setup)) << c.what;
}

TEST(NodeLinkSerializerTest, ShadowsocksLink)
{
    const auto link = LinkOf([](ServerEntry& e) {
        e.SetProtocol(QStringLiteral("SS"));
        e.SetEncryption(QStringLiteral("aes-256-gcm"));
        // Picked for its base64. The bytes p>? encode to cD4/ and the last two, :~, to On4=, so
        // the result holds both a slash and padding, and a URL-safe alphabet or stripped padding
        // would show up.
        e.SetPassword(QStringLiteral("p>?:~"));
        e.SetHost(QStringLiteral("2001:db8::1"));
        e.SetPort(8388);
        e.SetName(QStringLiteral("My Node"));
    });
    // Standard base64 with padding of "aes-256-gcm:p>?:~".
    EXPECT_EQ(link, QStringLiteral("ss://") + Base64Text::Encode("aes-256-gcm:p>?:~") + QStringLiteral("@[2001:db8::1]:8388#My%20Node"));
    EXPECT_TRUE(link->contains(u'/') && link->contains(u'='));
    // Host and port are written even when empty.
    EXPECT_EQ(LinkOf([](ServerEntry& e) {
                  e.SetProtocol(QStringLiteral("ss"));
                  e.SetEncryption(QStringLiteral("m"));
                  e.SetPassword(QStringLiteral("p"));
              }),
              QStringLiteral("ss://bTpw@:0"));
}

TEST(NodeLinkSerializerTest, VmessLinkIsCompactJsonInBase64)
{
    const auto link = LinkOf([](ServerEntry& e) {
        e.SetProtocol(QStringLiteral("vmess"));
        e.SetName(QStringLiteral("日本 <1>"));
        // No brackets this time: the address has a member of its own in the JSON, so its colons
        // cannot be mistaken for a port separator.
        e.SetHost(QStringLiteral("2001:db8::1"));
        e.SetPort(443);
        e.SetUuid(QStringLiteral("id-1"));
        e.SetAlterId(2);
        e.SetNetwork(std::nullopt);
        e.SetWsHost(QStringLiteral("cdn"));
        e.SetPath(QStringLiteral("/p+q"));
        e.SetSecurity(QStringLiteral("TLS"));
        e.SetFinalmask(QStringLiteral("{\r\n  \"k\": \"é\"\r\n}"));
        e.SetAllowInsecure(true);
    });
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->startsWith(u"vmess://"));
    const auto bytes = Base64Text::DecodeStandard(link->mid(8));
    ASSERT_TRUE(bytes);
    // Compared byte for byte, so member order and value types are fixed too: port and aid are
    // numbers, while v and allowInsecure are strings. Members without a value, such as sni and fp,
    // are still written as empty strings.
    EXPECT_EQ(bytes->toStdString(),
              std::string(R"({"v":"2","ps":"\u65E5\u672C \u003C1\u003E","add":"2001:db8::1","port":443,"id":"id-1","aid":2,)"
                          R"("net":"tcp","type":"none","host":"cdn","path":"/p\u002Bq","tls":"tls","sni":"","fp":"",)"
                          R"("fm":"{\u0022k\u0022:\u0022\\u00E9\u0022}","allowInsecure":"1"})"));
    const auto plain = LinkOf([](ServerEntry& e) {
        e.SetProtocol(QStringLiteral("vmess"));
        e.SetUuid(QStringLiteral("id"));
        // Reality is not passed on in the tls member, which stays empty, whereas TLS above came
        // through in lower case.
        e.SetSecurity(QStringLiteral("reality"));
    });
    const QByteArray json = *Base64Text::DecodeStandard(plain->mid(8));
    EXPECT_TRUE(json.contains(R"("tls":"")")) << json.constData();
    EXPECT_TRUE(json.contains(R"("allowInsecure":"")")) << json.constData();
}

TEST(NodeLinkSerializerTest, VlessLinks)
{
    struct Case
    {
        const char* what;
        EntrySetup setup;
        const char* link;
    };
    const Case cases[] = {
        {"minimal",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("VLESS"));
             e.SetUuid(QStringLiteral("u"));
             e.SetHost(QStringLiteral("h"));
             e.SetPort(1);
             e.SetNetwork(QString());
             e.SetSecurity(std::nullopt);
         },
         "vless://u@h:1?type=tcp&security=none&encryption=none"},
        {"reality",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("vless"));
             e.SetUuid(QStringLiteral("u u"));
             e.SetHost(QStringLiteral("2001:db8::1"));
             e.SetPort(443);
             e.SetSecurity(QStringLiteral("REALITY"));
             e.SetSni(QStringLiteral("s"));
             e.SetFingerprint(QStringLiteral("chrome"));
             e.SetAllowInsecure(true);
             // Has no effect under reality: the expected link has no echConfigList, which does
             // show up in the tls row below.
             e.SetEchConfigList(QStringLiteral("ECH"));
             e.SetPublicKey(QStringLiteral("K+/="));
             e.SetShortId(QStringLiteral("ab"));
             e.SetSpiderX(QStringLiteral("/"));
             e.SetFlow(QStringLiteral("xtls-rprx-vision"));
             e.SetName(QStringLiteral("节点"));
         },
         "vless://u%20u@[2001:db8::1]:443?type=tcp&security=reality&sni=s&fp=chrome&allowInsecure=1&pbk=K%2B%2F%3D&sid=ab"
         "&spx=%2F&encryption=none&flow=xtls-rprx-vision#%E8%8A%82%E7%82%B9"},
        {"none hides tls members",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("vless"));
             e.SetUuid(QStringLiteral("u"));
             e.SetHost(QStringLiteral("h"));
             // With security none the sni, allowInsecure and pbk parameters vanish although their
             // members are set. The path and the host vanish because the network is the default
             // tcp; the xhttp row writes both under the same security.
             e.SetSecurity(QStringLiteral("none"));
             e.SetSni(QStringLiteral("s"));
             e.SetAllowInsecure(true);
             e.SetPublicKey(QStringLiteral("k"));
             e.SetWsHost(QStringLiteral("cdn"));
             e.SetPath(QStringLiteral("/p"));
             e.SetVlessEncryption(QStringLiteral("mlkem"));
         },
         "vless://u@h:0?type=tcp&security=none&encryption=mlkem"},
        {"tls with ech, grpc",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("vless"));
             e.SetUuid(QStringLiteral("u"));
             e.SetHost(QStringLiteral("h"));
             e.SetPort(2);
             e.SetSecurity(QStringLiteral("tls"));
             e.SetNetwork(QStringLiteral("GRPC"));
             e.SetEchConfigList(QStringLiteral("E"));
             e.SetEchForceQuery(QStringLiteral(" Half "));
             e.SetPath(QStringLiteral("svc"));
             // Not in the expected link: grpc writes the path without the host. The parameter is
             // called path here, while a trojan link calls it serviceName.
             e.SetWsHost(QStringLiteral("cdn"));
         },
         "vless://u@h:2?type=grpc&security=tls&echConfigList=E&echForceQuery=half&path=svc&encryption=none"},
        {"tls with blank ech",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("vless"));
             e.SetUuid(QStringLiteral("u"));
             e.SetHost(QStringLiteral("h"));
             e.SetSecurity(QStringLiteral("tls"));
             // A blank list counts as unset and takes the query setting down with it, although
             // full is a valid value for it.
             e.SetEchConfigList(QStringLiteral(" "));
             e.SetEchForceQuery(QStringLiteral("full"));
         },
         "vless://u@h:0?type=tcp&security=tls&encryption=none"},
        {"xhttp",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("vless"));
             e.SetUuid(QStringLiteral("u"));
             e.SetHost(QStringLiteral("h"));
             e.SetNetwork(QStringLiteral("xhttp"));
             e.SetPath(QStringLiteral("/x"));
             e.SetWsHost(QStringLiteral("cdn"));
             e.SetXhttpMode(QStringLiteral("Packet-Up"));
             e.SetXhttpExtra(QStringLiteral("{\r\n  \"a\": 1\r\n}"));
             e.SetFinalmask(QStringLiteral("{}"));
         },
         "vless://u@h:0?type=xhttp&security=none&path=%2Fx&host=cdn&mode=packet-up&extra=%7B%22a%22%3A1%7D"
         "&encryption=none&fm=%7B%7D"},
        {"unknown xhttp mode",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("vless"));
             e.SetUuid(QStringLiteral("u"));
             e.SetHost(QStringLiteral("h"));
             e.SetNetwork(QStringLiteral("xhttp"));
             // An unknown mode is dropped, and the link is made without it instead of failing.
             e.SetXhttpMode(QStringLiteral("fast"));
         },
         "vless://u@h:0?type=xhttp&security=none&encryption=none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinkOf(c.setup), QString::fromUtf8(c.link)) << c.what;
}

TEST(NodeLinkSerializerTest, TrojanAnyTlsAndSocksLinks)
{
    struct Case
    {
        const char* what;
        EntrySetup setup;
        const char* link;
    };
    const Case cases[] = {
        {"trojan plain",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("trojan"));
             e.SetPassword(QStringLiteral("p@ss"));
             e.SetHost(QStringLiteral("h"));
             // The combination of tcp and tls is the plain form of a trojan link, so neither is
             // written and there is no query at all. The unset port becomes 443, where a vless
             // link would have 0, and the ws host is left out because the network is tcp.
             e.SetNetwork(QStringLiteral("tcp"));
             e.SetSecurity(QStringLiteral("tls"));
             e.SetWsHost(QStringLiteral("ignored"));
         },
         "trojan://p%40ss@h:443"},
        {"trojan grpc",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("trojan"));
             e.SetPassword(QStringLiteral("p"));
             e.SetHost(QStringLiteral("::1"));
             e.SetPort(8443);
             e.SetNetwork(QStringLiteral("grpc"));
             // This departs from the plain form, so security=none is written. Unlike in vless
             // links, it does not suppress sni, fp and allowInsecure.
             e.SetSecurity(QStringLiteral("none"));
             e.SetSni(QStringLiteral("s"));
             e.SetFingerprint(QStringLiteral("f"));
             e.SetAllowInsecure(true);
             e.SetPath(QStringLiteral("svc"));
             e.SetWsHost(QStringLiteral("cdn"));
             e.SetFinalmask(QStringLiteral(" x "));
             e.SetName(QStringLiteral("T"));
         },
         "trojan://p@[::1]:8443?type=grpc&security=none&sni=s&fp=f&allowInsecure=1&serviceName=svc&fm=x#T"},
        {"trojan ws",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("trojan"));
             e.SetPassword(QStringLiteral("p"));
             e.SetHost(QStringLiteral("h"));
             // A negative port gets the same fallback to 443 as an unset one.
             e.SetPort(-5);
             e.SetNetwork(QStringLiteral("WS"));
             e.SetPath(QStringLiteral("/w"));
             e.SetWsHost(QStringLiteral("cdn"));
         },
         "trojan://p@h:443?type=ws&path=%2Fw&host=cdn"},
        {"anytls plain",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("anytls"));
             e.SetPassword(QStringLiteral("p"));
             e.SetHost(QStringLiteral("h"));
             e.SetPublicKey(QStringLiteral("ignored"));
         },
         "anytls://p@h:443"},
        {"anytls tls",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("anytls"));
             e.SetPassword(QStringLiteral("p"));
             e.SetHost(QStringLiteral("h"));
             e.SetPort(1);
             e.SetSni(QStringLiteral("s"));
             e.SetPinnedPeerCertSha256(QStringLiteral("AB"));
             e.SetAllowInsecure(true);
         },
         "anytls://p@h:1?sni=s&hpkp=AB&insecure=1"},
        {"anytls reality",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("anytls"));
             e.SetPassword(QStringLiteral("p"));
             e.SetHost(QStringLiteral("h"));
             e.SetPort(1);
             e.SetSecurity(QStringLiteral("Reality"));
             e.SetFingerprint(QStringLiteral("f"));
             e.SetPublicKey(QStringLiteral("K"));
             e.SetSpiderX(QStringLiteral("/"));
             // No hpkp is written with reality, even though the member is set.
             e.SetPinnedPeerCertSha256(QStringLiteral("ignored"));
         },
         "anytls://p@h:1?security=reality&fp=f&pbk=K&spx=%2F"},
        {"socks anonymous",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("socks"));
             e.SetHost(QStringLiteral("2001:db8::1"));
             e.SetPort(1080);
             e.SetUsername(std::nullopt);
         },
         "socks5://[2001:db8::1]:1080"},
        {"socks password only",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("socks"));
             e.SetHost(QStringLiteral("h"));
             e.SetPort(1);
             // The separating colon stays even though the user is empty. The colon in the password
             // becomes %3A, so it cannot be read as a second separator.
             e.SetPassword(QStringLiteral("p:w"));
             e.SetName(QStringLiteral("S 1"));
         },
         "socks5://:p%3Aw@h:1#S%201"},
        {"socks user and password",
         [](ServerEntry& e) {
             e.SetProtocol(QStringLiteral("socks"));
             e.SetHost(QStringLiteral("h"));
             e.SetPort(65535);
             e.SetUsername(QStringLiteral("u@x"));
             e.SetPassword(QStringLiteral("p"));
         },
         "socks5://u%40x:p@h:65535"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinkOf(c.setup), QString::fromUtf8(c.link)) << c.what;
}

TEST(NodeLinkSerializerTest, Hysteria2MasksTravelAsParameters)
{
    // The mask type is matched without regard to case. An interval of 30 needs no mention beside
    // mport, so the hop moves out completely and no fm remains.
    const QString salamanderAndHop30 = QStringLiteral(R"({"udp":[{"type":"Salamander","settings":{"password":"s p"}}],)"
                                                      R"("quicParams":{"udpHop":{"ports":"20000-30000","interval":"30"}}})");
    // An interval other than 30 has no parameter of its own. The ports still go into mport, but
    // the hop also stays in fm to keep the 10, while the salamander entry is taken out. Its
    // missing password gives an empty obfs-password.
    const QString hop10 = QStringLiteral(R"({"udp":[{"type":"salamander","settings":{}}],)"
                                         R"("quicParams":{"udpHop":{"ports":"443,8443","interval":10}}})");
    struct Case
    {
        const char* what;
        QString finalmask;
        const char* link;
    };
    const Case cases[] = {
        {"salamander and plain hop", salamanderAndHop30,
         "hysteria2://p%2Bw@h:443?sni=s&insecure=1&pinSHA256=AB&obfs=salamander&obfs-password=s%20p&mport=20000-30000#H"},
        {"hop with interval 10 stays in fm", hop10,
         "hysteria2://p%2Bw@h:443?sni=s&insecure=1&pinSHA256=AB&obfs=salamander&obfs-password=&mport=443%2C8443"
         "&fm=%7B%22quicParams%22%3A%7B%22udpHop%22%3A%7B%22ports%22%3A%22443%2C8443%22%2C%22interval%22%3A10%7D%7D%7D#H"},
        {"no masks", QString(), "hysteria2://p%2Bw@h:443?sni=s&insecure=1&pinSHA256=AB#H"},
        {"other content", QStringLiteral("{\"k\":1}"), "hysteria2://p%2Bw@h:443?sni=s&insecure=1&pinSHA256=AB&fm=%7B%22k%22%3A1%7D#H"},
    };
    for (const Case& c : cases) {
        const auto link = LinkOf([&c](ServerEntry& e) {
            e.SetProtocol(QStringLiteral("hysteria2"));
            e.SetPassword(QStringLiteral("p+w"));
            e.SetHost(QStringLiteral("h"));
            e.SetPort(443);
            e.SetSni(QStringLiteral("s"));
            e.SetAllowInsecure(true);
            e.SetPinnedPeerCertSha256(QStringLiteral("AB"));
            e.SetFinalmask(c.finalmask);
            e.SetName(QStringLiteral("H"));
        });
        EXPECT_EQ(link, QString::fromUtf8(c.link)) << c.what;
    }
    // Without a port the link has 0, as for vless and ss, not the 443 of trojan and anytls. With
    // no parameters the question mark is left out as well.
    EXPECT_EQ(LinkOf([](ServerEntry& e) {
                  e.SetProtocol(QStringLiteral("hysteria2"));
                  e.SetPassword(QStringLiteral("p"));
                  e.SetHost(QStringLiteral("h"));
              }),
              QStringLiteral("hysteria2://p@h:0"));
}

} // namespace
