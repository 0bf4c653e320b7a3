/*
 * Checks how ConfigProfileJson validates a profile text for the TUN or the proxy slot and how it
 * picks inbounds, tags and ports from the result. Validate comes first: it gives either an error,
 * or a parsed Root with possible warnings, and the finder methods then work on that Root's
 * inbounds array. The recurring rule is that a port counts only when it is written as a plain
 * integer.
 */
#include "storage/ConfigProfileJson.h"

#include <gtest/gtest.h>

namespace {

// Passes for the TUN slot without warnings: the protocol is tun, the interface is named xray-tun
// and the routing table has an entry. The same text is refused for the proxy slot.
const char* const kTunValid = R"({
  "inbounds": [
    {"protocol": "tun", "tag": "tun-in", "settings": {"name": "xray-tun", "autoSystemRoutingTable": ["vpn"]}}
  ]
})";

// Has two inbounds with integer ports, so the tests can see which of them is preferred.
const char* const kProxyValid = R"({
  "log": {"loglevel": "warning"},
  "inbounds": [
    {"protocol": "socks", "tag": "socks-in", "port": 1080},
    {"protocol": "mixed", "tag": "mixed-in", "port": 2080}
  ]
})";

struct ValidateCase
{
    const char* name;
    const char* text; // nullptr: null text
    // Selects the slot to validate for: true for TUN, false for proxy.
    bool tun;
    ConfigProfileError error;
    ConfigProfileWarnings warnings;
};

void PrintTo(const ValidateCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConfigProfileValidate : public ::testing::TestWithParam<ValidateCase>
{};

TEST_P(ConfigProfileValidate, ErrorAndWarnings)
{
    const ValidateCase& c = GetParam();
    // A null pointer becomes an absent value and not an empty string; both this and a blank text
    // must end in the Empty error.
    const NullableString text = c.text ? NullableString(QString::fromUtf8(c.text)) : std::nullopt;
    const ConfigProfileResult r = ConfigProfileJson::Validate(text, c.tun);
    EXPECT_EQ(r.Error, c.error) << ConfigProfileErrorName(r.Error).toStdString();
    EXPECT_EQ(r.Warnings, c.warnings);
    // The root is there exactly when there is no error, so a profile with warnings can still be
    // used.
    EXPECT_EQ(r.Root.has_value(), c.error == ConfigProfileError::None);
    // Only a JSON error brings a message text; for the other errors the code says it all.
    EXPECT_EQ(r.Message.has_value(), c.error == ConfigProfileError::InvalidJson);
}

using E = ConfigProfileError;
using W = ConfigProfileWarning;

// Some cases fix an order or a boundary. "outboundsFirst" has two faults and must report the
// outbounds, even though their value is null. Comments, trailing commas and duplicate keys count
// as invalid JSON. The interface name is case-sensitive, and missing settings give the same
// mismatch error. Ports "1080" and 1.5 are no integers, which leaves no system proxy inbound, but
// that is only a warning. The tag "Direct" is unknown, while a balancer's own tag b1 and "dns-out"
// are known.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigProfileValidate,
    ::testing::Values(
        ValidateCase{"null", nullptr, false, E::Empty, W::None}, ValidateCase{"blank", " \r\n\t", true, E::Empty, W::None},
        ValidateCase{"syntax", "{\"inbounds\": [}", false, E::InvalidJson, W::None},
        ValidateCase{"comment", "{// c\n\"inbounds\": []}", false, E::InvalidJson, W::None},
        ValidateCase{"trailingComma", "{\"inbounds\": [1,]}", false, E::InvalidJson, W::None},
        ValidateCase{"duplicateTopLevel", "{\"log\": {}, \"log\": {}, \"inbounds\": [{}]}", false, E::InvalidJson, W::None},
        ValidateCase{"duplicateInInbound", "{\"inbounds\": [{\"port\": 1, \"port\": 2}]}", false, E::InvalidJson, W::None},
        ValidateCase{"array", "[]", false, E::RootMustBeObject, W::None},
        ValidateCase{"jsonNull", "null", false, E::RootMustBeObject, W::None},
        ValidateCase{"outboundsFirst", "{\"inbounds\": [], \"outbounds\": null}", false, E::OutboundsNotAllowed, W::None},
        ValidateCase{"inboundsEmpty", "{\"inbounds\": []}", false, E::InboundsMissing, W::None},
        ValidateCase{"inboundsObject", "{\"inbounds\": {}}", false, E::InboundsMissing, W::None},
        ValidateCase{"inboundsMissing", "{\"log\": {}}", true, E::InboundsMissing, W::None},
        ValidateCase{"tunValid", kTunValid, true, E::None, W::None},
        ValidateCase{"tunInProxySlot", kTunValid, false, E::TunInboundNotAllowed, W::None},
        ValidateCase{"proxyInTunSlot", kProxyValid, true, E::TunInboundMissing, W::None},
        ValidateCase{"tunNoRoutingTable", "{\"inbounds\": [{\"protocol\": \"tun\", \"settings\": {\"name\": \"xray-tun\"}}]}", true,
                     E::None, W::NoAutoSystemRouting},
        ValidateCase{"tunEmptyRoutingTable",
                     "{\"inbounds\": [{\"protocol\": \"tun\", \"settings\": {\"name\": \"xray-tun\", \"autoSystemRoutingTable\": []}}]}",
                     true, E::None, W::NoAutoSystemRouting},
        ValidateCase{"tunNameCase", "{\"inbounds\": [{\"protocol\": \"tun\", \"settings\": {\"name\": \"Xray-Tun\"}}]}", true,
                     E::TunInterfaceNameMismatch, W::None},
        ValidateCase{"tunNoSettings", "{\"inbounds\": [{\"protocol\": \"tun\"}]}", true, E::TunInterfaceNameMismatch, W::None},
        ValidateCase{"proxyValid", kProxyValid, false, E::None, W::None},
        ValidateCase{"proxyQuotedPorts",
                     "{\"inbounds\": [{\"protocol\": \"socks\", \"port\": \"1080\"}, {\"protocol\": \"http\", \"port\": 1.5}]}", false,
                     E::None, W::NoSystemProxyInbound},
        ValidateCase{
            "unknownTag",
            "{\"inbounds\": [{\"protocol\": \"http\", \"port\": 8080}], \"routing\": {\"rules\": [{\"outboundTag\": \"Direct\"}]}}", false,
            E::None, W::UnknownOutboundTag},
        ValidateCase{"balancerTagKnown",
                     "{\"inbounds\": [{\"protocol\": \"http\", \"port\": 8080}], \"routing\": {\"balancers\": [{\"tag\": \"b1\"}], "
                     "\"rules\": [{\"outboundTag\": \"b1\"}, {\"balancerTag\": \"b1\"}, {\"outboundTag\": \"dns-out\"}]}}",
                     false, E::None, W::None},
        ValidateCase{
            "bothWarnings",
            "{\"inbounds\": [{\"protocol\": \"dokodemo-door\", \"port\": 53}], \"routing\": {\"rules\": [{\"outboundTag\": \"x\"}]}}",
            false, E::None, ConfigProfileWarnings(W::NoSystemProxyInbound) | W::UnknownOutboundTag}),
    [](const auto& info) { return std::string(info.param.name); });

