// Whole configurations compared byte for byte with reviewed golden files. The table
// walks every protocol, both modes, both routing modes and the three regions, plus
// the cases whose layout the other tests only probe: TUN options, chains, profiles,
// user rules, advanced routing and the speed test.

#include "ConfigTestSupport.h"

using namespace ConfigTest;

namespace {

// Builds complete configurations and compares their bytes with stored files, so even a change of
// spacing or key order shows up. Cases describes the session builds as data: a server factory, a
// change to the settings and perhaps a profile, with the case name leading to the golden file.
// Chains, profile templates and the speed test need several servers or other builder calls and
// have tests of their own. The API port is written into the documents, so changing it would
// invalidate the stored files.
constexpr int ApiPort = 10085;

// One build and its expected file: the name "rules-tun" leads to golden/rules-tun.json. Names have
// to be unique, or two cases would compare against the same file.
struct GoldenCase
{
    std::string name;
    // A factory instead of a finished server, so each case gets a new object. Shadowsocks has a
    // parameter with a default value, which a function pointer does not carry, and so the table
    // wraps it in a lambda.
    std::function<ServerPtr()> server;
    std::function<void(AppSettings&)> settings;
    // A null pointer means that no profile is used and the whole document is generated.
    const char* profile = nullptr;
};

// Leaves the settings at their defaults, which are system-proxy mode with smart routing. A case
// needs a callable here, since an empty std::function throws when called.
void Proxy(AppSettings&)
{}

// Gives each rule type a different outbound, so a mix-up shows in the output. The fourth rule is
// disabled, and the golden files record how the builder treats it.
void ThreeRuleTypes(AppSettings& s)
{
    s.CustomRules = QList<CustomRoutingRule>{
        Rule("domain", {"example.org", "domain:example.com"}, "direct"),
        Rule("ip", {"203.0.113.0/24"}, "block"),
        Rule("process", {"firefox", "curl"}, "proxy"),
        Rule("domain", {"disabled.example"}, "block", false),
    };
}

// Collects 46 cases: 23 from the table, 11 protocols in TUN mode and 12 from the matrix.
std::vector<GoldenCase> Cases()
{
    std::vector<GoldenCase> cases = {
        // Every protocol, system-proxy mode, smart routing, region cn.
        {"protocol-ss", [] { return Shadowsocks(); }, Proxy},
        {"protocol-vmess-ws-tls", VmessWsTls, Proxy},
        {"protocol-vless-tcp-tls", VlessTcp, Proxy},
        {"protocol-vless-reality", VlessReality, Proxy},
        {"protocol-vless-xhttp", VlessXhttp, Proxy},
        {"protocol-trojan-grpc", TrojanGrpc, Proxy},
        {"protocol-anytls", AnyTls, Proxy},
        {"protocol-socks", Socks, Proxy},
        {"protocol-http", Http, Proxy},
        {"protocol-hysteria2", Hysteria2, Proxy},
        {"protocol-wireguard", Wireguard, Proxy},
        // TUN mode pinned to an interface: socks gains "streamSettings", WireGuard stays unpinned.
        {"tun-iface-socks", Socks,
         [](AppSettings& s) {
             s.IsTunMode = true;
             // The blanks around the name are intended: the golden file fixes how the builder
             // handles them. The WireGuard case below uses the name without blanks.
             s.TunOutboundInterface = " eth0 ";
         }},
        {"tun-iface-wireguard", Wireguard,
         [](AppSettings& s) {
             s.IsTunMode = true;
             s.TunOutboundInterface = "eth0";
         }},
        // TUN options.
        {"tun-fakedns", VlessTcp,
         [](AppSettings& s) {
             s.IsTunMode = true;
             s.FakeDnsEnabled = true;
         }},
        {"tun-leakguard", VlessTcp,
         [](AppSettings& s) {
             s.IsTunMode = true;
             s.TunLeakGuardEnabled = true;
             // Padded with blanks like the interface name above, here for the DNS server address.
             s.ProxyDnsServer = " 1.1.1.1 ";
         }},
        {"tun-fakedns-leakguard-ipv6", VlessTcp,
         [](AppSettings& s) {
             s.IsTunMode = true;
             s.FakeDnsEnabled = true;
             s.TunLeakGuardEnabled = true;
             s.TunIpv6Enabled = true;
             // An odd value unlikely to equal a default, so the golden file shows that the setting
             // itself reaches the output. The mixed port below serves the same way.
             s.TunMtu = 9001;
             s.XrayLogLevel = "debug";
             s.LogMaskAddress = "half";
             s.DnsLog = true;
             s.AllowLanConnections = true;
             s.LocalMixedPort = 20808;
         }},
        // User rules of the three kinds, in both modes.
        {"rules-proxy", VlessTcp, ThreeRuleTypes},
        {"rules-tun", VlessTcp,
         [](AppSettings& s) {
             // The helper replaces CustomRules and touches nothing else, so it can be combined
             // with other settings in either order.
             ThreeRuleTypes(s);
             s.IsTunMode = true;
         }},
        {"rules-global", VlessTcp,
         [](AppSettings& s) {
             ThreeRuleTypes(s);
             s.RoutingMode = "global";
         }},
        // The user's own routing object.
        {"advanced-routing", VlessTcp,
         [](AppSettings& s) {
             ThreeRuleTypes(s);
             // The rules array contains a null and a process rule besides an ordinary one, so the
             // merge with the user's rules has to cope with elements that are not objects. The
             // three custom rules are set as well, which fixes how both sources are combined.
             s.AdvancedRouting = ParseObject(
                 R"({"balancers": [{"tag": "b1", "selector": ["proxy"]}], "rules": [{"type": "field", "outboundTag": "direct", "domain": ["geosite:apple"]}, null, {"type": "field", "outboundTag": "direct", "process": ["steam"]}]})");
             s.IsTunMode = true;
         }},
        // Profiles: the user's document unchanged, outbounds appended, api unless present.
        {"profile-proxy-key-order", VlessTcp, Proxy,
         R"({"inbounds": [{"tag": "socks-in", "protocol": "socks", "port": 1080, "listen": "127.0.0.1"}], "routing": {"rules": [{"type": "field", "outboundTag": "direct", "ip": ["geoip:private"]}]}, "log": {"loglevel": "info", "ratio": 1.50}})"},
        {"profile-own-api", VlessTcp, Proxy,
         R"({"api": {"tag": "mine", "services": ["StatsService"]}, "inbounds": [{"tag": "mixed-in", "protocol": "mixed", "port": 2080}]})"},
        {"profile-tun-leakguard", VlessTcp, [](AppSettings& s) { s.IsTunMode = true; },
         R"({"inbounds": [{"tag": "tun-in", "protocol": "tun", "settings": {"name": "xray-tun", "autoSystemRoutingTable": ["0.0.0.0/0"], "autoSystemWfpBlockLeak": ["DNS"]}}]})"},
    };

    // Every protocol again in TUN mode, where the outbounds gain their socket options;
    // routing and region do not reach the outbounds, so the matrix below covers them.
    const std::pair<const char*, std::function<ServerPtr()>> protocols[] = {
        {"ss", [] { return Shadowsocks(); }},
        {"vmess-ws-tls", VmessWsTls},
        {"vless-tcp-tls", VlessTcp},
        {"vless-reality", VlessReality},
        {"vless-xhttp", VlessXhttp},
        {"trojan-grpc", TrojanGrpc},
        {"anytls", AnyTls},
        {"socks", Socks},
        {"http", Http},
        {"hysteria2", Hysteria2},
        {"wireguard", Wireguard},
    };
    // The prefix keeps these names apart from the proxy-mode cases: "protocol-ss" and
    // "protocol-tun-ss" have separate files.
    for (const auto& [name, make] : protocols)
        cases.push_back({std::string("protocol-tun-") + name, make, [](AppSettings& s) { s.IsTunMode = true; }});

    // Mode x routing x region with one server.
    for (const char* mode : {"proxy", "tun"}) {
        // Two modes, two routings and three regions give 12 cases, with names such as
        // "matrix-tun-global-ru".
        for (const char* routing : {"smart", "global"}) {
            for (const char* region : {"cn", "ru", "ir"}) {
                const bool tun = std::string(mode) == "tun";
                const QString routingMode = QString::fromLatin1(routing);
                const QString regionText = QString::fromLatin1(region);
                // Captures by value, because the lambda runs long after the loop variables are
                // gone. Routing and region are set even where they equal the defaults, so these
                // cases do not depend on them.
                cases.push_back({std::string("matrix-") + mode + "-" + routing + "-" + region, VmessWsTls, [=](AppSettings& s) {
                                     s.IsTunMode = tun;
                                     s.RoutingMode = routingMode;
                                     s.RoutingRegion = regionText;
                                 }});
            }
        }
    }
    return cases;
}

} // namespace

