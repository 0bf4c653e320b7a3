/*
 * Feeds YAML text to the Clash parser and checks the nodes it returns together with its count of
 * skipped definitions. Tests of a single definition go through One, which wraps it in a proxies
 * list and gives the entry or null; tests of whole documents use ParseYaml or call Parse directly.
 * A refused definition is only counted and the rest of the list is still read, while YAML that
 * cannot be read throws. The tests share no state, so they can run in any order.
 */
#include "links/ClashConfigParser.h"
#include "links/FinalmaskJson.h"
#include "links/YamlError.h"
#include "models/ServerEntry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

ClashParseResult ParseYaml(const char* yaml)
{
    return ClashConfigParser::Parse(QString::fromUtf8(yaml));
}

// One proxy definition; the single entry it gives, or null.
std::shared_ptr<ServerEntry> One(const char* proxy)
{
    // The definition becomes the only list item. Further lines are indented by four spaces, to the
    // column after the dash, so that they stay inside that item.
    const QString yaml = QStringLiteral("proxies:\n  - ") + QString::fromUtf8(proxy).replace(u'\n', QStringLiteral("\n    "));
    const ClashParseResult result = ClashConfigParser::Parse(yaml);
    // The definition must end up either as a node or in the skipped count. A null result therefore
    // means that it was refused and counted, not lost without a trace.
    EXPECT_EQ(result.Nodes.size() + result.Skipped, 1) << proxy;
    return result.Nodes.isEmpty() ? nullptr : result.Nodes.first();
}

} // namespace

