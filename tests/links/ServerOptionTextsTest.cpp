/*
 * Checks the helpers that read, normalise and edit option texts, above all the finalmask JSON. The
 * edits parse the text and change one setting: the Add calls write the result in the indented
 * storage form with CRLF line ends, and the Take calls hand back the setting together with what
 * remains, in the compact share form. Text that cannot be edited comes back exactly as it went in.
 * Expected texts include the order of members, so an edit has to leave the other members in their
 * places.
 */
#include "links/EchSettings.h"
#include "links/FinalmaskJson.h"
#include "links/XhttpSettings.h"

#include "util/JsonParser.h"
#include "util/JsonWriter.h"

#include <gtest/gtest.h>

namespace {

std::string S(const QString& text)
{
    return text.toStdString();
}

// Parses again and writes compactly, so a test can check the content apart from the layout. The
// fallback is itself no JSON and cannot be mistaken for a result.
QString Compact(const QString& json)
{
    const auto node = FinalmaskJson::Parse(json);
    return node ? JsonWriter::writeString(*node, JsonStyle::Compact) : QStringLiteral("<not json>");
}

TEST(ServerOptionTextsTest, ParseGivesNothingForBlankInvalidAndNull)
{
    EXPECT_FALSE(FinalmaskJson::Parse(std::nullopt));
    EXPECT_FALSE(FinalmaskJson::Parse(QStringLiteral(" \t ")));
    EXPECT_FALSE(FinalmaskJson::Parse(QStringLiteral("null")));
    EXPECT_FALSE(FinalmaskJson::Parse(QStringLiteral("{\"a\":1,}")));
    EXPECT_FALSE(FinalmaskJson::Parse(QStringLiteral("{/*c*/}")));
    // Nesting is limited to 64 levels: 65 open brackets fail and 64, on the next line, pass.
    EXPECT_FALSE(FinalmaskJson::Parse(QString(65, QLatin1Char('[')) + QString(65, QLatin1Char(']'))));
    ASSERT_TRUE(FinalmaskJson::Parse(QString(64, QLatin1Char('[')) + QString(64, QLatin1Char(']'))));
    EXPECT_TRUE(FinalmaskJson::Parse(QStringLiteral(" 5 "))->isNumber());
}

TEST(ServerOptionTextsTest, NormalizersRewriteJsonAndPassOtherTextThrough)
{
    struct Case
    {
        std::optional<QString> text;
        const char* storage;
        const char* share;
    };
    const Case cases[] = {
        {std::nullopt, "", ""},
        {QStringLiteral("  \r\n "), "", ""},
        {QStringLiteral(" {\"b\":1, \"a\":[true,null]} "), "{\r\n  \"b\": 1,\r\n  \"a\": [\r\n    true,\r\n    null\r\n  ]\r\n}",
         "{\"b\":1,\"a\":[true,null]}"},
        {QStringLiteral(" not json "), "not json", "not json"},
        {QStringLiteral("null"), "null", "null"},
        {QStringLiteral("[1,2]"), "[\r\n  1,\r\n  2\r\n]", "[1,2]"},
        {QStringLiteral("{\"n\":\"é+<'&>`\\\"\\\\\\u0001\\n\"}"), "{\r\n  \"n\": \"é+<'&>`\\\"\\\\\\u0001\\n\"\r\n}",
         "{\"n\":\"\\u00E9\\u002B\\u003C\\u0027\\u0026\\u003E\\u0060\\u0022\\\\\\u0001\\n\"}"},
        {QStringLiteral("{\"e\":\"😀\"}"), "{\r\n  \"e\": \"\\uD83D\\uDE00\"\r\n}", "{\"e\":\"\\uD83D\\uDE00\"}"},
        {QStringLiteral("{\"x\":1.50}"), "{\r\n  \"x\": 1.50\r\n}", "{\"x\":1.50}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(FinalmaskJson::NormalizeForStorage(c.text)), c.storage);
        EXPECT_EQ(S(FinalmaskJson::NormalizeForShare(c.text)), c.share);
    }
}

TEST(ServerOptionTextsTest, TryOpenRoot)
{
    JsonObject root;
    // Missing or blank text opens as an empty object, so a setting can be added where there was
    // none. A root that is not an object fails, since it has no members to add to.
    EXPECT_TRUE(FinalmaskJson::TryOpenRoot(std::nullopt, root));
    EXPECT_TRUE(root.isEmpty());
    EXPECT_TRUE(FinalmaskJson::TryOpenRoot(QStringLiteral(" "), root));
    EXPECT_TRUE(FinalmaskJson::TryOpenRoot(QStringLiteral("{\"a\":1}"), root));
    EXPECT_EQ(root.keys(), QStringList{QStringLiteral("a")});
    EXPECT_FALSE(FinalmaskJson::TryOpenRoot(QStringLiteral("[]"), root));
    EXPECT_FALSE(FinalmaskJson::TryOpenRoot(QStringLiteral("null"), root));
    EXPECT_FALSE(FinalmaskJson::TryOpenRoot(QStringLiteral("x"), root));
}

TEST(ServerOptionTextsTest, AddSalamanderMask)
{
    struct Case
    {
        QString text;
        const char* compactResult; // compact form of the storage-form result; "=" for unchanged text
    };
    // The mask goes in front of the other udp entries. A udp that is not an array is replaced at
    // its place, ahead of z. An existing salamander mask wins whatever its letter case, so old is
    // kept and pw is not used.
    const Case cases[] = {
        {QString(), R"({"udp":[{"type":"salamander","settings":{"password":"pw"}}]})"},
        {QStringLiteral(R"({"a":1,"udp":[{"type":"udphop"}]})"),
         R"({"a":1,"udp":[{"type":"salamander","settings":{"password":"pw"}},{"type":"udphop"}]})"},
        {QStringLiteral(R"({"udp":{"x":1},"z":0})"), R"({"udp":[{"type":"salamander","settings":{"password":"pw"}}],"z":0})"},
        {QStringLiteral(R"({"udp":[{"type":"SalaMander","settings":{"password":"old"}}]})"),
         R"({"udp":[{"type":"SalaMander","settings":{"password":"old"}}]})"},
        {QStringLiteral("not json"), "="},
        {QStringLiteral("[1]"), "="},
    };
    for (const Case& c : cases) {
        const QString result = FinalmaskJson::AddHysteria2SalamanderMask(c.text, QStringLiteral("pw"));
        if (QLatin1String(c.compactResult) == QLatin1String("=")) {
            // Compared without any normalising: not even the layout may change.
            EXPECT_EQ(result, c.text);
            continue;
        }
        EXPECT_TRUE(result.contains(QLatin1String("\r\n"))) << S(result); // storage form
        EXPECT_EQ(S(Compact(result)), c.compactResult);
    }
}

// Without an option text the mask is written without a document; the bytes must
// be those of the document written in the storage form, whatever the password holds.
TEST(ServerOptionTextsTest, SalamanderMaskOnBlankTextIsTheStoredDocument)
{
    // Built from the inside out, because each part is moved into its parent and must not be used
    // afterwards.
    auto documentText = [](const std::optional<QString>& password) {
        JsonObject settings;
        settings.set(QStringLiteral("password"), JsonValue(password));
        JsonObject mask;
        mask.set(QStringLiteral("type"), QStringLiteral("salamander"));
        mask.set(QStringLiteral("settings"), std::move(settings));
        JsonArray udp;
        udp.append(std::move(mask));
        JsonObject root;
        root.set(QStringLiteral("udp"), std::move(udp));
        return JsonWriter::writeString(root, JsonStyle::Storage);
    };
    // Covers the ways a string can be written: plain ASCII, null and empty, quotes and backslash,
    // control characters, other scripts, a surrogate pair and a lone surrogate, and one long text.
    const std::optional<QString> passwords[] = {
        QStringLiteral("pw"),
        QStringLiteral(" ~!#$%()*,-.:;?@[]^_{|}"),
        QString(),
        QStringLiteral(""),
        std::nullopt,
        QStringLiteral(R"(q"b\s/<tag>&'=)"),
        QStringLiteral("tab\tcr\rnl\n\x01\x1f\x7f"),
        QStringLiteral("mot de passe é 密码"),
        QString::fromUtf16(u"\U0001F600 and \xD800 lone"),
        QString(300, QLatin1Char('x')),
    };
    const std::optional<QString> blanks[] = {std::nullopt, QString(), QStringLiteral(" \t\r\n ")};
    for (const auto& password : passwords) {
        const QString expected = documentText(password);
        for (const auto& blank : blanks)
            EXPECT_EQ(S(FinalmaskJson::AddHysteria2SalamanderMask(blank, password)), S(expected)) << S(password.value_or("<null>"));
        // The document path, taken for an empty object, agrees as well.
        EXPECT_EQ(S(FinalmaskJson::AddHysteria2SalamanderMask(QStringLiteral("{}"), password)), S(expected));
    }
    // The checks above compare code with code; this one ties the form to literal bytes, so a
    // change in the writer itself shows up as well.
    EXPECT_EQ(S(FinalmaskJson::AddHysteria2SalamanderMask(QString(), QStringLiteral("pw"))),
              "{\r\n  \"udp\": [\r\n    {\r\n      \"type\": \"salamander\",\r\n      \"settings\": {\r\n        \"password\": \"pw\"\r\n"
              "      }\r\n    }\r\n  ]\r\n}");
}

TEST(ServerOptionTextsTest, AddUdpHop)
{
    // A blank interval turns into 30, written as a string, and the ports are trimmed.
    EXPECT_EQ(S(Compact(FinalmaskJson::AddHysteria2UdpHop(QString(), QStringLiteral(" 1000-2000 "), QStringLiteral(" ")))),
              R"({"quicParams":{"udpHop":{"ports":"1000-2000","interval":"30"}}})");
    EXPECT_EQ(S(Compact(FinalmaskJson::AddHysteria2UdpHop(QStringLiteral(R"({"quicParams":null,"k":1})"), QStringLiteral("5"),
                                                          QStringLiteral(" 10 ")))),
              R"({"quicParams":{"udpHop":{"ports":"5","interval":"10"}},"k":1})");
    // A hop that is already there wins over the new ports 2.
    const QString existing = QStringLiteral(R"({"quicParams":{"udpHop":{"ports":"1","interval":"5"}}})");
    const QString kept = FinalmaskJson::AddHysteria2UdpHop(existing, QStringLiteral("2"), QString());
    EXPECT_EQ(kept, FinalmaskJson::NormalizeForStorage(existing)); // only the layout changes
    // A quicParams that holds a string cannot take a hop, so the text is returned untouched. With
    // null, as above, it is replaced.
    const QString stringQuic = QStringLiteral(R"({"quicParams":"x"})");
    EXPECT_EQ(FinalmaskJson::AddHysteria2UdpHop(stringQuic, QStringLiteral("2"), QString()), stringQuic);
    // Without ports there is nothing to add, and the text is not even rewritten in the storage
    // form.
    EXPECT_EQ(FinalmaskJson::AddHysteria2UdpHop(QStringLiteral("{}"), QStringLiteral("  "), QString()), u"{}");
    EXPECT_EQ(FinalmaskJson::AddHysteria2UdpHop(QStringLiteral("oops"), QStringLiteral("1"), QString()), u"oops");
}

TEST(ServerOptionTextsTest, TakeSalamander)
{
    auto only = FinalmaskJson::TakeHysteria2Salamander(QStringLiteral(R"({"udp":[{"type":"salamander","settings":{"password":"pw"}}]})"));
    EXPECT_TRUE(only.Found);
    EXPECT_EQ(only.Password, QStringLiteral("pw"));
    // Taking the last entry empties udp and then the root, and an empty root is given back as
    // empty text, not as {}.
    EXPECT_EQ(only.Remaining, QString());

    auto mixed = FinalmaskJson::TakeHysteria2Salamander(QStringLiteral(
        R"({"udp":[{"type":"udphop","settings":{"remotePorts":"1"}},{"type":"SALAMANDER","settings":{"password":7}}],"k":"é"})"));
    EXPECT_TRUE(mixed.Found);
    EXPECT_EQ(mixed.Password, QStringLiteral("7"));
    EXPECT_EQ(S(mixed.Remaining), R"({"udp":[{"type":"udphop","settings":{"remotePorts":"1"}}],"k":"\u00E9"})");

    // Found with an empty password is different from not found, where Password holds no value.
    auto noPassword = FinalmaskJson::TakeHysteria2Salamander(QStringLiteral(R"({"udp":[{"type":"salamander"}]})"));
    EXPECT_TRUE(noPassword.Found);
    EXPECT_EQ(noPassword.Password, QString());

    for (const QString& text :
         {QStringLiteral(R"({"udp":{}})"), QStringLiteral(R"({"udp":[{"type":"udphop"}]})"), QStringLiteral("junk"), QString()}) {
        const auto none = FinalmaskJson::TakeHysteria2Salamander(text);
        EXPECT_FALSE(none.Found) << S(text);
        EXPECT_FALSE(none.Password);
        EXPECT_EQ(none.Remaining, text);
    }
}

TEST(ServerOptionTextsTest, TakeUdpHop)
{
    auto plain = FinalmaskJson::TakeHysteria2UdpHop(QStringLiteral(R"({"quicParams":{"udpHop":{"ports":"1-2","interval":"30"}}})"));
    EXPECT_EQ(plain.Ports, QStringLiteral("1-2"));
    EXPECT_EQ(plain.Remaining, QString());

    // An interval given as the number 30 counts like the string, so the hop is removed; x keeps
    // quicParams alive.
    auto numeric
        = FinalmaskJson::TakeHysteria2UdpHop(QStringLiteral(R"({"a":1,"quicParams":{"x":true,"udpHop":{"interval":30,"ports":443}}})"));
    EXPECT_EQ(numeric.Ports, QStringLiteral("443"));
    EXPECT_EQ(S(numeric.Remaining), R"({"a":1,"quicParams":{"x":true}})");

    // The ports are reported, but the text stays whole: an interval of 10 or the extra member x
    // would be lost if the hop were removed.
    for (const QString& text : {QStringLiteral(R"({"quicParams":{"udpHop":{"ports":"1-2","interval":"10"}}})"),
                                QStringLiteral(R"({"quicParams":{"udpHop":{"ports":"1-2","interval":"30","x":1}}})")}) {
        const auto kept = FinalmaskJson::TakeHysteria2UdpHop(text);
        EXPECT_EQ(kept.Ports, QStringLiteral("1-2"));
        EXPECT_EQ(kept.Remaining, text);
    }
    // Ports must be non-empty text or a whole number; 1.5 and the empty string give no ports and
    // leave the text alone.
    for (const QString& text :
         {QStringLiteral(R"({"quicParams":{"udpHop":{"ports":""}}})"), QStringLiteral(R"({"quicParams":{"udpHop":{"ports":1.5}}})"),
          QStringLiteral(R"({"quicParams":{"udpHop":"x"}})"), QStringLiteral("no")}) {
        const auto none = FinalmaskJson::TakeHysteria2UdpHop(text);
        EXPECT_FALSE(none.Ports) << S(text);
        EXPECT_EQ(none.Remaining, text);
    }
}

TEST(ServerOptionTextsTest, TranslateLegacyUdpHop)
{
    struct Case
    {
        const char* input;
        const char* output;
    };
    // The hop becomes an entry at the end of udp, with ports renamed to remotePorts and the
    // interval copied with its type, or left out if null. An existing udphop entry wins and the
    // legacy one is dropped, as is a hop without ports. When udp is an object or the hop a string,
    // nothing changes. An emptied quicParams is removed.
    const Case cases[] = {
        {R"({"quicParams":{"udpHop":{"ports":"20000-30000","interval":"30"}}})",
         R"({"udp":[{"type":"udphop","settings":{"mode":"intervalLocal,intervalRemote","remotePorts":"20000-30000","interval":"30"}}]})"},
        {R"({"quicParams":{"udpHop":{"ports":"1","interval":5},"k":1},"udp":null})",
         R"({"quicParams":{"k":1},"udp":[{"type":"udphop","settings":{"mode":"intervalLocal,intervalRemote","remotePorts":"1","interval":5}}]})"},
        {R"({"udp":[{"type":"salamander"}],"quicParams":{"udpHop":{"ports":"1","interval":null}}})",
         R"({"udp":[{"type":"salamander"},{"type":"udphop","settings":{"mode":"intervalLocal,intervalRemote","remotePorts":"1"}}]})"},
        {R"({"udp":[{"type":"UDPHOP","settings":{}}],"quicParams":{"udpHop":{"ports":"1"}}})",
         R"({"udp":[{"type":"UDPHOP","settings":{}}]})"},
        {R"({"quicParams":{"udpHop":{"interval":"30"}}})", R"({})"},
        {R"({"udp":{},"quicParams":{"udpHop":{"ports":"1"}}})", R"({"udp":{},"quicParams":{"udpHop":{"ports":"1"}}})"},
        {R"({"quicParams":{"udpHop":"1"}})", R"({"quicParams":{"udpHop":"1"}})"},
    };
    for (const Case& c : cases) {
        JsonObject root = JsonParser::parse(QByteArrayView(c.input)).value->toObject();
        FinalmaskJson::TranslateLegacyUdpHop(root);
        EXPECT_EQ(JsonWriter::write(root, JsonStyle::Compact).toStdString(), c.output) << c.input;
    }
}

TEST(ServerOptionTextsTest, AsText)
{
    const JsonValue s(QStringLiteral("x"));
    const JsonValue big = JsonValue::fromNumberText("-9223372036854775808");
    // One above the largest signed 64-bit integer, so it has no text form; the smallest one,
    // above, is accepted.
    const JsonValue tooBig = JsonValue::fromNumberText("9223372036854775808");
    // Whole in value but written with a fraction, which is enough to be rejected.
    const JsonValue fraction = JsonValue::fromNumberText("30.0");
    EXPECT_EQ(FinalmaskJson::AsText(&s), QStringLiteral("x"));
    EXPECT_EQ(FinalmaskJson::AsText(&big), QStringLiteral("-9223372036854775808"));
    EXPECT_FALSE(FinalmaskJson::AsText(&tooBig));
    EXPECT_FALSE(FinalmaskJson::AsText(&fraction));
    const JsonValue t(true);
    EXPECT_FALSE(FinalmaskJson::AsText(&t));
    EXPECT_FALSE(FinalmaskJson::AsText(nullptr));
}

TEST(ServerOptionTextsTest, ModeNormalizers)
{
    EXPECT_EQ(XhttpSettings::NormalizeMode(QStringLiteral("  Stream-One ")), u"stream-one");
    EXPECT_EQ(XhttpSettings::NormalizeMode(QStringLiteral("AUTO")), u"auto");
    // Unknown modes turn into empty text instead of passing through.
    EXPECT_EQ(XhttpSettings::NormalizeMode(QStringLiteral("fast")), QString());
    EXPECT_EQ(XhttpSettings::NormalizeMode(std::nullopt), QString());
    EXPECT_EQ(
        XhttpSettings::Modes(),
        (QStringList{QStringLiteral("auto"), QStringLiteral("packet-up"), QStringLiteral("stream-up"), QStringLiteral("stream-one")}));
    EXPECT_EQ(EchSettings::NormalizeForceQuery(QStringLiteral("FULL")), u"full");
    EXPECT_EQ(EchSettings::NormalizeForceQuery(QStringLiteral(" half\t")), u"half");
    // Not one of the accepted values, so it is treated like missing input.
    EXPECT_EQ(EchSettings::NormalizeForceQuery(QStringLiteral("none")), QString());
    EXPECT_EQ(EchSettings::NormalizeForceQuery(std::nullopt), QString());
}

} // namespace
