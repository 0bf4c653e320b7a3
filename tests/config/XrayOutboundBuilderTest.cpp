// Proxy outbounds, stream settings, the outbound list, chains and socket options.

#include "ConfigTestSupport.h"

#include "config/ConfigBuildError.h"

using namespace ConfigTest;

namespace {

// Builds the outbound under the fixed tag "proxy" from the server as it stands at the moment of
// the call. That lets a test change a field through the shared pointer and call again to see the
// new result. The pointer is dereferenced unchecked, so it must not be null.
JsonObject Outbound(const ServerPtr& server)
{
    return XrayConfigBuilder::BuildProxyOutbound(*server, QStringLiteral("proxy"));
}

// Walks down the JSON one key at a time and returns the compact text of the node it reaches, so
// strings come back with their quotes. A key that begins with a digit is taken as an array
// position, which means an object member with such a name can't be reached. A key like "4a" would
// read element 0, because toInt gives 0 for text that is not wholly a number.
QString At(const JsonObject& object, std::initializer_list<const char*> path)
{
    JsonValue node = object;
    for (const char* key : path) {
        const bool index = key[0] >= '0' && key[0] <= '9';
        // The child is complete before node is overwritten, so the parent it is read from stays
        // alive during the whole lookup.
        JsonValue child = index ? node.toArray().at(QByteArray(key).toInt()) : node.toObject().value(QString::fromLatin1(key));
        node = std::move(child);
    }
    return Compact(node);
}

} // namespace

TEST(XrayOutboundBuilderTest, ProtocolDispatchLowerCasesAndFallsBackToShadowsocks)
{
    // The written name can differ from the stored one: "hysteria2" is written as "hysteria". An
    // unknown name raises no error but takes the Shadowsocks branch, and so does "chain", because
    // chains have to be resolved into real servers before this step.
    const std::pair<const char*, const char*> cases[] = {
        {"VLESS", "vless"},    {"vmess", "vmess"},  {"Trojan", "trojan"},      {"anytls", "anytls"},
        {"socks", "socks"},    {"HTTP", "http"},    {"hysteria2", "hysteria"}, {"wireguard", "wireguard"},
        {"ss", "shadowsocks"}, {"", "shadowsocks"}, {"chain", "shadowsocks"},  {"socks5", "shadowsocks"},
    };
    for (const auto& [protocol, written] : cases) {
        SCOPED_TRACE(protocol);
        const JsonObject outbound = Outbound(MakeServer(QString::fromLatin1(protocol), "h", 1));
        // Only the first three keys are compared, since what follows depends on the protocol. The
        // comparison also fixes their order, which the builder must keep by inserting them in this
        // sequence.
        EXPECT_EQ(outbound.keys().mid(0, 3), QStringList({"tag", "protocol", "settings"}));
        EXPECT_EQ(outbound.value(u"protocol").toString(), QString::fromLatin1(written));
    }
}

TEST(XrayOutboundBuilderTest, UserFieldsOfVlessSocksAndHttp)
{
    auto vless = MakeServer("vless", "h", 1, [](ServerEntry& s) {
        // A flow made only of blanks counts as unset, so the user entry below carries no "flow"
        // key. The encryption is not set either, yet it is written as "none".
        s.SetFlow("   ");
        s.SetUuid("u");
    });
    EXPECT_EQ(At(Outbound(vless), {"settings", "vnext", "0", "users"}), R"([{"id":"u","encryption":"none"}])");
    // The blanks around this value must survive into the output: the encryption is copied as
    // entered, not trimmed.
    vless->SetVlessEncryption(" mlkem768x25519plus.native.0rtt.x ");
    vless->SetFlow("xtls-rprx-vision");
    EXPECT_EQ(At(Outbound(vless), {"settings", "vnext", "0", "users"}),
              R"([{"id":"u","encryption":" mlkem768x25519plus.native.0rtt.x ","flow":"xtls-rprx-vision"}])");

    for (const char* protocol : {"socks", "http"}) {
        // A blank username without a password is no credential, so the server entry gets no
        // "users" array at all.
        auto server = MakeServer(QString::fromLatin1(protocol), "h", 1, [](ServerEntry& s) { s.SetUsername(" "); });
        EXPECT_EQ(At(Outbound(server), {"settings"}), R"({"servers":[{"address":"h","port":1}]})");
        server->SetUsername("");
        // A password alone is enough to bring the "users" array back, and both "user" and "pass"
        // are then written.
        server->SetPassword("p");
        EXPECT_EQ(At(Outbound(server), {"settings"}), R"({"servers":[{"address":"h","port":1,"users":[{"user":"","pass":"p"}]}]})");
        EXPECT_FALSE(Outbound(server).contains(u"streamSettings"));
    }
}

