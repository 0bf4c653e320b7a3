/*
 * Checks how a routing rule keeps its match values in three nullable lists, and how free text is
 * split into such values. JSON goes in through ReadRule, and some tests write the rule back out
 * and compare the exact text with its CRLF line ends. Other tests build a rule directly, where
 * Type decides which list SetMatch and SetMatchValues fill and MatchValues reads. Many checks tell
 * a null list from a present but empty one, since the two are written and compared differently.
 */
#include "models/CustomRoutingRule.h"
#include "models/AppJsonSerializerContext.h"
#include "models/CustomRuleValueParser.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

CustomRoutingRule ReadRule(const char* json)
{
    // A failed read is recorded without ending the test, which goes on with a default rule, so
    // later checks may fail as a consequence.
    const JsonReadResult<CustomRoutingRule> r = AppJsonSerializerContext::Read<CustomRoutingRule>(QByteArrayView(json));
    EXPECT_TRUE(r.Ok()) << r.Error.toStdString();
    return r.Value.value_or(CustomRoutingRule());
}

// A rule's value list from plain texts.
std::optional<CustomRoutingRule::ValueList> Values(std::initializer_list<const char*> texts)
{
    // The result is always present, even for no texts, so it never equals a null list.
    CustomRoutingRule::ValueList list;
    for (const char* t : texts)
        list.append(QString::fromUtf8(t));
    return list;
}

// Raw string literals break lines with a bare LF while the serializer writes CRLF. The text must
// not hold CRLF already, or its CR would be doubled.
QByteArray CrlfLines(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

} // namespace

TEST(CustomRoutingRule, LegacyMatchGoesIntoTheListOfTheTypeReadBeforeIt)
{
    // Keys are applied in the order they appear, so "ip" is already the type when "Match" is split
    // at its line break.
    const CustomRoutingRule rule = ReadRule("{\"Type\": \"ip\", \"Match\": \"10.0.0.0/8\\r\\n192.168.0.1\"}");
    EXPECT_EQ(rule.Ip, Values({"10.0.0.0/8", "192.168.0.1"}));
    EXPECT_FALSE(rule.Domain.has_value());
    EXPECT_FALSE(rule.Process.has_value());
    // Neither key is in the JSON, so these are the defaults of a new rule.
    EXPECT_EQ(rule.OutboundTag, QStringLiteral("proxy"));
    EXPECT_TRUE(rule.IsEnabled);
    // The old "Match" key is not written back: its values come out under "ip", and the two null
    // lists are left out.
    EXPECT_EQ(AppJsonSerializerContext::Write(rule), CrlfLines(R"({
  "Type": "ip",
  "ip": [
    "10.0.0.0/8",
    "192.168.0.1"
  ],
  "OutboundTag": "proxy",
  "IsEnabled": true
})"));
}

TEST(CustomRoutingRule, LegacyMatchBeforeTypeLandsInDomain)
{
    // The type is still unset when "Match" arrives, so the values go to Domain. Type then becomes
    // "ip", and MatchValues looks in the Ip list, which is null and reads as empty.
    const CustomRoutingRule rule = ReadRule("{\"Match\": \"10.0.0.0/8\\n192.168.0.1\", \"Type\": \"ip\"}");
    EXPECT_EQ(rule.Domain, Values({"10.0.0.0/8", "192.168.0.1"}));
    EXPECT_TRUE(rule.MatchValues().isEmpty());
    // A later list key replaces what "Match" put there.
    const CustomRoutingRule replaced = ReadRule(R"({"Match": "a.com", "domain": ["b.com"]})");
    EXPECT_EQ(replaced.Domain, Values({"b.com"}));
}

TEST(CustomRoutingRule, BlankMatchIsIgnoredOnReadingButClearsWhenSet)
{
    // A blank "Match" must not wipe lists that were read before it.
    CustomRoutingRule rule = ReadRule(R"({"domain": ["a.com"], "ip": ["1.1.1.1"], "Match": " \r\n "})");
    EXPECT_EQ(rule.Domain, Values({"a.com"}));
    EXPECT_EQ(rule.Ip, Values({"1.1.1.1"}));
    // With no type set, the blank text leaves Domain present but empty and turns the other lists
    // null. Passing null afterwards keeps Domain present too.
    rule.SetMatch(QStringLiteral(" \r\n "));
    ASSERT_TRUE(rule.Domain.has_value());
    EXPECT_TRUE(rule.Domain->isEmpty());
    EXPECT_FALSE(rule.Ip.has_value());
    EXPECT_FALSE(rule.Process.has_value());
    rule.SetMatch(std::nullopt);
    EXPECT_TRUE(rule.Domain.has_value());
}