// One document holds an accepted definition of each kind, followed by three items that give no
// node. The nodes keep document order, which is why the checks below can address them by index.
TEST(ClashConfigParserTest, MapsEveryProxyTypeAndCountsTheRest)
{
    const ClashParseResult result = ParseYaml(R"(
port: 7890
proxies:
  - {name: a-ss, type: ss, server: ss.example.com, port: 8388, cipher: aes-256-gcm, password: "p:w"}
  - name: b-vmess
    type: VMess
    server: vm.example.com
    port: 443
    uuid: 11111111-2222-3333-4444-555555555555
    alterId: 2
    tls: true
    servername: sni.example.com
    sni: ignored.example.com
    network: ws
    ws-opts: {path: /ws, headers: {Host: cdn.example.com}}
    client-fingerprint: chrome
    skip-cert-verify: 1
    fingerprint: "  ABCDEF  "
  - name: c-vless
    type: vless
    server: vl.example.com
    port: 443
    uuid: u-1
    flow: xtls-rprx-vision
    network: grpc
    grpc-opts: {grpc-service-name: svc}
    reality-opts: {public-key: PBK, short-id: ab12, spider-x: /sp}
    fingerprint: deadbeef
  - {name: d-trojan, type: trojan, server: tj.example.com, port: 443, password: secret, servername: s1, sni: s2, fingerprint: Chrome}
  - {name: e-hy2, type: hysteria2, server: hy.example.com, port: 8443, password: "", sni: h.example.com}
  - {name: f-anytls, type: anytls, server: at.example.com, port: 443, password: pw, client-fingerprint: firefox}
  - {name: g-socks, type: socks5, server: 10.0.0.1, port: 1080, username: u, password: p, tls: "false"}
  - name: h-wg
    type: wireguard
    server: wg.example.com
    port: 51820
    private-key: PRIV
    public-key: PUB
    preshared-key: PSK
    ip: 10.0.0.2
    ipv6: fd00::2/64
    reserved: [1, 2, 3]
    mtu: 1280
  - {name: http, type: http, server: h.example.com, port: 80}
  - just a scalar
  - [a, sequence]
)");
    // Of the eleven items, eight become nodes. Only the http mapping counts as skipped; the plain
    // scalar and the sequence are not mappings and are passed over without being counted.
    ASSERT_EQ(result.Nodes.size(), 8);
    EXPECT_EQ(result.Skipped, 1);

    const ServerEntry& ss = *result.Nodes[0];
    EXPECT_EQ(ss.Name(), QString("a-ss"));
    EXPECT_EQ(ss.Protocol(), QString("ss"));
    EXPECT_EQ(ss.Host(), QString("ss.example.com"));
    EXPECT_EQ(ss.Port(), 8388);
    EXPECT_EQ(ss.Encryption(), QString("aes-256-gcm"));
    EXPECT_EQ(ss.Password(), QString("p:w"));
    EXPECT_EQ(ss.Network(), QString("tcp"));
    // The YAML has no id, yet the entry must already have one of 32 characters.
    EXPECT_EQ(ss.Id().size(), 32);

    const ServerEntry& vm = *result.Nodes[1];
    // The type was written as VMess; the entry holds it in lower case.
    EXPECT_EQ(vm.Protocol(), QString("vmess"));
    EXPECT_EQ(vm.Uuid(), QString("11111111-2222-3333-4444-555555555555"));
    EXPECT_EQ(vm.AlterId(), 2);
    EXPECT_EQ(vm.Network(), QString("ws"));
    EXPECT_EQ(vm.Path(), QString("/ws"));
    EXPECT_EQ(vm.WsHost(), QString("cdn.example.com"));
    EXPECT_EQ(vm.Security(), QString("tls"));
    // For vmess, servername wins over sni when both are given. The trojan entry below has the
    // opposite order.
    EXPECT_EQ(vm.Sni(), QString("sni.example.com"));
    EXPECT_EQ(vm.Fingerprint(), QString("chrome"));
    EXPECT_TRUE(vm.AllowInsecure());
    // The value is no browser name, so it is taken as a pin and kept as written, with its spaces
    // and letter case.
    EXPECT_EQ(vm.PinnedPeerCertSha256(), QString("  ABCDEF  "));
    EXPECT_EQ(vm.Encryption(), QString("TLS"));

    const ServerEntry& vl = *result.Nodes[2];
    EXPECT_EQ(vl.Protocol(), QString("vless"));
    EXPECT_EQ(vl.Network(), QString("grpc"));
    // The gRPC service name has no member of its own here; it is stored in Path, where the ws
    // entry has its path.
    EXPECT_EQ(vl.Path(), QString("svc"));
    // The definition has no tls key: reality-opts with a public key is enough to select reality.
    EXPECT_EQ(vl.Security(), QString("reality"));
    EXPECT_EQ(vl.Encryption(), QString("Reality"));
    EXPECT_EQ(vl.PublicKey(), QString("PBK"));
    EXPECT_EQ(vl.ShortId(), QString("ab12"));
    EXPECT_EQ(vl.SpiderX(), QString("/sp"));
    EXPECT_EQ(vl.Flow(), QString("xtls-rprx-vision"));
    EXPECT_EQ(vl.PinnedPeerCertSha256(), QString()); // no pin outside tls

    const ServerEntry& tj = *result.Nodes[3];
    EXPECT_EQ(tj.Protocol(), QString("trojan"));
    // Both servername s1 and sni s2 are given, and trojan takes sni.
    EXPECT_EQ(tj.Sni(), QString("s2"));
    EXPECT_EQ(tj.Security(), QString("tls"));
    // The fingerprint here is Chrome, a browser name in another letter case, so it must not be
    // stored as a certificate pin.
    EXPECT_EQ(tj.PinnedPeerCertSha256(), QString());
    EXPECT_EQ(tj.Network(), QString("tcp"));

    const ServerEntry& hy = *result.Nodes[4];
    EXPECT_EQ(hy.Protocol(), QString("hysteria2"));
    // The definition names no network; udp and the TLS label follow from the type alone.
    EXPECT_EQ(hy.Network(), QString("udp"));
    EXPECT_EQ(hy.Password(), QString());
    EXPECT_EQ(hy.Sni(), QString("h.example.com"));
    EXPECT_EQ(hy.Finalmask(), QString());
    EXPECT_EQ(hy.Encryption(), QString("TLS"));

    const ServerEntry& at = *result.Nodes[5];
    EXPECT_EQ(at.Protocol(), QString("anytls"));
    EXPECT_EQ(at.Fingerprint(), QString("firefox"));
    EXPECT_EQ(at.Security(), QString("tls"));

    const ServerEntry& so = *result.Nodes[6];
    EXPECT_EQ(so.Protocol(), QString("socks"));
    EXPECT_EQ(so.Username(), QString("u"));
    EXPECT_EQ(so.Password(), QString("p"));
    // The quoted "false" is read as a false flag. A true one would have made the parser refuse the
    // definition.
    EXPECT_EQ(so.Security(), QString("none"));
    EXPECT_EQ(so.Encryption(), QString());

    const ServerEntry& wg = *result.Nodes[7];
    EXPECT_EQ(wg.Protocol(), QString("wireguard"));
    EXPECT_EQ(wg.WgPrivateKey(), QString("PRIV"));
    EXPECT_EQ(wg.WgPublicKey(), QString("PUB"));
    EXPECT_EQ(wg.WgPreSharedKey(), QString("PSK"));
    // The address without a prefix gets /32, the one with /64 keeps it, and the two are joined by
    // a comma with IPv4 first.
    EXPECT_EQ(wg.WgLocalAddress(), QString("10.0.0.2/32,fd00::2/64"));
    EXPECT_EQ(wg.WgReserved(), QString("1,2,3"));
    EXPECT_EQ(wg.WgMtu(), 1280);
    EXPECT_EQ(wg.Network(), QString("tcp"));
    EXPECT_EQ(wg.Security(), QString());
    EXPECT_EQ(wg.Encryption(), QString("WireGuard"));
}