TEST(XrayOutboundBuilderTest, WireguardAddressesMtuAndReserved)
{
    auto server = MakeServer("wireguard", "2001:db8::7", 51820, [](ServerEntry& s) {
        // The list is split at commas, each part is trimmed and empty parts are dropped, so this
        // text gives two addresses.
        s.SetWgLocalAddress(" 10.0.0.2/32 ,, fd00::2/128 ");
        s.SetWgPreSharedKey("psk");
        s.SetWgMtu(0);
    });
    JsonObject outbound = Outbound(server);
    EXPECT_EQ(At(outbound, {"settings", "address"}), R"(["10.0.0.2/32","fd00::2/128"])");
    // The IPv6 host needs brackets here, or the port could not be told from the last group of the
    // address.
    EXPECT_EQ(At(outbound, {"settings", "peers", "0", "endpoint"}), R"("[2001:db8::7]:51820")");
    EXPECT_EQ(At(outbound, {"settings", "peers", "0", "preSharedKey"}), R"("psk")");
    EXPECT_FALSE(outbound.value(u"settings").toObject().contains(u"mtu"));
    server->SetWgLocalAddress("  ");
    // Zero and negative sizes both mean that no "mtu" is written. Together with the blank address
    // list this leaves only the two keys checked below, so optional settings are left out instead
    // of being written empty.
    server->SetWgMtu(-5);
    outbound = Outbound(server);
    EXPECT_EQ(outbound.value(u"settings").toObject().keys(), QStringList({"secretKey", "peers"}));

    // Two spellings are accepted: three numbers separated by commas, with blanks allowed around
    // them, or Base64 text that decodes to exactly three bytes. A wrong count in either form, such
    // as "1,2" or the four bytes of "AQIDBA==", gives no array instead of a shortened or padded
    // one.
    const std::pair<NullableString, const char*> reserved[] = {
        {QStringLiteral("1,2,3"), "[1,2,3]"},
        {QStringLiteral(" 1 , 2 , 300 "), "[1,2,300]"},
        {QStringLiteral("AQID"), "[1,2,3]"},
        {QStringLiteral("/wAB"), "[255,0,1]"},
        {QStringLiteral("1,2"), nullptr},
        {QStringLiteral("AQIDBA=="), nullptr},
        {QStringLiteral("a,b,c"), nullptr},
        {QStringLiteral("  "), nullptr},
        {std::nullopt, nullptr},
    };
    for (const auto& [text, expected] : reserved) {
        SCOPED_TRACE(text.value_or("<null>").toStdString());
        const std::optional<JsonArray> array = XrayConfigBuilder::ParseWireguardReserved(text);
        if (expected) {
            // A missing array is turned into an empty string, which can't match the expected text.
            // The row then fails with a message, and the empty optional is never dereferenced.
            EXPECT_EQ(array ? Compact(*array) : QString(), QString::fromLatin1(expected));
        } else {
            EXPECT_FALSE(array.has_value());
        }
    }
}

// Brackets are added only where the host is an IPv6 address that lacks them. A host that already
// has them must not get a second pair, and a name such as example.net is joined to its port
// unchanged.
TEST(XrayOutboundBuilderTest, FormatEndpointBracketsBareIpv6Only)
{
    EXPECT_EQ(XrayConfigBuilder::FormatEndpoint(QStringLiteral("::1"), 5), "[::1]:5");
    EXPECT_EQ(XrayConfigBuilder::FormatEndpoint(QStringLiteral("[::1]"), 5), "[::1]:5");
    EXPECT_EQ(XrayConfigBuilder::FormatEndpoint(QStringLiteral("example.net"), 51820), "example.net:51820");
}