// Validates for the proxy slot. EXPECT is used since a fatal assertion needs a void function; on
// failure the caller gets an empty array.
JsonArray inboundsOf(const char* text)
{
    const ConfigProfileResult r = ConfigProfileJson::Validate(QString::fromUtf8(text), false);
    EXPECT_TRUE(r.Root.has_value());
    return r.Root ? r.Root->value(u"inbounds").toArray() : JsonArray{};
}

TEST(ConfigProfileJson, SystemProxyInboundPrefersMixedInWithIntegerPort)
{
    // socks-in comes first in the array, yet mixed-in is chosen, so the order of the inbounds does
    // not decide here.
    const JsonArray both = inboundsOf(kProxyValid);
    EXPECT_EQ(ConfigProfileJson::AsString(ConfigProfileJson::FindSystemProxyInbound(both)->find(u"tag")), QStringLiteral("mixed-in"));
    EXPECT_EQ(ConfigProfileJson::FindRouteTestInboundTag(both, false), QStringLiteral("mixed-in"));

    const JsonArray quotedMixed = inboundsOf(R"({"inbounds": [
        {"protocol": "socks", "tag": "socks-in", "port": 1080},
        {"protocol": "mixed", "tag": "mixed-in", "port": "2080"}]})");
    // The quoted "2080" rules mixed-in out despite its preferred place, and the choice falls to
    // socks-in with its integer 1080.
    EXPECT_EQ(ConfigProfileJson::FindRouteTestInboundTag(quotedMixed, false), QStringLiteral("socks-in"));

    // 1e3 equals 1000 but is not written as an integer, so the only inbound is ruled out: the
    // finder gives nullptr and there is no tag.
    const JsonArray noPorts = inboundsOf(R"({"inbounds": [{"protocol": "socks", "tag": "s", "port": 1e3}]})");
    EXPECT_EQ(ConfigProfileJson::FindSystemProxyInbound(noPorts), nullptr);
    EXPECT_EQ(ConfigProfileJson::FindRouteTestInboundTag(noPorts, false), std::nullopt);
}

TEST(ConfigProfileJson, RouteTestTagOfTunSlot)
{
    const ConfigProfileResult r = ConfigProfileJson::Validate(QString::fromUtf8(kTunValid), true);
    ASSERT_TRUE(r.Root);
    // For the TUN slot the tag comes from the tun inbound, which needs no port.
    EXPECT_EQ(ConfigProfileJson::FindRouteTestInboundTag(r.Root->value(u"inbounds").toArray(), true), QStringLiteral("tun-in"));
}

TEST(ConfigProfileJson, AsPortTakesIntegersOnly)
{
    // AsPort checks the form, not the range: 0 and -5 come through, so a caller that needs a
    // usable port must check that itself. 2147483648 is one more than a 32-bit int can hold and
    // gives no value.
    struct Case
    {
        const char* json;
        std::optional<int> port;
    } cases[] = {{"1080", 1080},
                 {"0", 0},
                 {"-5", -5},
                 {"\"1080\"", std::nullopt},
                 {"1080.5", std::nullopt},
                 {"1e3", std::nullopt},
                 {"2147483648", std::nullopt},
                 {"null", std::nullopt}};
    for (const Case& c : cases) {
        // The literal is put in unquoted, so its JSON type is kept. An inbound with nothing but a
        // port has no error, only a warning, and so Root is present.
        const ConfigProfileResult r
            = ConfigProfileJson::Validate(QStringLiteral("{\"inbounds\": [{\"port\": %1}]}").arg(QString::fromLatin1(c.json)), false);
        ASSERT_TRUE(r.Root) << c.json;
        const JsonValue& port = r.Root->value(u"inbounds").toArray().at(0).toObject().value(u"port");
        EXPECT_EQ(ConfigProfileJson::AsPort(&port), c.port) << c.json;
    }
    // A null pointer gives no value, so a lookup that found nothing can be passed on without a
    // check.
    EXPECT_EQ(ConfigProfileJson::AsPort(nullptr), std::nullopt);
}

} // namespace