// Runs each definition alone and checks only whether it gives an entry. Neighbouring rows mostly
// differ in one key, so a changed result points at the rule behind that key.
TEST(ClashConfigParserTest, AcceptedAndSkippedDefinitions)
{
    struct Case
    {
        const char* proxy;
        bool accepted;
    };
    // Ports are valid from 1 to 65535, quoted or not, and hysteria2 needs port even when it has
    // ports. For jls-opts and restls-opts the presence of the key is enough to refuse, even with
    // an empty mapping or null. A reality-opts mapping needs a public key that is not blank, but a
    // value that is no mapping is ignored. Socks5 accepts tls: 0 and refuses tls: no, since no is
    // not among the words read as false.
    const Case cases[] = {
        {"{type: ss, server: h, port: 1, cipher: c, password: p}", true},
        {"{type: ss, server: h, port: 1, plugin: obfs}", false},
        {"{type: ss, server: h, port: 1, plugin-opts: {mode: tls}}", false},
        {"{type: ss, server: ' ', port: 1}", false},
        {"{type: ss, server: h, port: 0}", false},
        {"{type: ss, server: h, port: 65536}", false},
        {"{type: ss, server: h, port: 65535}", true},
        {"{type: ss, server: h, port: abc}", false},
        {"{type: SS, Server: h, PORT: '8388'}", true},
        {"{type: vmess, server: h, port: 1, network: h2}", false},
        {"{type: vmess, server: h, port: 1, network: WS}", true},
        {"{type: vless, server: h, port: 1, reality-opts: {short-id: x}}", false},
        {"{type: vless, server: h, port: 1, reality-opts: {public-key: ' '}}", false},
        {"{type: vless, server: h, port: 1, reality-opts: not-a-mapping}", true},
        {"{type: trojan, server: h, port: 1}", false},
        {"{type: trojan, server: h, port: 1, password: p, network: quic}", false},
        {"{type: anytls, server: h, port: 1}", false},
        {"{type: anytls, server: h, port: 1, password: p, jls-opts: {}}", false},
        {"{type: anytls, server: h, port: 1, password: p, restls-opts: ~}", false},
        {"{type: socks5, server: h, port: 1, tls: true}", false},
        {"{type: socks5, server: h, port: 1, tls: 0}", true},
        {"{type: socks5, server: h, port: 1, tls: no}", false},
        {"{type: socks, server: h, port: 1}", true},
        {"{type: wireguard, server: h, port: 1, private-key: a}", false},
        {"{type: wireguard, port: 1, private-key: a, public-key: b}", false},
        {"{type: hysteria2, ports: 20000-30000, server: h}", false},
        {"{type: http, server: h, port: 1}", false},
        {"{server: h, port: 1}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(One(c.proxy) != nullptr, c.accepted) << c.proxy;
}

// The same definition without the merge key would be accepted, as the socks rows above show. With
// it the node is refused and counted, rather than returned without the username that the merge
// brings in.
TEST(ClashConfigParserTest, SocksWithMergeKeyIsSkipped)
{
    const ClashParseResult result = ParseYaml("base: &b {username: u}\n"
                                              "proxies:\n"
                                              "  - {<<: *b, type: socks5, server: h, port: 1}\n");
    EXPECT_EQ(result.Nodes.size(), 0);
    EXPECT_EQ(result.Skipped, 1);
}

TEST(ClashConfigParserTest, FlagsOfTls)
{
    struct Case
    {
        const char* value;
        bool tls;
    };
    // Any integer other than zero is true, so -7 is. The YAML 1.1 word yes is not, and neither is
    // ' 1', because the text is not trimmed. Quotes make no difference to 'true'.
    const Case cases[] = {{"TRUE", true}, {"t", true},  {"1", true},      {"-7", true}, {"yes", false},
                          {"0", false},   {"F", false}, {"'true'", true}, {"~", false}, {"' 1'", false}};
    for (const Case& c : cases) {
        const QByteArray proxy = QByteArray("{type: vmess, server: h, port: 1, tls: ") + c.value + "}";
        const auto entry = One(proxy.constData());
        // A value that is not understood as true does not cost the node: vmess is still accepted,
        // with security none. Socks5 refuses such a value instead.
        ASSERT_TRUE(entry) << c.value;
        EXPECT_EQ(entry->Security(), c.tls ? QString("tls") : QString("none")) << c.value;
        EXPECT_EQ(entry->Encryption(), c.tls ? QString("TLS") : QString("None")) << c.value;
    }
}

TEST(ClashConfigParserTest, CertificatePins)
{
    const QString hex = QString(64, u'a');
    // The buffer behind qPrintable lives until the end of the full expression. It may be passed
    // straight into One, but its pointer must not be kept in a variable.
    const auto pinned = One(qPrintable("{type: trojan, server: h, port: 1, password: p, fingerprint: " + hex + "}"));
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->PinnedPeerCertSha256(), hex);
    // Browser names are recognised in any letter case and with spaces around them. The quotes in
    // the definition keep those spaces and make 360 a text instead of a number.
    for (const char* name : {"chrome", " Random ", "QQ", "360", "randomized"}) {
        const auto entry = One(qPrintable(QStringLiteral("{type: trojan, server: h, port: 1, password: p, fingerprint: '%1'}").arg(name)));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->PinnedPeerCertSha256(), QString()) << name;
    }
    // Without TLS a vmess or vless definition carries no pin.
    const auto plain = One(qPrintable("{type: vmess, server: h, port: 1, fingerprint: " + hex + "}"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->PinnedPeerCertSha256(), QString());
}

TEST(ClashConfigParserTest, KeyPrecedenceAndNullValues)
{
    // servername wins over sni for vless only when it has a value.
    auto entry = One("{type: vless, server: h, port: 1, servername: ~, sni: b}");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Sni(), QString("b"));
    // An empty text counts as a value while ~ does not, so here the empty servername hides sni b.
    entry = One("{type: vless, server: h, port: 1, servername: '', sni: b}");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Sni(), QString());
    // The first key in document order wins among keys differing in case only.
    entry = One("{type: ss, Name: first, NAME: second, server: h, port: 1}");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Name(), QString("first"));
    // Mapping values are not texts.
    entry = One("{type: ss, name: {a: b}, server: h, port: 1}");
    // A name of the wrong kind does not refuse the definition; the entry comes back with an empty
    // name.
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Name(), QString());
}