// Every case starts from new settings and a new server, so the order of the table has no effect. A
// mismatch is recorded and the loop goes on, which lists all differing files in one run.
TEST(XrayConfigGoldenTest, GeneratedConfigurationsMatchTheirGoldenFiles)
{
    for (const GoldenCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        c.settings(settings);
        const ServerPtr server = c.server();
        const XrayConfigBuilder::ServerList all{server};
        // Turns the null pointer into "no profile"; building a QString from it would give a text
        // value instead and select the profile path.
        const NullableString profile = c.profile ? NullableString(QString::fromUtf8(c.profile)) : std::nullopt;
        const BuiltXrayConfig built = XrayConfigBuilder::Build(*server, settings, ApiPort, &all, profile);
        // CompareGolden returns a description of the difference, and an empty one means that the
        // bytes agree.
        const QString diff = CompareGolden(built.Json.toUtf8(), QStringLiteral("golden/%1.json").arg(QString::fromStdString(c.name)));
        EXPECT_TRUE(diff.isEmpty()) << diff.toStdString();
    }
}

TEST(XrayConfigGoldenTest, ChainConfigurationsMatchTheirGoldenFiles)
{
    const ServerPtr entry = Shadowsocks();
    const ServerPtr exit = Socks();
    const ServerPtr chain = MakeServer("chain", "chain-record.invalid", 0, [&](ServerEntry& s) {
        s.SetChainEntryServerId(entry->Id());
        s.SetChainExitServerId(exit->Id());
    });
    // The chain record comes first and its hops after it, so finding them must not depend on their
    // position in the list.
    const XrayConfigBuilder::ServerList all{chain, entry, exit};
    for (bool tun : {false, true}) {
        SCOPED_TRACE(tun);
        AppSettings settings;
        settings.IsTunMode = tun;
        // The interface is set in both runs, so chain-proxy.json also fixes what proxy mode does
        // with it.
        settings.TunOutboundInterface = "wlan0";
        const BuiltXrayConfig built = XrayConfigBuilder::Build(*chain, settings, ApiPort, &all, std::nullopt);
        // The first hop is the entry server, here Shadowsocks, and not the chain's placeholder
        // host or the exit.
        EXPECT_EQ(built.FirstHopHost, "ss.example.net");
        const QString diff = CompareGolden(built.Json.toUtf8(),
                                           tun ? QStringLiteral("golden/chain-tun-iface.json") : QStringLiteral("golden/chain-proxy.json"));
        EXPECT_TRUE(diff.isEmpty()) << diff.toStdString();
    }
}