TEST(CustomRoutingRule, TypeChoosesTheListAndTheVisibility)
{
    struct Case
    {
        NullableString type;
        // A pointer to member lets a row name the list that must receive the values.
        const std::optional<CustomRoutingRule::ValueList> CustomRoutingRule::*list;
        Visibility domain, ip, process;
    };
    constexpr auto V = Visibility::Visible;
    constexpr auto C = Visibility::Collapsed;
    // Type names are case-sensitive: "IP" is as unknown as "geosite" or null. Those three store in
    // Domain, yet show none of the lists.
    const Case cases[] = {
        {QStringLiteral("domain"), &CustomRoutingRule::Domain, V, C, C},   {QStringLiteral("ip"), &CustomRoutingRule::Ip, C, V, C},
        {QStringLiteral("process"), &CustomRoutingRule::Process, C, C, V}, {QStringLiteral("IP"), &CustomRoutingRule::Domain, C, C, C},
        {QStringLiteral("geosite"), &CustomRoutingRule::Domain, C, C, C},  {std::nullopt, &CustomRoutingRule::Domain, C, C, C},
    };
    for (const Case& c : cases) {
        CustomRoutingRule rule;
        // The old value proves that setting replaces: for "ip", Domain must end up null and not
        // keep "old".
        rule.Domain = Values({"old"});
        rule.Type = c.type;
        rule.SetMatchValues({QStringLiteral("x"), QStringLiteral("y")});
        EXPECT_EQ(rule.*c.list, Values({"x", "y"}));
        // The flags add up as 0 or 1, so a sum of 1 means the other two lists were cleared.
        int nonNull = rule.Domain.has_value() + rule.Ip.has_value() + rule.Process.has_value();
        EXPECT_EQ(nonNull, 1);
        EXPECT_EQ(rule.MatchValues(), (QStringList{"x", "y"}));
        EXPECT_EQ(rule.DomainVisibility(), c.domain);
        EXPECT_EQ(rule.IpVisibility(), c.ip);
        EXPECT_EQ(rule.ProcessVisibility(), c.process);
    }
}

TEST(CustomRoutingRule, SummaryAndDetails)
{
    CustomRoutingRule rule;
    // A null and an empty QString compare equal, so this accepts either.
    EXPECT_EQ(rule.MatchSummary(), QString());
    EXPECT_EQ(rule.MatchDetails(), QString());
    rule.SetMatchValues({QStringLiteral("a.com")});
    EXPECT_EQ(rule.MatchSummary(), QStringLiteral("a.com"));
    rule.SetMatchValues({QStringLiteral("a.com"), QStringLiteral("b.com")});
    EXPECT_EQ(rule.MatchSummary(), QStringLiteral("a.com \u00B7 b.com"));
    EXPECT_EQ(rule.MatchDetails(), QStringLiteral("a.com\r\nb.com"));
    EXPECT_EQ(rule.Match(), rule.MatchDetails());
}

TEST(CustomRoutingRule, MatchValuesOfANullListIsADetachedEmptyList)
{
    CustomRoutingRule rule;
    QStringList values = rule.MatchValues();
    values.append(QStringLiteral("a.com"));
    // Reading and then changing the returned list must not create the rule's own list.
    EXPECT_FALSE(rule.Domain.has_value());
    EXPECT_TRUE(rule.MatchValues().isEmpty());
}

TEST(CustomRoutingRule, CloneCopiesListsAndKeepsNulls)
{
    CustomRoutingRule rule;
    rule.Type = QStringLiteral("process");
    rule.OutboundTag = QStringLiteral("direct");
    rule.IsEnabled = false;
    // Assigning the fields directly gives a rule with two lists, which SetMatchValues would not
    // leave behind.
    rule.Domain = Values({"a.com"});
    rule.Process = Values({"app.exe"});
    CustomRoutingRule copy = rule.Clone();
    EXPECT_EQ(copy, rule);
    EXPECT_FALSE(copy.Ip.has_value());
    // Appending to the copy must leave the original at one value.
    copy.Process->append(QStringLiteral("other.exe"));
    EXPECT_EQ(rule.Process, Values({"app.exe"}));
}

TEST(CustomRoutingRule, NullElementsOfTheValueListsStayNull)
{
    const char* json = R"({"Type": "process", "domain": ["a.com", null], "process": [null, "app", ""]})";
    const CustomRoutingRule rule = ReadRule(json);
    ASSERT_TRUE(rule.Process.has_value());
    // A null element differs from an empty text here, and both survive writing. MatchValues
    // returns plain texts, so there both turn into empty ones.
    EXPECT_EQ(rule.Process->at(0), std::nullopt);
    EXPECT_EQ(rule.Process->at(2), QString());
    EXPECT_EQ(rule.MatchValues(), (QStringList{QString(), QStringLiteral("app"), QString()}));
    EXPECT_EQ(AppJsonSerializerContext::Write(rule), CrlfLines(R"({
  "Type": "process",
  "domain": [
    "a.com",
    null
  ],
  "process": [
    null,
    "app",
    ""
  ],
  "OutboundTag": "proxy",
  "IsEnabled": true
})"));
}

TEST(CustomRuleValueParser, Table)
{
    // CR, LF and CRLF all split, parts are trimmed, and blanks and repeats are dropped with the
    // first spelling kept. So "a\rb\nc\r\nA" gives a, b, c, as the last A repeats a. Trimming also
    // takes the no-break and ideographic spaces, but the space inside "x y" stays.
    const std::pair<NullableString, QStringList> cases[] = {
        {QStringLiteral("example.com\r\n\r\n  EXAMPLE.com  \r\nfoo.org"), {"example.com", "foo.org"}},
        {QStringLiteral("\r\n \n\r\t\r\n"), {}},
        {QString(), {}},
        {std::nullopt, {}},
        {QStringLiteral("a\rb\nc\r\nA"), {"a", "b", "c"}},
        {QStringLiteral("\u00A0x y\u3000"), {"x y"}},
        {QStringLiteral("\u00C9.com\n\u00E9.com"), {"\u00C9.com", "\u00E9.com"}}, // only ASCII folds
    };
    for (const auto& [text, values] : cases)
        EXPECT_EQ(CustomRuleValueParser::Parse(text), values) << text.value_or("(null)").toStdString();
}
