// Log, inbounds, routing and DNS sections.

#include "ConfigTestSupport.h"

#include "config/XrayInboundSniffing.h"
#include "config/XrayLogLevel.h"

using namespace ConfigTest;

namespace {

// Turns each rule into its compact text, so one list comparison covers the number of rules, their
// order and their full content.
QStringList RuleSummaries(const JsonObject& routing)
{
    QStringList out;
    for (const JsonValue& rule : routing.value(u"rules").toArray())
        out << Compact(rule);
    return out;
}

} // namespace

TEST(XraySectionsTest, LogLevelMaskAndDnsLog)
{
    // Only these lower-case names pass through unchanged. Everything else, including "error", a
    // capitalised "Info" and null, becomes "warning".
    const std::pair<NullableString, const char*> levels[] = {
        {QStringLiteral("debug"), "debug"},   {QStringLiteral("info"), "info"},    {QStringLiteral("warning"), "warning"},
        {QStringLiteral("error"), "warning"}, {QStringLiteral("Info"), "warning"}, {std::nullopt, "warning"},
    };
    for (const auto& [level, expected] : levels)
        EXPECT_EQ(XrayLogLevel::Normalize(level), QString::fromLatin1(expected));

    AppSettings settings;
    // The mask is matched exactly, so the capitalised form is dropped and the key is not written.
    // The same word in lower case appears in the second check.
    settings.LogMaskAddress = "Half";
    EXPECT_EQ(Compact(XrayConfigBuilder::BuildLog(settings)), R"({"loglevel":"warning"})");
    settings.LogMaskAddress = "half";
    settings.DnsLog = true;
    settings.XrayLogLevel = "info";
    EXPECT_EQ(Compact(XrayConfigBuilder::BuildLog(settings)), R"({"loglevel":"info","maskAddress":"half","dnsLog":true})");
}

TEST(XraySectionsTest, TunMtuAndSniffing)
{
    // Both ends of the range 68 to 9000 are valid. A value outside is not moved to the nearest end
    // but replaced by the default, so 9001 gives 1500 and not 9000.
    const std::pair<int, int> mtus[] = {{67, 1500}, {68, 68}, {9000, 9000}, {9001, 1500}, {-1, 1500}};
    for (const auto& [mtu, expected] : mtus)
        EXPECT_EQ(XrayConfigConstants::NormalizeTunMtu(mtu), expected);

    EXPECT_EQ(Compact(XrayInboundSniffing::Create(false, false)), R"({"enabled":true,"destOverride":["http","tls","quic"]})");
    EXPECT_EQ(Compact(XrayInboundSniffing::Create(false, true)),
              R"({"enabled":true,"destOverride":["http","tls","quic"],"routeOnly":true})");
    // With both flags set the first one decides: "fakedns" is put in front and metadataOnly is
    // written as false, while routeOnly is left out.
    EXPECT_EQ(Compact(XrayInboundSniffing::Create(true, true)),
              R"({"enabled":true,"destOverride":["fakedns","http","tls","quic"],"metadataOnly":false})");

    AppSettings settings;
    settings.IsTunMode = true;
    // The leak guard without fake DNS gives the TUN inbound the routeOnly form. The mixed inbound
    // keeps the plain form, so the two must not share one sniffing object.
    settings.TunLeakGuardEnabled = true;
    const JsonArray inbounds = XrayConfigBuilder::BuildInbounds(settings);
    EXPECT_EQ(TagsOf(inbounds), QStringList({"tun-in", "mixed-in"}));
    EXPECT_EQ(Compact(inbounds.at(0).toObject().value(u"sniffing")),
              R"({"enabled":true,"destOverride":["http","tls","quic"],"routeOnly":true})");
    EXPECT_EQ(Compact(inbounds.at(1).toObject().value(u"sniffing")), R"({"enabled":true,"destOverride":["http","tls","quic"]})");
}