TEST(XrayConfigGoldenTest, ProfileTemplatesAndSpeedTestMatchTheirGoldenFiles)
{
    // Both TUN options are on for both templates, so the proxy template also shows how it treats
    // settings meant for TUN mode.
    AppSettings settings;
    settings.FakeDnsEnabled = true;
    settings.TunLeakGuardEnabled = true;
    for (bool tun : {false, true}) {
        const QString text = XrayConfigBuilder::BuildProfileTemplate(settings, tun);
        const QString diff
            = CompareGolden(text.toUtf8(), tun ? QStringLiteral("golden/template-tun.json") : QStringLiteral("golden/template-proxy.json"));
        EXPECT_TRUE(diff.isEmpty()) << diff.toStdString();
    }

    const ServerPtr entry = VlessTcp();
    const ServerPtr exit = TrojanGrpc();
    const ServerPtr chain = MakeServer("chain", "chain.invalid", 0);
    // Puts a chain between two plain servers. Its exit is Trojan and its entry VLESS, and the
    // ports are fixed because they appear in the golden file.
    QList<SpeedtestNode> nodes{
        {Shadowsocks(), 30001, nullptr, nullptr},
        {chain, 30002, exit, entry},
        {Wireguard(), 30003, nullptr, nullptr},
    };
    // A plain node is its own exit. Assigning the pointer keeps Server and Exit the same object,
    // while a second call to the factory would create a separate entry.
    nodes[0].Exit = nodes[0].Server;
    nodes[2].Exit = nodes[2].Server;
    const QString text = XrayConfigBuilder::BuildSpeedtestConfig(nodes, QStringLiteral("eth1"));
    const QString diff = CompareGolden(text.toUtf8(), QStringLiteral("golden/speedtest-iface.json"));
    EXPECT_TRUE(diff.isEmpty()) << diff.toStdString();
}
