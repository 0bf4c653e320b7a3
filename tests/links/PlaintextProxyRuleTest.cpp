/*
 * Fixes when an outbound is refused for sending its traffic unprotected: protocol trojan or vless,
 * a server address that counts as public, no transport security and, for vless, no encryption of
 * its own. The helpers put JSON text together and parse it, and IsRefused judges the resulting
 * object. Input whose shape the rule does not recognise is often let through, so an expected false
 * can mean either a private address or an unrecognised configuration.
 */
#include "links/PlaintextProxyRule.h"

#include "util/JsonParser.h"

#include <gtest/gtest.h>

namespace {

// A text that does not parse marks the test as failed but still yields an empty object, so the
// value of a failed result is not read.
JsonObject Parse(const QString& json)
{
    const JsonParseResult result = JsonParser::parse(QStringView(json));
    EXPECT_TRUE(result.ok()) << result.error.toStdString() << json.toStdString();
    return result.ok() ? result.value->toObject() : JsonObject();
}

// The stream settings are inserted as raw JSON, so a test can pass something that is not an
// object; left empty, the member is absent.
JsonObject Trojan(const QString& address, const QString& streamSettings = QString())
{
    QString json = QStringLiteral(R"({"protocol":"trojan","settings":{"address":"%1","port":443,"password":"p"})").arg(address);
    if (!streamSettings.isEmpty())
        json += QStringLiteral(R"(,"streamSettings":%1)").arg(streamSettings);
    return Parse(json + u'}');
}

JsonObject Vless(const QString& address, const QString& encryption = QStringLiteral(R"("none")"))
{
    return Parse(QStringLiteral(R"({"protocol":"vless","settings":{"vnext":[{"address":"%1","port":443,)"
                                R"("users":[{"id":"u","encryption":%2}]}]},"streamSettings":{"network":"tcp"}})")
                     .arg(address, encryption));
}

} // namespace

TEST(PlaintextProxyRuleTest, AddressesOfTrojanWithoutSecurity)
{
    struct Case
    {
        const char* host;
        bool refused;
    };
    const Case cases[] = {
        {"203.0.113.7", true},
        {"192.168.1.10", false},
        {"172.20.0.1", false},
        {"10.1.2.3", false},
        {"127.0.0.1", false},
        {"169.254.1.1", false},
        {"172.32.0.1", true},
        {"100.64.0.1", true},
        {"0.0.0.0", true},
        {"router.lan", false},
        {"nas.local", false},
        {"nas.local.", false},
        {"printer.home.arpa", false},
        {"box.internal", false},
        {"localhost", false},
        {"myserver", false},
        {"My-Server", false},
        {"bad-", true},
        {"example.com", true},
        {"lan", false},
        {"mylan", false}, // dotless
        {"x.mylan", true},
        {"[2001:db8::1]", true},
        {"2001:db8::1", true},
        {"::1", false},
        {"fe80::1", false},
        {"fd00::1", false},
        {"::ffff:192.168.0.1", false},
        {"::ffff:203.0.113.7", true},
        {"fe80::1%eth0", false},
        {"[example.com]", false},
        {"010.0.0.1", false},
        {"1.2.3", false},
        {"12345", false},
        {"ex ample.com", false},
        {"bücher.de", false},
        {"", false},
        {"[]", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaintextProxyRule::IsRefused(Trojan(QString::fromUtf8(c.host))), c.refused) << c.host;
}

TEST(PlaintextProxyRuleTest, TransportSecurityAndShapes)
{
    const QString host = QStringLiteral("203.0.113.7");
    EXPECT_FALSE(PlaintextProxyRule::IsRefused(Trojan(host, R"({"security":"TLS"})")));
    EXPECT_TRUE(PlaintextProxyRule::IsRefused(Trojan(host, R"({"security":"NONE"})")));
    EXPECT_TRUE(PlaintextProxyRule::IsRefused(Trojan(host, R"({"security":""})")));
    EXPECT_TRUE(PlaintextProxyRule::IsRefused(Trojan(host, R"({"network":"ws"})")));
    // A null is not the same as a missing member here: without security the outbound is refused,
    // with null it is not.
    EXPECT_FALSE(PlaintextProxyRule::IsRefused(Trojan(host, R"({"security":null})")));
    EXPECT_TRUE(PlaintextProxyRule::IsRefused(Trojan(host, R"("not an object")")));

    // The protocol name is matched by exact case, unlike the security value.
    EXPECT_FALSE(PlaintextProxyRule::IsRefused(Parse(R"({"protocol":"Trojan","settings":{"address":"203.0.113.7"}})")));
    EXPECT_FALSE(PlaintextProxyRule::IsRefused(Parse(R"({"protocol":"vmess","settings":{"address":"203.0.113.7"}})")));
    EXPECT_FALSE(PlaintextProxyRule::IsRefused(Parse(R"({"protocol":"trojan","settings":[]})")));
    EXPECT_FALSE(PlaintextProxyRule::IsRefused(Parse(R"({"protocol":"trojan","settings":{"address":5}})")));
    EXPECT_FALSE(PlaintextProxyRule::IsRefused(Parse(R"({"protocol":1})")));
}

TEST(PlaintextProxyRuleTest, VlessNeedsOneServerOneUserAndNoEncryption)
{
    EXPECT_TRUE(PlaintextProxyRule::IsRefused(Vless("203.0.113.7")));
    EXPECT_TRUE(PlaintextProxyRule::IsRefused(Vless("203.0.113.7", R"("")")));
    // Compared by exact case, so NONE is taken as some encryption, while the empty string above
    // counts as none.
    EXPECT_FALSE(PlaintextProxyRule::IsRefused(Vless("203.0.113.7", R"("NONE")")));
    EXPECT_FALSE(PlaintextProxyRule::IsRefused(Vless("203.0.113.7", R"("mlkem768x25519plus.native.0rtt.key")")));
    EXPECT_FALSE(PlaintextProxyRule::IsRefused(Vless("203.0.113.7", "null")));
    EXPECT_FALSE(PlaintextProxyRule::IsRefused(Vless("192.168.0.2")));

    // A null address beside vnext counts as absent, and a user without an encryption member as one
    // with none. With a real address there, as in the next check, the outbound is not refused.
    EXPECT_TRUE(PlaintextProxyRule::IsRefused(
        Parse(R"({"protocol":"vless","settings":{"address":null,"vnext":[{"address":"example.com","users":[{}]}]}})")));
    EXPECT_FALSE(PlaintextProxyRule::IsRefused(
        Parse(R"({"protocol":"vless","settings":{"address":"example.com","vnext":[{"address":"example.com","users":[{}]}]}})")));
    EXPECT_FALSE(
        PlaintextProxyRule::IsRefused(Parse(R"({"protocol":"vless","settings":{"vnext":[{"address":"example.com","users":[{},{}]}]}})")));
    EXPECT_FALSE(PlaintextProxyRule::IsRefused(Parse(
        R"({"protocol":"vless","settings":{"vnext":[{"address":"example.com","users":[{}]},{"address":"example.com","users":[{}]}]}})")));
    EXPECT_FALSE(
        PlaintextProxyRule::IsRefused(Parse(R"({"protocol":"vless","settings":{"vnext":[{"address":"example.com","users":["u"]}]}})")));
}
