// The speed-test helpers: tag mapping and the plaintext refusal test. The layout of
// the speed-test configuration itself is covered by its golden file and the real-core
// test.

#include "ConfigTestSupport.h"

using namespace ConfigTest;

TEST(XraySpeedtestTest, SpeedtestEntryIndexReadsOnlyOutTags)
{
    // The tag must be "out-", then digits only, then optionally "-entry", so both hops of a chain
    // map to the same index. A sign or blank before the number is refused, although Qt's own
    // integer parsing accepts both. A number too large for an int gives -1 and is not wrapped.
    // Since 0 is a valid index, callers have to test for a negative result.
    const std::pair<NullableString, int> cases[] = {
        {QStringLiteral("out-7"), 7},
        {QStringLiteral("out-7-entry"), 7},
        {QStringLiteral("out-123"), 123},
        {QStringLiteral("out-0-entry"), 0},
        {QStringLiteral("in-7"), -1},
        {QStringLiteral("out-"), -1},
        {QStringLiteral("out--entry"), -1},
        {QStringLiteral("out-x"), -1},
        {QStringLiteral("out-+1"), -1},
        {QStringLiteral("out- 1"), -1},
        {QStringLiteral("out-99999999999"), -1},
        {QStringLiteral("out"), -1},
        {QStringLiteral("out-1-entryx"), -1},
        {std::nullopt, -1},
    };
    for (const auto& [tag, expected] : cases)
        EXPECT_EQ(XrayConfigBuilder::SpeedtestEntryIndex(tag), expected) << tag.value_or("<null>").toStdString();
}

TEST(XraySpeedtestTest, PlaintextRefusalOnlyForVlessAndTrojanWithoutSecurity)
{
    struct Case
    {
        const char* name;
        ServerPtr server;
        bool refused;
    };
    // Refusal needs all conditions at once: VLESS or Trojan, no transport security, no VLESS
    // encryption and a destination that is not private. Each later row takes away one of them. A
    // host name counts as public, as the first row shows.
    const Case cases[] = {
        {"trojan without security to a public host", MakeServer("trojan", "proxy.example.com", 443), true},
        {"vless without security to a public address",
         MakeServer("VLESS", "203.0.113.5", 443, [](ServerEntry& s) { s.SetSecurity("none"); }), true},
        {"vless with TLS in capitals", MakeServer("vless", "proxy.example.com", 443, [](ServerEntry& s) { s.SetSecurity("TLS"); }), false},
        {"vless with its own encryption",
         MakeServer("vless", "proxy.example.com", 443, [](ServerEntry& s) { s.SetVlessEncryption("mlkem768x25519plus"); }), false},
        {"trojan to a private address", MakeServer("trojan", "192.168.1.10", 443), false},
        {"vmess is never refused", MakeServer("vmess", "proxy.example.com", 443), false},
        {"ss is never refused", MakeServer("ss", "proxy.example.com", 443), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XrayConfigBuilder::IsRefusedAsPlaintext(*c.server), c.refused) << c.name;
}

TEST(XraySpeedtestTest, SpeedTestOfPlainServersHasOneInboundOutboundAndRuleEach)
{
    QList<SpeedtestNode> nodes;
    for (int i = 0; i < 3; ++i) {
        const ServerPtr server = Shadowsocks();
        // Ports count up from 40000, so the node at index 2 listens on 40002, which the inbound
        // check below relies on.
        nodes.append({server, 40000 + i, server, nullptr});
    }
    const JsonObject document = ParseObject(XrayConfigBuilder::BuildSpeedtestConfig(nodes, std::nullopt));
    EXPECT_EQ(document.keys(), QStringList({"log", "inbounds", "outbounds", "routing"}));
    EXPECT_EQ(TagsOf(document.value(u"inbounds").toArray()), QStringList({"in-0", "in-1", "in-2"}));
    // Tags carry the position in the node list, which is the number SpeedtestEntryIndex reads back
    // from "out-2". The extra "direct" comes last, so it does not shift the others.
    EXPECT_EQ(TagsOf(document.value(u"outbounds").toArray()), QStringList({"out-0", "out-1", "out-2", "direct"}));
    EXPECT_EQ(Compact(document.value(u"inbounds").toArray().at(2)),
              R"({"tag":"in-2","protocol":"socks","listen":"127.0.0.1","port":40002,"settings":{"auth":"noauth","udp":false}})");
    // Each rule ties one inbound to the outbound with the same number, so traffic sent to a node's
    // port goes through that node alone.
    EXPECT_EQ(
        Compact(document.value(u"routing")),
        R"({"domainStrategy":"AsIs","rules":[{"type":"field","inboundTag":["in-0"],"outboundTag":"out-0"},{"type":"field","inboundTag":["in-1"],"outboundTag":"out-1"},{"type":"field","inboundTag":["in-2"],"outboundTag":"out-2"}]})");
}