// Each row adds its keys to an otherwise complete wireguard definition, so every row must give an
// entry and only the two derived texts differ.
TEST(ClashConfigParserTest, WireguardAddressesAndReserved)
{
    struct Case
    {
        const char* extra;
        const char* address;
        const char* reserved;
    };
    // Bare addresses get the prefix of a single host, /32 for IPv4 and /128 for IPv6, and a given
    // prefix such as /24 stays. A reserved sequence keeps its plain values only, so [1, [2], ~,
    // {a: 3}, 4] gives "1,4". A text is taken as it is, and a mapping or a blank ip gives an empty
    // text.
    const Case cases[] = {
        {"ip: 10.0.0.2, ipv6: fd00::2/64, reserved: [0, 0, 0]", "10.0.0.2/32,fd00::2/64", "0,0,0"},
        {"ipv6: fd00::2, reserved: '0,0,0'", "fd00::2/128", "0,0,0"},
        {"ip: 10.0.0.2/24, reserved: [1, [2], ~, {a: 3}, 4]", "10.0.0.2/24", "1,4"},
        {"ip: ' ', reserved: {a: 1}", "", ""},
    };
    for (const Case& c : cases) {
        const auto entry
            = One(qPrintable(QStringLiteral("{type: wireguard, server: h, port: 1, private-key: a, public-key: b, %1}").arg(c.extra)));
        ASSERT_TRUE(entry) << c.extra;
        EXPECT_EQ(entry->WgLocalAddress(), QString(c.address)) << c.extra;
        EXPECT_EQ(entry->WgReserved(), QString(c.reserved)) << c.extra;
    }
}

