/*
 * Pins down how address text is parsed, written back, classified and told apart from host names.
 * Most checks are tables of input and expected result, where a failure prints the input text. The
 * general parser takes the classic IPv4 shortcuts as well as IPv6, while the strict entry points
 * each accept a narrower form. The class checks build their addresses through the general parser,
 * so they depend on it working.
 */
#include "util/IpAddressRules.h"

#include <gtest/gtest.h>

namespace {

TEST(IpAddressRulesTest, ParsesAndWritesCanonicalText)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* canonical; // nullptr: does not parse
    };
    // In the short IPv4 forms the last part fills all the bytes that remain: in 1.2.3 the 3 covers
    // two bytes and gives 0.3. The number 4294967296 is 2^32, one more than four bytes can hold.
    // When IPv6 is written, the longest run of zero groups becomes "::", so 1:0:0:2:0:0:0:3
    // shortens the run of three, but a single zero group stays a 0.
    const Case cases[] = {
        {u"203.0.113.7", u"203.0.113.7"},
        {u"1.2.3", u"1.2.0.3"},          // classic short form
        {u"010.0.0.1", u"8.0.0.1"},      // octal part
        {u"0x7f.1", u"127.0.0.1"},       // hex part, last part fills three bytes
        {u"3232235521", u"192.168.0.1"}, // one number
        {u"256.1.1.1", nullptr},
        {u"1.2.3.4.5", nullptr},
        {u"1..2.3", nullptr},
        {u"08.1.1.1", nullptr},
        {u"4294967296", nullptr},
        {u"2001:DB8:0:0:0:0:0:1", u"2001:db8::1"},
        {u"::1", u"::1"},
        {u"::", u"::"},
        {u"1:0:0:2:0:0:0:3", u"1:0:0:2::3"},
        {u"::ffff:192.168.0.1", u"::ffff:192.168.0.1"},
        {u"fe80::1%eth0", u"fe80::1%eth0"},
        {u"1:2:3:4:5:6:7::", u"1:2:3:4:5:6:7:0"},
        {u"1::2::3", nullptr},
        {u"1:2:3:4:5:6:7:8:9", nullptr},
        {u"12345::1", nullptr},
        {u":1::2", nullptr},
        {u"[::1]", nullptr},
        {u"fe80::1%", nullptr},
        {u"", nullptr},
        {u"example.com", nullptr},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const auto address = IpAddressRules::TryParse(text);
        if (!c.canonical) {
            EXPECT_FALSE(address) << text.toStdString();
            continue;
        }
        // Fatal, because the next line dereferences the result.
        ASSERT_TRUE(address) << text.toStdString();
        EXPECT_EQ(IpAddressRules::ToString(*address), QString::fromUtf16(c.canonical)) << text.toStdString();
    }
}

TEST(IpAddressRulesTest, StrictFormsRejectTheClassicShortcuts)
{
    EXPECT_TRUE(IpAddressRules::TryParseDottedQuad(u"192.168.0.1"));
    EXPECT_FALSE(IpAddressRules::TryParseDottedQuad(u"1.2.3"));
    EXPECT_FALSE(IpAddressRules::TryParseDottedQuad(u"010.0.0.1"));
    EXPECT_FALSE(IpAddressRules::TryParseIPv6(u"1.2.3.4"));
    EXPECT_TRUE(IpAddressRules::TryParseIPv6(u"::1"));
}

TEST(IpAddressRulesTest, AddressClasses)
{
    // Dereferences without a check, so use it only with text that parses.
    auto p = [](const char16_t* t) { return *IpAddressRules::TryParse(QString::fromUtf16(t)); };
    EXPECT_TRUE(IpAddressRules::IsIPv4MappedToIPv6(p(u"::ffff:10.0.0.1")));
    EXPECT_FALSE(IpAddressRules::IsIPv4MappedToIPv6(p(u"::10.0.0.1")));
    EXPECT_FALSE(IpAddressRules::IsIPv4MappedToIPv6(p(u"10.0.0.1")));
    EXPECT_EQ(IpAddressRules::ToString(IpAddressRules::MapToIPv4(p(u"::ffff:203.0.113.7"))), u"203.0.113.7");

    // Unique local addresses are fc00::/7: the first seven bits are fixed, so both fc and fd match
    // and fe does not.
    EXPECT_TRUE(IpAddressRules::IsIPv6UniqueLocal(p(u"fd00::1")));
    EXPECT_TRUE(IpAddressRules::IsIPv6UniqueLocal(p(u"fc12::1")));
    EXPECT_FALSE(IpAddressRules::IsIPv6UniqueLocal(p(u"fe00::1")));

    // Link-local is fe80::/10, which runs from fe80 to febf in the first group; fec0 is the first
    // value past it.
    EXPECT_TRUE(IpAddressRules::IsIPv6LinkLocal(p(u"fe80::1")));
    EXPECT_TRUE(IpAddressRules::IsIPv6LinkLocal(p(u"febf::1")));
    EXPECT_FALSE(IpAddressRules::IsIPv6LinkLocal(p(u"fec0::1")));

    EXPECT_TRUE(IpAddressRules::IsLoopback(p(u"127.0.0.1")));
    EXPECT_TRUE(IpAddressRules::IsLoopback(p(u"127.255.0.9")));
    EXPECT_TRUE(IpAddressRules::IsLoopback(p(u"::1")));
    EXPECT_TRUE(IpAddressRules::IsLoopback(p(u"::ffff:127.0.0.1")));
    EXPECT_FALSE(IpAddressRules::IsLoopback(p(u"::2")));
    EXPECT_FALSE(IpAddressRules::IsLoopback(p(u"128.0.0.1")));
}

TEST(IpAddressRulesTest, CheckHostNameTellsKindsApart)
{
    struct Case
    {
        const char16_t* text;
        HostNameType type;
    };
    // A name may hold an underscore inside a label but not at its start, and may end in one dot,
    // though an empty label in the middle fails. Brackets are accepted around IPv6 only.
    const Case cases[] = {
        {u"example.com", HostNameType::Dns},
        {u"example.com.", HostNameType::Dns},
        {u"my_host-1", HostNameType::Dns},
        {u"1.2.3", HostNameType::IPv4}, // the classic short forms count as addresses
        {u"010.0.0.1", HostNameType::IPv4},
        {u"3232235521", HostNameType::IPv4},
        {u"192.168.0.1", HostNameType::IPv4},
        {u"256.1.1.1", HostNameType::Dns}, // not an address: a name made of digits
        {u"пример.рф", HostNameType::Dns},
        {u"例子。测试", HostNameType::Dns},
        {u"2001:db8::1", HostNameType::IPv6},
        {u"[2001:db8::1]", HostNameType::IPv6},
        {u"", HostNameType::Unknown},
        {u"-lead.example", HostNameType::Unknown},
        {u"a..b", HostNameType::Unknown},
        {u"ex ample.com", HostNameType::Unknown},
        {u"_lead.example", HostNameType::Unknown},
        {u"a.b/c", HostNameType::Unknown},
        {u"[1.2.3.4]", HostNameType::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IpAddressRules::CheckHostName(QString::fromUtf16(c.text)), c.type) << QString::fromUtf16(c.text).toStdString();
    // A label may have at most 63 characters, so these two lines test both sides of that limit.
    EXPECT_EQ(IpAddressRules::CheckHostName(QString(64, QLatin1Char('a')) + QStringLiteral(".com")), HostNameType::Unknown);
    EXPECT_EQ(IpAddressRules::CheckHostName(QString(63, QLatin1Char('a')) + QStringLiteral(".com")), HostNameType::Dns);
}

} // namespace