TEST(XrayOutboundBuilderTest, TlsServerNameFingerprintAndEch)
{
    struct Case
    {
        const char* name;
        // Runs last, after the shared security and ECH values are set, so a row can override
        // anything, even the protocol.
        std::function<void(ServerEntry&)> fill;
        // The whole object is compared as text, so a key that is missing, added or moved fails the
        // row.
        const char* tls; // compact "tlsSettings"
    };
    const Case cases[] = {
        {"ws uses the ws host",
         [](ServerEntry& s) {
             // With ws and no SNI, the ws host "front" becomes the TLS server name in place of the
             // address "h".
             s.SetNetwork("ws");
             s.SetWsHost("front");
         },
         R"({"serverName":"front","allowInsecure":false,"fingerprint":"chrome","echConfigList":"ECH"})"},
        {"grpc uses the host",
         [](ServerEntry& s) {
             // The same host field has no effect on the server name under grpc, which falls back
             // to the address "h".
             s.SetNetwork("grpc");
             s.SetWsHost("front");
         },
         R"({"serverName":"h","allowInsecure":false,"fingerprint":"chrome","echConfigList":"ECH"})"},
        {"sni wins",
         [](ServerEntry& s) {
             s.SetNetwork("WS");
             s.SetWsHost("front");
             // An explicit SNI goes before the ws host, and an explicit fingerprint replaces the
             // default "chrome".
             s.SetSni("sni");
             s.SetFingerprint("ios");
         },
         R"({"serverName":"sni","allowInsecure":false,"fingerprint":"ios","echConfigList":"ECH"})"},
        {"vmess writes no ech", [](ServerEntry& s) { s.SetProtocol("vmess"); },
         R"({"serverName":"h","allowInsecure":false,"fingerprint":"chrome"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = MakeServer("vless", "h", 443, [&](ServerEntry& s) {
            // Given in capitals, while the output must hold the lower-case "tls".
            s.SetSecurity("TLS");
            s.SetEchConfigList("ECH");
            c.fill(s);
        });
        const JsonObject outbound = Outbound(server);
        EXPECT_EQ(At(outbound, {"streamSettings", "security"}), R"("tls")");
        EXPECT_EQ(At(outbound, {"streamSettings", "tlsSettings"}), QString::fromLatin1(c.tls));
    }

    auto trojan = MakeServer("trojan", "t", 443, [](ServerEntry& s) {
        s.SetSecurity("tls");
        // A blank fingerprint is treated like an unset one and gets the default.
        s.SetFingerprint(" ");
    });
    EXPECT_EQ(At(Outbound(trojan), {"streamSettings", "tlsSettings", "fingerprint"}), R"("chrome")");
    // No security is set here, yet tlsSettings is still written for this protocol. The fingerprint
    // is left out even though the server has one.
    auto hysteria = MakeServer("hysteria2", "hy", 443, [](ServerEntry& s) {
        s.SetFingerprint("chrome");
        s.SetSni("s");
    });
    EXPECT_EQ(At(Outbound(hysteria), {"streamSettings", "tlsSettings"}), R"({"serverName":"s","allowInsecure":false})");
    auto anytls = MakeServer("anytls", "a", 443, [](ServerEntry& s) {
        // The security name is matched without regard to case. The ws network set next to it is
        // ignored, as anytls is written with "tcp", and with no SNI the Reality server name falls
        // back to the address "a".
        s.SetSecurity("Reality");
        s.SetNetwork("ws");
    });
    EXPECT_EQ(At(Outbound(anytls), {"streamSettings", "network"}), R"("tcp")");
    EXPECT_EQ(At(Outbound(anytls), {"streamSettings", "realitySettings", "serverName"}), R"("a")");
}