// Expected masks are built with FinalmaskJson, so these checks follow its JSON layout and fix only
// which ports, interval and password the parser hands over.
TEST(ClashConfigParserTest, Hysteria2Masks)
{
    auto hop = One("{type: hysteria2, server: h, port: 443, ports: 20000-30000}");
    ASSERT_TRUE(hop);
    // Without hop-interval the interval is 30.
    EXPECT_EQ(hop->Finalmask(), FinalmaskJson::AddHysteria2UdpHop(QString(), QString("20000-30000"), QString("30")));

    auto interval = One("{type: hysteria2, server: h, port: 443, ports: '443,8443', hop-interval: 15}");
    ASSERT_TRUE(interval);
    EXPECT_EQ(interval->Finalmask(), FinalmaskJson::AddHysteria2UdpHop(QString(), QString("443,8443"), QString("15")));

    auto noPassword = One("{type: hysteria2, server: h, port: 443, obfs: salamander, obfs-password: ''}");
    ASSERT_TRUE(noPassword);
    // Salamander with an empty password adds no mask, but the node is still accepted.
    EXPECT_EQ(noPassword->Finalmask(), QString());

    // Three rules at once: the obfs name is matched in any letter case, the password key has
    // several spellings, and a null under one spelling lets the next one supply the value.
    auto salamander = One("{type: hysteria2, server: h, port: 443, obfs: SALAMANDER, obfs_password: ~, obfsPassword: pw}");
    ASSERT_TRUE(salamander);
    EXPECT_EQ(salamander->Finalmask(), FinalmaskJson::AddHysteria2SalamanderMask(QString(), QString("pw")));
    // Guards the comparison above, which would also hold if both sides came out without the
    // password.
    EXPECT_TRUE(salamander->Finalmask()->contains(QStringLiteral("pw")));

    auto other = One("{type: hysteria2, server: h, port: 443, obfs: other, obfs-password: pw}");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Finalmask(), QString());
}

TEST(ClashConfigParserTest, DocumentsWithoutProxies)
{
    // A root or a proxies value of the wrong kind gives an empty result, not an error. In the last
    // text the list stands in the second YAML document, and only the first one is read.
    const char* cases[] = {"",
                           "# nothing\n",
                           "- a\n- b\n",
                           "plain scalar",
                           "proxies: ~\n",
                           "proxies: {a: b}\n",
                           "Proxies: []\n",
                           "other: 1\n---\nproxies: [{type: ss, server: h, port: 1}]\n"};
    for (const char* yaml : cases) {
        const ClashParseResult result = ParseYaml(yaml);
        EXPECT_EQ(result.Nodes.size(), 0) << yaml;
        EXPECT_EQ(result.Skipped, 0) << yaml;
    }
    // The key is found in any letter case.
    EXPECT_EQ(ParseYaml("PROXIES: [{type: ss, server: h, port: 1}]").Nodes.size(), 1);
}

TEST(ClashConfigParserTest, InvalidYamlAndNullThrow)
{
    EXPECT_THROW(ParseYaml("proxies: [\n  - {type: ss"), YamlError);
    // A key repeated in the same letter case makes the whole document invalid, unlike Name and
    // NAME, where the first one wins.
    EXPECT_THROW(ParseYaml("proxies:\n  - name: a\n    name: b\n"), YamlError);
    // Null input is a caller's error and has its own exception type, so it can be told apart from
    // bad YAML.
    EXPECT_THROW(ClashConfigParser::Parse(std::nullopt), std::invalid_argument);

    // Valid YAML beyond the reader's limits for outside input fails the same way.
    QString bomb = QStringLiteral("a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n");
    // Each level lists the one before it ten times. a0 holds 10 values, a1 stands for 100, and a7
    // for 100,000,000 from a text of a few hundred characters.
    for (int i = 1; i < 8; ++i) {
        const QString prev = QStringLiteral("*a%1").arg(i - 1);
        // The first arg replaces both %1 markers with the level number, and the second fills the
        // list in at %2.
        bomb += QStringLiteral("a%1: &a%1 [%2]\n").arg(i).arg(QStringList(10, prev).join(QStringLiteral(", ")));
    }
    EXPECT_THROW(ClashConfigParser::Parse(bomb + QStringLiteral("proxies: *a7\n")), YamlError);
    // The brackets are balanced, so it is the nesting of 100 levels that must be refused, not the
    // syntax.
    EXPECT_THROW(ClashConfigParser::Parse(QStringLiteral("proxies: ") + QString(100, u'[') + QString(100, u']')), YamlError);
}
