// The session build: document assembly, profiles, the route-test endpoint, the
// system-proxy port and the builder's errors.

#include "ConfigTestSupport.h"

#include "config/ConfigBuildError.h"
#include "storage/ConfigProfileStore.h"

using namespace ConfigTest;

namespace {

// Checks the session builder through its results: the JSON text, the route-test endpoint, the
// system-proxy address and the error it throws. Most tests change a default AppSettings or write a
// small profile, pass it through BuildFor, and parse the JSON again to look at key order, tags or
// single values. BuildFor fixes the server and the API port 23456, so differences come from the
// settings and the profile. The template and null-text tests call the builder directly, as they
// need other entry points or servers.
BuiltXrayConfig BuildFor(const AppSettings& settings, const NullableString& profile = std::nullopt)
{
    const ServerPtr server = VlessTcp();
    const XrayConfigBuilder::ServerList all{server};
    return XrayConfigBuilder::Build(*server, settings, 23456, &all, profile);
}

} // namespace

// Generated documents have a fixed key order. A profile keeps its own, and the builder adds the
// missing "outbounds" and "api" at the end: inbounds, routing, log becomes inbounds, routing, log,
// outbounds, api.
TEST(XrayConfigBuilderTest, TopLevelKeysFollowTheGeneratedOrderOrTheProfileOrder)
{
    struct Case
    {
        const char* name;
        std::function<void(AppSettings&)> settings;
        NullableString profile;
        QStringList keys;
    };
    // The second and third cases differ in TUN mode alone, which shows that the fake DNS switch
    // adds "fakedns" between "routing" and "api" just when TUN is on.
    const Case cases[] = {
        {"proxy", [](AppSettings&) {}, std::nullopt, {"log", "dns", "inbounds", "outbounds", "routing", "api"}},
        {"proxy mode ignores fake DNS",
         [](AppSettings& s) { s.FakeDnsEnabled = true; },
         std::nullopt,
         {"log", "dns", "inbounds", "outbounds", "routing", "api"}},
        {"tun with fake DNS",
         [](AppSettings& s) {
             s.IsTunMode = true;
             s.FakeDnsEnabled = true;
         },
         std::nullopt,
         {"log", "dns", "inbounds", "outbounds", "routing", "fakedns", "api"}},
        {"profile",
         [](AppSettings&) {},
         QStringLiteral(R"({"inbounds": [{"protocol": "socks", "port": 1080}], "routing": {}, "log": {"loglevel": "error"}})"),
         {"inbounds", "routing", "log", "outbounds", "api"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        c.settings(settings);
        const JsonObject document = ParseObject(BuildFor(settings, c.profile).Json);
        // Compares lists, so a key in the wrong place fails as surely as a missing one.
        EXPECT_EQ(document.keys(), c.keys);
        // The profile asks for log level "error" while the settings are defaults, so this shows
        // that the profile's value survives.
        if (c.profile) {
            EXPECT_EQ(Compact(document.value(u"log")), R"({"loglevel":"error"})");
        }
    }
}

TEST(XrayConfigBuilderTest, RouteTestEndpointAndSystemProxyPortOfGeneratedConfigurations)
{
    for (bool tun : {false, true}) {
        AppSettings settings;
        settings.IsTunMode = tun;
        settings.LocalMixedPort = 17777;
        const BuiltXrayConfig built = BuildFor(settings);
        // ASSERT stops here if the endpoint is absent, because the next check dereferences the
        // optional.
        ASSERT_TRUE(built.RouteTest.has_value());
        // The endpoint combines the API port given to Build with the tag of the inbound that takes
        // the traffic: "tun-in" in TUN mode, "mixed-in" otherwise.
        EXPECT_EQ(*built.RouteTest,
                  RouteTestEndpoint(23456, tun ? QStringLiteral("tun-in") : QStringLiteral("mixed-in"), QStringLiteral("proxy")));
        // The mixed port is reported in TUN mode as well, not just in proxy mode.
        EXPECT_EQ(built.SystemProxyPort, 17777);
        EXPECT_EQ(built.SystemProxyListen, "127.0.0.1");
        EXPECT_EQ(built.FirstHopHost, "vless.example.net");
        EXPECT_EQ(Compact(ParseObject(built.Json).value(u"api")),
                  R"({"tag":"api","listen":"127.0.0.1:23456","services":["RoutingService"]})");
    }
}

// The builder cannot rely on a foreign "api" object offering its routing service at a known
// address, so it leaves the object alone and reports no endpoint. Outbounds are still appended,
// and the proxy port still comes from the profile, here 8080.
TEST(XrayConfigBuilderTest, ProfileWithItsOwnApiKeepsItAndGetsNoEndpoint)
{
    const BuiltXrayConfig built = BuildFor(
        AppSettings(), QStringLiteral(R"({"api": {"tag": "own"}, "inbounds": [{"tag": "x", "protocol": "http", "port": 8080}]})"));
    EXPECT_FALSE(built.RouteTest.has_value());
    const JsonObject document = ParseObject(built.Json);
    EXPECT_EQ(document.keys(), QStringList({"api", "inbounds", "outbounds"}));
    EXPECT_EQ(Compact(document.value(u"api")), R"({"tag":"own"})");
    EXPECT_EQ(TagsOf(document.value(u"outbounds").toArray()), QStringList({"proxy", "direct", "block", "dns-out"}));
    EXPECT_EQ(built.SystemProxyPort, 8080);
    // The inbound names no listen address, and the result stays empty instead of being filled with
    // a default.
    EXPECT_TRUE(built.SystemProxyListen.isEmpty());
}

TEST(XrayConfigBuilderTest, SystemProxyListenIsTheInboundsOwn)
{
    AppSettings settings;
    settings.AllowLanConnections = true;
    EXPECT_EQ(BuildFor(settings).SystemProxyListen, "0.0.0.0");
    EXPECT_EQ(BuildFor(AppSettings(),
                       QStringLiteral(R"({"inbounds": [{"tag": "mixed-in", "protocol": "socks", "listen": "192.168.7.2", "port": 1080}]})"))
                  .SystemProxyListen,
              "192.168.7.2");
}

// The port is the string "1080", not a number, so this inbound does not count as a proxy port
// although its tag is "mixed-in". The endpoint remains, with the default outbound but no inbound
// tag.
TEST(XrayConfigBuilderTest, ProfileWithoutAnIntegerProxyPortGivesNoPortAndNoInboundTag)
{
    const BuiltXrayConfig built
        = BuildFor(AppSettings(), QStringLiteral(R"({"inbounds": [{"tag": "mixed-in", "protocol": "mixed", "port": "1080"}]})"));
    EXPECT_FALSE(built.SystemProxyPort.has_value());
    ASSERT_TRUE(built.RouteTest.has_value());
    EXPECT_FALSE(built.RouteTest->InboundTag.has_value());
    EXPECT_EQ(built.RouteTest->DefaultOutboundTag, "proxy");
    // The profile's number text is kept as written.
    EXPECT_TRUE(built.Json.contains(u"\"port\": \"1080\""));
}

// Each row breaks one rule for profiles: inbounds are required, TUN mode needs a TUN inbound,
// outbounds belong to the builder, and the text must be valid JSON. The error carries a resource
// key and two arguments, the profile's path and the reason.
TEST(XrayConfigBuilderTest, ProfileThatDoesNotValidateFailsWithTheProfileErrorKey)
{
    struct Case
    {
        bool tun;
        QString text;
        QString expectedMessage; // empty: the parser's own message, whatever it says
    };
    const Case cases[] = {
        {false, QStringLiteral(R"({"log": {}})"), QStringLiteral("InboundsMissing")},
        {true, QStringLiteral(R"({"inbounds": [{"protocol": "socks", "port": 1}]})"), QStringLiteral("TunInboundMissing")},
        {false, QStringLiteral(R"({"inbounds": [], "outbounds": []})"), QStringLiteral("OutboundsNotAllowed")},
        {false, QStringLiteral(R"({"inbounds": [,]})"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        AppSettings settings;
        settings.IsTunMode = c.tun;
        try {
            BuildFor(settings, c.text);
            // Reached when Build returns normally; without it a profile accepted by mistake would
            // pass the test unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const ConfigBuildError& error) {
            EXPECT_EQ(error.resourceKey(), "Error_ConfigProfileFailedMsg");
            // The size is asserted first because the lines below index into the list.
            ASSERT_EQ(error.resourceArgs().size(), 2);
            // The path depends on the mode, so the message points to the proxy or the TUN profile,
            // whichever was being built.
            EXPECT_EQ(error.resourceArgs()[0], ConfigProfileStore::PathFor(c.tun));
            if (c.expectedMessage.isEmpty()) {
                EXPECT_FALSE(error.resourceArgs()[1].isEmpty());
            } else {
                EXPECT_EQ(error.resourceArgs()[1], c.expectedMessage);
            }
        }
    }
}

// Asks for the template of the opposite mode each time. The flag argument decides the content,
// while the caller's IsTunMode has to stay as it was, in both directions.
TEST(XrayConfigBuilderTest, ProfileTemplateUsesACopyOfTheSettings)
{
    AppSettings settings;
    const JsonObject tun = ParseObject(XrayConfigBuilder::BuildProfileTemplate(settings, true));
    EXPECT_FALSE(settings.IsTunMode);
    // A template has no outbounds or api, the parts the builder adds when it uses a profile.
    EXPECT_EQ(tun.keys(), QStringList({"log", "dns", "inbounds", "routing"}));
    EXPECT_EQ(TagsOf(tun.value(u"inbounds").toArray()), QStringList({"tun-in", "mixed-in"}));

    settings.IsTunMode = true;
    const JsonObject proxy = ParseObject(XrayConfigBuilder::BuildProfileTemplate(settings, false));
    EXPECT_TRUE(settings.IsTunMode);
    EXPECT_EQ(TagsOf(proxy.value(u"inbounds").toArray()), QStringList({"mixed-in"}));
}

// Null differs from empty here: the settings, the rule and the server texts are set to null, and
// the builder has to finish for each protocol without throwing.
TEST(XrayConfigBuilderTest, NullTextsFromAHandEditedFileAreWrittenAsNullWithoutFailing)
{
    AppSettings settings;
    settings.RoutingMode = std::nullopt;
    settings.RoutingRegion = std::nullopt;
    settings.TunOutboundInterface = std::nullopt;
    settings.LogMaskAddress = std::nullopt;
    settings.DnsQueryStrategy = std::nullopt;
    settings.IsTunMode = true;
    CustomRoutingRule rule;
    rule.Type = std::nullopt;
    rule.OutboundTag = std::nullopt;
    // The rule keeps a real match value, so the builder has something to write despite the null
    // type and tag.
    rule.SetMatchValues({"example.org"});
    settings.CustomRules = QList<CustomRoutingRule>{rule};

    for (const char* protocol : {"vless", "vmess", "trojan", "anytls", "socks", "http", "hysteria2", "wireguard", "ss"}) {
        SCOPED_TRACE(protocol);
        auto server = std::make_shared<ServerEntry>();
        server->SetProtocol(QString::fromLatin1(protocol));
        // The setters share one signature, so a list of member pointers can clear the fields in a
        // loop. A new nullable text field of ServerEntry needs its setter added here to be
        // covered.
        for (auto setter : {&ServerEntry::SetHost,           &ServerEntry::SetEncryption,
                            &ServerEntry::SetUsername,       &ServerEntry::SetPassword,
                            &ServerEntry::SetUuid,           &ServerEntry::SetNetwork,
                            &ServerEntry::SetPath,           &ServerEntry::SetWsHost,
                            &ServerEntry::SetXhttpMode,      &ServerEntry::SetXhttpExtra,
                            &ServerEntry::SetSecurity,       &ServerEntry::SetSni,
                            &ServerEntry::SetFingerprint,    &ServerEntry::SetPinnedPeerCertSha256,
                            &ServerEntry::SetEchConfigList,  &ServerEntry::SetPublicKey,
                            &ServerEntry::SetShortId,        &ServerEntry::SetSpiderX,
                            &ServerEntry::SetFlow,           &ServerEntry::SetVlessEncryption,
                            &ServerEntry::SetFinalmask,      &ServerEntry::SetWgPrivateKey,
                            &ServerEntry::SetWgPublicKey,    &ServerEntry::SetWgPreSharedKey,
                            &ServerEntry::SetWgLocalAddress, &ServerEntry::SetWgReserved})
            (server.get()->*setter)(std::nullopt);
        const XrayConfigBuilder::ServerList all{server};
        const BuiltXrayConfig built = XrayConfigBuilder::Build(*server, settings, 1, &all, std::nullopt);
        const JsonObject document = ParseObject(built.Json);
        // A null setting becomes a JSON null. An absent key would not pass, provided the document
        // reads it as undefined, as the dedicated null check is what this line relies on.
        EXPECT_TRUE(document.value(u"dns").toObject().value(u"queryStrategy").isNull());
        // The null host comes back as empty text, unlike the outbound address below, which is
        // written as null.
        EXPECT_EQ(built.FirstHopHost, "");
    }
    // A null Protocol builds a shadowsocks outbound with a null address.
    auto server = std::make_shared<ServerEntry>();
    server->SetProtocol(std::nullopt);
    server->SetHost(std::nullopt);
    const JsonObject outbound = XrayConfigBuilder::BuildProxyOutbound(*server, QStringLiteral("proxy"));
    // Shows the two outcomes side by side: the host was set to null and is written as null, while
    // method and password were left at their defaults and are written as empty strings.
    EXPECT_EQ(Compact(outbound.value(u"settings")), R"({"servers":[{"address":null,"port":0,"method":"","password":""}]})");
}