TEST(XraySectionsTest, TunBlocksOutsideDnsReadsAnyDocument)
{
    // The answer is true only for an inbound whose protocol is "tun" and whose list contains
    // "dns", both compared without regard to case. A bare string in place of the list does not
    // count, an entry that is not an object is skipped, and "inbounds" of the wrong type gives
    // false.
    const std::pair<const char*, bool> cases[] = {
        {R"({"inbounds": [{"protocol": "TUN", "settings": {"autoSystemWfpBlockLeak": ["misconfigtun", "DNS"]}}]})", true},
        {R"({"inbounds": [{"protocol": "tun", "settings": {"autoSystemWfpBlockLeak": ["misconfigtun"]}}]})", false},
        {R"({"inbounds": [{"protocol": "socks", "settings": {"autoSystemWfpBlockLeak": ["dns"]}}]})", false},
        {R"({"inbounds": [1, {"protocol": "tun", "settings": {"autoSystemWfpBlockLeak": "dns"}}]})", false},
        {R"({"inbounds": {}})", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(XrayConfigBuilder::TunBlocksOutsideDns(ParseObject(QString::fromLatin1(text))), expected) << text;
}

TEST(XraySectionsTest, SmartRoutingPlacesUserRulesAroundTheTemplate)
{
    AppSettings settings;
    CustomRoutingRule upperIp = Rule("ip", {"1.1.1.1"});
    upperIp.Type = "IP"; // not "ip": a domain rule, and its domain list is empty
    CustomRoutingRule disabled = Rule("domain", {"off.example"});
    disabled.IsEnabled = false;
    // Of these five rules only the first two reach the output. The third is read as a domain rule
    // without domains, the fourth is disabled and the fifth is empty. A rule without values must
    // not be written, since it would have no condition left.
    settings.CustomRules = QList<CustomRoutingRule>{
        Rule("domain", {"a.example"}, "direct"), Rule("process", {"curl"}, "direct"), upperIp, disabled, Rule("domain", {}),
    };
    // Xray takes the first rule that matches, so the user's rules stand before the built-in ones
    // and can override them. The rule for all tcp and udp traffic has to come last, or it would
    // hide those after it.
    EXPECT_EQ(RuleSummaries(XrayConfigBuilder::BuildRouting(settings)),
              QStringList({
                  R"({"type":"field","outboundTag":"direct","domain":["a.example"]})",
                  R"({"type":"field","outboundTag":"direct","process":["curl"]})",
                  R"({"type":"field","outboundTag":"proxy","domain":["geosite:google"]})",
                  R"({"type":"field","outboundTag":"direct","domain":["geosite:cn","geosite:private"]})",
                  R"({"type":"field","outboundTag":"direct","ip":["geoip:cn","geoip:private"]})",
                  R"({"type":"field","outboundTag":"proxy","network":"tcp,udp"})",
              }));

    // The counterpart to upperIp: the same type "IP", but with the domain list filled. The rule
    // now appears with a "domain" key, which shows that only the exact "ip" selects the address
    // list.
    CustomRoutingRule capitalIp = Rule("domain", {"d.example"});
    capitalIp.Type = "IP";
    settings.CustomRules = QList<CustomRoutingRule>{capitalIp};
    EXPECT_EQ(RuleSummaries(XrayConfigBuilder::BuildRouting(settings)).first(),
              R"({"type":"field","outboundTag":"proxy","domain":["d.example"]})");

    // Region codes are matched exactly, so the capital form falls back to the "cn" tokens. The DNS
    // test below uses "ru" and gets that region's own token.
    settings.RoutingRegion = "RU";
    EXPECT_EQ(XrayConfigBuilder::RegionGeoTokens(settings.RoutingRegion),
              std::make_pair(QStringLiteral("geosite:cn"), QStringLiteral("geoip:cn")));
}

TEST(XraySectionsTest, AdvancedRoutingKeepsTheUsersKeysAndIsNotChanged)
{
    AppSettings settings;
    settings.AdvancedRouting = ParseObject(R"({"balancers": [], "domainStrategy": null})");
    // Taken before the first build and compared at the end, so a build that wrote into data shared
    // with the settings would be noticed.
    const JsonObject stored = *settings.AdvancedRouting;
    settings.CustomRules = QList<CustomRoutingRule>{Rule("domain", {"a.example"})};
    // The null strategy is filled with "AsIs" where it stands, before "rules". In the next check
    // the key is absent and is therefore appended after "rules".
    EXPECT_EQ(Compact(XrayConfigBuilder::BuildRouting(settings)),
              R"({"balancers":[],"domainStrategy":"AsIs","rules":[{"type":"field","outboundTag":"proxy","domain":["a.example"]}]})");
    settings.AdvancedRouting = ParseObject(R"({"balancers": []})");
    EXPECT_EQ(Compact(XrayConfigBuilder::BuildRouting(settings)),
              R"({"balancers":[],"rules":[{"type":"field","outboundTag":"proxy","domain":["a.example"]}],"domainStrategy":"AsIs"})");
    // The generated rules must not end up in the stored object, or each further build would add
    // them once more.
    EXPECT_EQ(Compact(*settings.AdvancedRouting), R"({"balancers":[]})");
    EXPECT_EQ(Compact(stored), R"({"balancers":[],"domainStrategy":null})");

    // Global routing ignores both.
    settings.RoutingMode = "global";
    // The advanced object and the custom rule are still set from above, yet the output holds just
    // the one rule for all traffic.
    EXPECT_EQ(Compact(XrayConfigBuilder::BuildRouting(settings)),
              R"({"domainStrategy":"AsIs","rules":[{"type":"field","outboundTag":"proxy","network":"tcp,udp"}]})");

    EXPECT_EQ(RuleSummaries(XrayConfigBuilder::BuildDefaultRoutingTemplate(AppSettings(), true)).last(),
              R"({"type":"field","outboundTag":"proxy","network":"tcp,udp"})");
    // The second argument controls the closing rule for all traffic. With false, only the three
    // geo rules remain, so a caller can add its own rules after them.
    EXPECT_EQ(RuleSummaries(XrayConfigBuilder::BuildDefaultRoutingTemplate(AppSettings(), false)).size(), 3);
}

TEST(XraySectionsTest, DnsServersAndForwardingAddress)
{
    AppSettings settings;
    settings.RoutingRegion = "ru";
    // The setting is inverted on output: a disabled cache is written as "disableCache": true.
    settings.DnsCacheEnabled = false;
    settings.DnsQueryStrategy = "UseIP";
    // The first server answers only for the regional and private domains, and skipFallback keeps
    // it from being asked about other names. Those go to the second server, which has no domain
    // list.
    EXPECT_EQ(
        Compact(XrayConfigBuilder::BuildDns(settings)),
        R"({"servers":[{"address":"77.88.8.8","domains":["geosite:category-ru","geosite:private"],"skipFallback":true},{"address":"8.8.8.8"}],"queryStrategy":"UseIP","disableCache":true})");

    settings.RoutingRegion = "ir";
    settings.DirectDnsServer = "";
    settings.ProxyDnsServer = "https://dns.example/dns-query";
    // Fake DNS has no effect on the server list while TUN mode is off. Once it is on, "fakedns" is
    // put first, as a plain string and not as an object.
    settings.FakeDnsEnabled = true;
    EXPECT_EQ(
        Compact(XrayConfigBuilder::BuildDns(settings).value(u"servers")),
        R"([{"address":"","domains":["geosite:category-ir","geosite:private"],"skipFallback":true},{"address":"https://dns.example/dns-query"}])");
    settings.IsTunMode = true;
    EXPECT_EQ(Compact(XrayConfigBuilder::BuildDns(settings).value(u"servers").toArray().at(0)), R"("fakedns")");

    // Only a literal IP address can be forwarded to. It is trimmed, and IPv6 is written in its
    // shortest form. A URL or a host name is not resolved but replaced by 8.8.8.8.
    const std::pair<NullableString, const char*> forward[] = {
        {std::nullopt, "8.8.8.8"},
        {QStringLiteral(" 9.9.9.9 "), "9.9.9.9"},
        {QStringLiteral("2001:0db8:0000:0000:0000:0000:0000:0001"), "2001:db8::1"},
        {QStringLiteral("https://dns.example/dns-query"), "8.8.8.8"},
        {QStringLiteral("dns.example"), "8.8.8.8"},
        {QStringLiteral(""), "8.8.8.8"},
    };
    for (const auto& [server, expected] : forward)
        EXPECT_EQ(XrayConfigBuilder::ForwardDnsAddress(server), QString::fromLatin1(expected));
}