TEST(XrayOutboundBuilderTest, XhttpModeExtraAndFinalmask)
{
    auto server = MakeServer("vless", "h", 443, [](ServerEntry& s) {
        s.SetNetwork("xhttp");
        s.SetPath("/p");
        // The mode is trimmed and lower-cased before it is written, but it does not appear beside
        // the usable extra object below. It shows up as "stream-one" only once the extra text no
        // longer parses.
        s.SetXhttpMode(" Stream-One ");
        // Traced through the builder, "address" stays, "path" moves into a nested xhttpSettings
        // and "network" is added as "xhttp". The "servername" key is left alone because
        // tlsSettings is already there, so it is not converted.
        s.SetXhttpExtra(R"({"downloadSettings": {"address": "d", "path": "/d", "tlsSettings": {}, "servername": "kept"}})");
        // Valid JSON, but an array. Only an object is accepted as finalmask, so the key must be
        // absent from the stream settings.
        s.SetFinalmask("[1, 2]");
    });
    JsonObject stream = Outbound(server).value(u"streamSettings").toObject();
    EXPECT_EQ(
        Compact(stream.value(u"xhttpSettings")),
        R"({"path":"/p","extra":{"downloadSettings":{"address":"d","tlsSettings":{},"servername":"kept","network":"xhttp","xhttpSettings":{"path":"/d"}}}})");
    EXPECT_FALSE(stream.contains(u"finalmask"));

    server->SetXhttpExtra("not json");
    // An object is accepted, and its key is appended after all other stream settings.
    server->SetFinalmask(R"({"tcp": []})");
    stream = Outbound(server).value(u"streamSettings").toObject();
    EXPECT_EQ(Compact(stream.value(u"xhttpSettings")), R"({"path":"/p","mode":"stream-one"})");
    EXPECT_EQ(stream.keys().last(), "finalmask");

    // The flat spelling is rewritten inside the passed object: "server" becomes "address", and
    // "servername" turns into security "tls" with a nested serverName, since no tlsSettings exists
    // to take precedence.
    JsonObject extra = ParseObject(R"({"downloadSettings": {"server": "a", "servername": "b", "path": "/p"}})");
    XrayConfigBuilder::NormalizeXhttpDownloadSettings(extra);
    EXPECT_EQ(
        Compact(extra),
        R"({"downloadSettings":{"address":"a","network":"xhttp","xhttpSettings":{"path":"/p"},"security":"tls","tlsSettings":{"serverName":"b"}}})");
    // A network that is already given is kept, so "ws" is not replaced by "xhttp" and nothing else
    // is added.
    JsonObject untouched = ParseObject(R"({"downloadSettings": {"address": "a", "network": "ws"}})");
    XrayConfigBuilder::NormalizeXhttpDownloadSettings(untouched);
    EXPECT_EQ(Compact(untouched), R"({"downloadSettings":{"address":"a","network":"ws"}})");
}

TEST(XrayOutboundBuilderTest, OutboundListDependsOnModeDnsOptionsProfileAndBlockRules)
{
    CustomRoutingRule block;
    block.OutboundTag = "block";
    block.SetMatchValues({"ads.example"});
    // Copied while still enabled, so that the two rules differ in that one flag only.
    CustomRoutingRule disabledBlock = block;
    disabledBlock.IsEnabled = false;
    // It names the block outbound but has no match values, so it can't match anything and must not
    // cause the outbound to be added.
    CustomRoutingRule emptyBlock;
    emptyBlock.OutboundTag = "block";

    struct Case
    {
        const char* name;
        std::function<void(AppSettings&)> fill;
        bool hasProfile;
        QStringList tags;
    };
    // The list grows in a fixed order. "proxy" and "direct" are always there, TUN mode adds
    // "block", and fake DNS or the leak guard on top of TUN adds "dns-out". A profile brings in
    // all four without TUN. Outside TUN, "block" otherwise appears only when an enabled rule with
    // values needs it.
    const Case cases[] = {
        {"proxy", [](AppSettings&) {}, false, {"proxy", "direct"}},
        {"tun", [](AppSettings& s) { s.IsTunMode = true; }, false, {"proxy", "direct", "block"}},
        {"tun fake dns",
         [](AppSettings& s) {
             s.IsTunMode = true;
             s.FakeDnsEnabled = true;
         },
         false,
         {"proxy", "direct", "block", "dns-out"}},
        {"tun leak guard",
         [](AppSettings& s) {
             s.IsTunMode = true;
             s.TunLeakGuardEnabled = true;
         },
         false,
         {"proxy", "direct", "block", "dns-out"}},
        {"profile", [](AppSettings&) {}, true, {"proxy", "direct", "block", "dns-out"}},
        {"smart block rule", [&](AppSettings& s) { s.CustomRules = QList<CustomRoutingRule>{block}; }, false, {"proxy", "direct", "block"}},
        {"disabled or empty block rule",
         [&](AppSettings& s) {
             s.CustomRules = QList<CustomRoutingRule>{disabledBlock, emptyBlock};
         },
         false,
         {"proxy", "direct"}},
        {"global ignores block rules",
         [&](AppSettings& s) {
             // Global mode does not use the custom rules, so a block rule must not add an outbound
             // that no routing rule would point to.
             s.RoutingMode = "global";
             s.CustomRules = QList<CustomRoutingRule>{block};
         },
         false,
         {"proxy", "direct"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        c.fill(settings);
        const ServerPtr server = VlessTcp();
        // The fifth argument, whether outside DNS is blocked, stays false here because only the
        // tags are compared. Its effect on "dns-out" is checked after the loop.
        const JsonArray outbounds = XrayConfigBuilder::BuildOutbounds(*server, settings, nullptr, c.hasProfile, false, nullptr);
        EXPECT_EQ(TagsOf(outbounds), c.tags);
    }

    // Forwarding only when the TUN inbound blocks outside DNS.
    AppSettings settings;
    settings.IsTunMode = true;
    settings.FakeDnsEnabled = true;
    settings.ProxyDnsServer = "https://dns.example/dns-query";
    const ServerPtr server = VlessTcp();
    EXPECT_EQ(Compact(XrayConfigBuilder::BuildOutbounds(*server, settings, nullptr, false, false, nullptr).at(3)),
              R"({"tag":"dns-out","protocol":"dns"})");
    EXPECT_EQ(
        Compact(XrayConfigBuilder::BuildOutbounds(*server, settings, nullptr, false, true, nullptr).at(3)),
        R"({"tag":"dns-out","protocol":"dns","settings":{"rewriteNetwork":"tcp","rewriteAddress":"8.8.8.8","rewritePort":53,"rules":[{"action":"hijack","qType":"1,28"},{"action":"direct"}]},"streamSettings":{"sockopt":{"dialerProxy":"proxy"}}})");
}

TEST(XrayOutboundBuilderTest, ChainResolutionErrorsInTheirOrder)
{
    const ServerPtr a = Shadowsocks();
    const ServerPtr b = Socks();
    // Spelled in capitals so that the nesting check has to ignore case.
    const ServerPtr nested = MakeServer("CHAIN", "n", 0);
    // A chain stores only the ids of its two hops, so it can be resolved only against a server
    // list.
    auto chain = [](const QString& entry, const QString& exit) {
        return MakeServer("chain", "c", 0, [&](ServerEntry& s) {
            s.SetChainEntryServerId(entry);
            s.SetChainExitServerId(exit);
        });
    };
    const XrayConfigBuilder::ServerList all{a, b, nested};
    struct Case
    {
        ServerPtr chain;
        const XrayConfigBuilder::ServerList* list;
        const char* key;
    };
    // The rows fix the order of the checks. Without a list that error comes first, even with good
    // ids. The pair "missing", "missing" is equal as well as unknown and must report the unknown
    // endpoint, so existence is checked before equality.
    const Case cases[] = {
        {chain(a->Id(), b->Id()), nullptr, "Chain_NeedServerList"}, {chain("missing", "missing"), &all, "Chain_EndpointMissing"},
        {chain(a->Id(), "missing"), &all, "Chain_EndpointMissing"}, {chain(a->Id(), a->Id()), &all, "ChainProxy_EntryExitSame"},
        {chain(a->Id(), nested->Id()), &all, "Chain_NoNesting"},    {chain(nested->Id(), b->Id()), &all, "Chain_NoNesting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        try {
            XrayConfigBuilder::Build(*c.chain, AppSettings(), 1, c.list, std::nullopt);
            // Reached only when Build returns without throwing.
            ADD_FAILURE() << "no error";
        } catch (const ConfigBuildError& error) {
            EXPECT_EQ(error.resourceKey(), QString::fromLatin1(c.key));
            EXPECT_TRUE(error.resourceArgs().isEmpty());
        }
        std::shared_ptr<ServerEntry> exit;
        std::shared_ptr<ServerEntry> entry;
        // The same faults do not throw here. The function returns false, hands back the chain
        // itself as the exit and leaves the entry null.
        EXPECT_FALSE(XrayConfigBuilder::TryResolveHops(c.chain, c.list, exit, entry));
        EXPECT_EQ(exit, c.chain);
        EXPECT_EQ(entry, nullptr);
    }

    const ServerPtr good = chain(a->Id(), b->Id());
    std::shared_ptr<ServerEntry> exit;
    std::shared_ptr<ServerEntry> entry;
    EXPECT_TRUE(XrayConfigBuilder::TryResolveHops(good, &all, exit, entry));
    // Shared pointers compare by address, so the resolved hops must be the very objects in the
    // list, not copies of them.
    EXPECT_EQ(exit, b);
    EXPECT_EQ(entry, a);
    // Both variables still hold the hops of the chain above. An ordinary server needs no list,
    // becomes its own exit and must reset the entry to null.
    EXPECT_TRUE(XrayConfigBuilder::TryResolveHops(a, nullptr, exit, entry));
    EXPECT_EQ(exit, a);
    EXPECT_EQ(entry, nullptr);
}

TEST(XrayOutboundBuilderTest, TunOutboundInterfacePinsProxyDirectAndChainEntryButNotWireguard)
{
    EXPECT_EQ(XrayConfigBuilder::NormalizeTunOutboundInterface(QStringLiteral(" eth0 ")), QStringLiteral("eth0"));
    // "auto" in any case, blank text and null all mean that no interface is chosen, so nothing
    // gets pinned.
    EXPECT_EQ(XrayConfigBuilder::NormalizeTunOutboundInterface(QStringLiteral("AUTO")), std::nullopt);
    EXPECT_EQ(XrayConfigBuilder::NormalizeTunOutboundInterface(QStringLiteral("  ")), std::nullopt);
    EXPECT_EQ(XrayConfigBuilder::NormalizeTunOutboundInterface(std::nullopt), std::nullopt);

    for (bool tun : {false, true}) {
        AppSettings settings;
        settings.IsTunMode = tun;
        settings.TunOutboundInterface = " eth0 ";
        // A WireGuard proxy outbound must stay without the interface even in TUN mode, which
        // leaves "direct" as the one pinned tag.
        const ServerPtr server = Wireguard();
        const JsonArray outbounds = XrayConfigBuilder::BuildOutbounds(*server, settings, nullptr, true, false, nullptr);
        for (const JsonValue& outbound : outbounds) {
            const QString tag = outbound.toObject().value(u"tag").toString();
            SCOPED_TRACE(tag.toStdString());
            const bool pinned = tun && tag == u"direct";
            EXPECT_EQ(outbound.toObject().value(u"streamSettings").toObject().value(u"sockopt").toObject().contains(u"interface"), pinned);
        }
    }

    // A "streamSettings" that is not an object is replaced in place.
    JsonObject outbound = ParseObject(R"({"tag": "x", "streamSettings": null, "protocol": "socks"})");
    // The key keeps its place between "tag" and "protocol". Removing and appending it would move
    // it to the end and change the text compared below.
    XrayConfigBuilder::ApplyDialerProxy(outbound, QStringLiteral("up"));
    EXPECT_EQ(Compact(outbound), R"({"tag":"x","streamSettings":{"sockopt":{"dialerProxy":"up"}},"protocol":"socks"})");
}
