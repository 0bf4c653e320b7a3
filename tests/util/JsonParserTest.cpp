/*
 * Checks the parser that turns JSON text into a document tree, in both its UTF-8 and its UTF-16
 * entry points. Many tests write the parsed value back in compact style and compare bytes, which
 * shows key order, number text and values in one step, but also makes them depend on the writer.
 * The rest look at the result object: either a value, or an error text that names the cause.
 * Larger inputs are built in loops to reach the depth limit, key sharing and big memory blocks.
 */
#include "util/JsonParser.h"
#include "util/JsonWriter.h"

#include <gtest/gtest.h>

namespace {

// Records a failure without ending the test: a text that does not parse yields a default
// JsonValue, so the caller's later checks still run and may fail in turn.
JsonValue parseOk(QByteArrayView text, const JsonParseOptions& options = {})
{
    const JsonParseResult r = JsonParser::parse(text, options);
    EXPECT_TRUE(r.ok()) << text.toByteArray().constData() << ": " << r.error.toStdString();
    return r.value.value_or(JsonValue());
}

// Builds containers with nothing inside: nested(2, '[', ']') is "[[]]", which has depth 2.
QByteArray nested(int depth, char open, char close)
{
    return QByteArray(depth, open) + QByteArray(depth, close);
}

} // namespace

TEST(JsonParserTest, KeepsKeyOrderAndNumberText)
{
    // These numbers would change if they went through a double or an integer: 1.0 could lose its
    // fraction, -0 its sign. The value of "big" lies above the largest signed 64-bit integer,
    // 9223372036854775807, and "neg" is one below the smallest, so both survive only as text.
    const QByteArray text = R"({"z":1.0,"a":1e5,"m":-0,"big":12345678901234567890,"neg":-9223372036854775809,)"
                            R"("frac":0.10,"exp":-1E-7,"nested":{"y":[true,false,null],"b":"s"}})";
    const JsonValue v = parseOk(text);
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(v.toObject().keys(), (QStringList{"z", "a", "m", "big", "neg", "frac", "exp", "nested"}));
    // Compact writing of an already compact text reproduces it byte for byte.
    EXPECT_EQ(JsonWriter::write(v, JsonStyle::Compact), text);
    EXPECT_EQ(v.toObject().value(u"big").numberText(), QByteArray("12345678901234567890"));
    EXPECT_FALSE(v.toObject().value(u"big").toInt64().has_value());
}

TEST(JsonParserTest, RepeatedKeysLaterValueWinsAtTheFirstPosition)
{
    // The second "a" replaces the value 1 but keeps the place before "b".
    const JsonValue v = parseOk(R"({"a":1,"b":2,"a":{"x":3}})");
    EXPECT_EQ(JsonWriter::write(v, JsonStyle::Compact), QByteArray(R"({"a":{"x":3},"b":2})"));
}

TEST(JsonParserTest, RepeatedKeysFailWhenRejected)
{
    JsonParseOptions options;
    options.rejectDuplicateKeys = true;
    // The "a" inside "b" belongs to another object, so the error must come from the third "a", at
    // the outer level.
    const JsonParseResult r = JsonParser::parse(QByteArrayView(R"({"a":1,"b":{"a":2},"a":3})"), options);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains(QLatin1String("duplicate key \"a\""))) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QLatin1String("byte"))) << r.error.toStdString();
    // The same key in different objects is not a repetition; keys differing in case are distinct.
    EXPECT_TRUE(JsonParser::parse(QByteArrayView(R"({"a":{"a":1},"b":[{"a":1},{"a":2}],"A":0})"), options).ok());
}

TEST(JsonParserTest, NestingUpToTheLimitIsAccepted)
{
    // 64 is the limit when the options leave maxDepth alone; the 65 levels further down are the
    // first to fail.
    EXPECT_TRUE(JsonParser::parse(QByteArrayView(nested(64, '[', ']'))).ok());
    QByteArray objects;
    for (int i = 0; i < 64; ++i)
        objects += "{\"k\":";
    objects += "1" + QByteArray(64, '}');
    EXPECT_TRUE(JsonParser::parse(QByteArrayView(objects)).ok());

    const JsonParseResult deep = JsonParser::parse(QByteArrayView(nested(65, '[', ']')));
    EXPECT_FALSE(deep.ok());
    EXPECT_TRUE(deep.error.contains(QLatin1String("64"))) << deep.error.toStdString();

    // A hostile depth stops at the limit instead of exhausting the stack.
    EXPECT_FALSE(JsonParser::parse(QByteArrayView(nested(1000000, '[', ']'))).ok());

    // Only containers count towards the depth: the 1 inside two arrays is still within a limit of
    // 2.
    JsonParseOptions shallow;
    shallow.maxDepth = 2;
    EXPECT_TRUE(JsonParser::parse(QByteArrayView("[[1]]"), shallow).ok());
    EXPECT_FALSE(JsonParser::parse(QByteArrayView("[[[1]]]"), shallow).ok());
}

TEST(JsonParserTest, RejectsWhatStrictJsonForbids)
{
    // Each entry breaks one rule, among them comments, trailing commas, leading zeros, a raw tab
    // inside a string, a second top-level value and half of a surrogate pair.
    const char* bad[] = {
        "",
        "   ",
        "{\"a\":1,}",
        "[1,2,]",
        "{\"a\":1 // note\n}",
        "/* c */ {}",
        "[NaN]",
        "[Infinity]",
        "[-Infinity]",
        "{'a':1}",
        "{a:1}",
        "[01]",
        "[1.]",
        "[.5]",
        "[+1]",
        "\"tab\there\"",
        "{} {}",
        "[1] x",
        "{\"a\" 1}",
        "\"\\x41\"",
        "\"\\ud800\"",
        "[\"unterminated]",
    };
    for (const char* text : bad) {
        const JsonParseResult r = JsonParser::parse(QByteArrayView(text));
        EXPECT_FALSE(r.ok()) << text;
        EXPECT_FALSE(r.error.isEmpty()) << text;
    }
}

TEST(JsonParserTest, InvalidUtf8Fails)
{
    const QByteArray bad[] = {
        QByteArray("\"\xFF\""),
        QByteArray("\"\xC3\""),             // truncated sequence
        QByteArray("\"\xC0\xAF\""),         // overlong
        QByteArray("\"\xED\xA0\x80\""),     // encoded surrogate
        QByteArray("\"\xF4\x90\x80\x80\""), // beyond U+10FFFF
        QByteArray("{\"k\xFE\":1}"),
    };
    for (const QByteArray& text : bad)
        EXPECT_FALSE(JsonParser::parse(QByteArrayView(text)).ok()) << text.toHex().constData();
    // The valid counterpart: a two-byte sequence, and a four-byte one that becomes a surrogate
    // pair in the QString.
    const JsonValue ok = parseOk(QByteArray("\"Caf\xC3\xA9 \xF0\x9F\x98\x80\""));
    EXPECT_EQ(ok.toString(), QStringLiteral("Café 😀"));
}

TEST(JsonParserTest, DecodesEscapes)
{
    const JsonValue v = parseOk(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u4E2D", "\ud83d\ude00", "\u0000"])");
    const JsonArray& a = v.toArray();
    ASSERT_EQ(a.size(), 4);
    EXPECT_EQ(a[0].toString(), QStringLiteral("\"\\/\b\f\n\r\t"));
    EXPECT_EQ(a[1].toString(), QStringLiteral("é中"));
    EXPECT_EQ(a[2].toString(), QStringLiteral("😀"));
    EXPECT_EQ(a[3].toString(), QString(QChar(0)));
}

TEST(JsonParserTest, ScalarsAtTopLevel)
{
    EXPECT_TRUE(parseOk("null").isNull());
    EXPECT_TRUE(parseOk(" true ").toBool());
    EXPECT_EQ(parseOk("\"s\"").toString(), QStringLiteral("s"));
    EXPECT_EQ(parseOk("-0.0").numberText(), QByteArray("-0.0"));
}

TEST(JsonParserTest, ErrorsNameTheBytePosition)
{
    // Positions count from zero: the opening bracket is byte 6, the 2 is byte 10, the first comma
    // after it byte 11, and the second comma, where a value was due, byte 12.
    const JsonParseResult r = JsonParser::parse(QByteArrayView("{\"a\": [1, 2,, 3]}"));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains(QLatin1String("byte 12"))) << r.error.toStdString();
}

TEST(JsonParserTest, TextEntryPointMatchesUtf8)
{
    const QString text = QStringLiteral("{\"name\":\"Café 😀\",\"n\":1.50}");
    const JsonParseResult r = JsonParser::parse(QStringView(text));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(*r.value, *JsonParser::parse(QByteArrayView(text.toUtf8())).value);
    EXPECT_EQ(r.value->toObject().value(u"name").toString(), QStringLiteral("Café 😀"));

    QString lone = QStringLiteral("[\"x\"]");
    // Replaces the x with a high surrogate that has no partner. Such text has no UTF-8 form, so
    // the UTF-16 entry point must refuse it too.
    lone[2] = QChar(0xD800);
    EXPECT_FALSE(JsonParser::parse(QStringView(lone)).ok());
    EXPECT_FALSE(JsonParser::parse(QStringView(u"[1,]")).ok());
}

// Plain runs are scanned several bytes at a time: a special character must be
// found at every offset within and across those blocks.
TEST(JsonParserTest, SpecialCharactersAtEveryOffsetOfALongString)
{
    for (int offset = 0; offset < 24; ++offset) {
        const QByteArray before(offset, 'a');
        const QByteArray after(17, 'b');
        const JsonValue escaped = parseOk("\"" + before + "\\\"" + after + "\"");
        EXPECT_EQ(escaped.toString(), QString::fromLatin1(before + "\"" + after)) << offset;
        const JsonValue accented = parseOk("\"" + before + "\xC3\xA9" + after + "\"");
        EXPECT_EQ(accented.toString(), QString::fromLatin1(before) + QChar(0xE9) + QString::fromLatin1(after)) << offset;
        // The same length is used for a key, so the closing quote also falls at every offset; at
        // offset 0 the key is empty and must still be found.
        const JsonValue ended = parseOk("{\"" + before + "\":\"" + after + "\"}");
        EXPECT_EQ(ended.toObject().value(QString::fromLatin1(before)).toString(), QString::fromLatin1(after)) << offset;
        EXPECT_FALSE(JsonParser::parse(QByteArrayView("\"" + before + "\t" + after + "\"")).ok()) << offset;
        // 0x7F is a legal character in a JSON string, while 0x80 right after it is a continuation
        // byte with no lead byte. The text must fail because of the second one.
        EXPECT_FALSE(JsonParser::parse(QByteArrayView("\"" + before + "\x7F\x80" + after + "\"")).ok()) << offset;
    }
}

// Long documents share the texts of repeated keys; the repeated-key rules must
// hold the same before and after that starts.
TEST(JsonParserTest, RepeatedKeysInALongArrayOfObjects)
{
    QByteArray text = "[";
    // Element i gives "alpha" first as i and then as i + 100, so element 3 must end up with 103.
    for (int i = 0; i < 40; ++i)
        text += QByteArray(i ? "," : "") + "{\"alpha\":" + QByteArray::number(i)
            + ",\"beta\":\"b\",\"alpha\":" + QByteArray::number(i + 100) + "}";
    text += "]";
    const JsonValue v = parseOk(text);
    ASSERT_EQ(v.toArray().size(), 40);
    for (int i = 0; i < 40; ++i) {
        const JsonObject& o = v.toArray()[i].toObject();
        EXPECT_EQ(o.keys(), (QStringList{"alpha", "beta"})) << i;
        EXPECT_EQ(o.value(u"alpha").toInt64(), i + 100) << i;
    }
    JsonParseOptions strict;
    strict.rejectDuplicateKeys = true;
    const JsonParseResult r = JsonParser::parse(QByteArrayView(text), strict);
    EXPECT_FALSE(r.ok());

    // Forty objects without a repetition come first, so the only one, in the last object, is met
    // late in the text.
    QByteArray lateRepeat = "[";
    for (int i = 0; i < 40; ++i)
        lateRepeat += QByteArray(i ? "," : "") + "{\"alpha\":1,\"beta\":2}";
    lateRepeat += ",{\"alpha\":1,\"beta\":2,\"beta\":3}]";
    const JsonParseResult late = JsonParser::parse(QByteArrayView(lateRepeat), strict);
    EXPECT_FALSE(late.ok());
    EXPECT_TRUE(late.error.contains(QLatin1String("duplicate key \"beta\""))) << late.error.toStdString();
    // Edits lateRepeat in place, cutting out the repeated member. The same text then passes, which
    // shows that "alpha" and "beta" recurring in sibling objects are no repetition.
    EXPECT_TRUE(JsonParser::parse(QByteArrayView(lateRepeat.replace(",\"beta\":3", "")), strict).ok());
}

// Strings and containers of a parsed document share blocks of memory; what is
// taken out of the document must stay whole and changeable after it is gone,
// for small texts and for big ones (which are read into huge blocks).
TEST(JsonParserTest, PartsOutliveTheDocumentAndChangeIndependently)
{
    for (int count : {3, 40000}) {
        QByteArray text = "[";
        for (int i = 0; i < count; ++i)
            text += (i ? "," : "") + QByteArray(R"({"name":"server )") + QByteArray::number(i)
                + R"( \u00e9t\u00e9","net":"tcp","tags":["a","b"],"port":)" + QByteArray::number(i) + "}";
        text += "]";
        QString name;
        QString untouched;
        QString net;
        JsonObject first;
        JsonArray tags;
        {
            // The document lives only in this block, so all the changes below happen after it is
            // destroyed.
            JsonValue doc = parseOk(text);
            ASSERT_EQ(doc.toArray().size(), count);
            name = doc.toArray().at(count - 1).toObject().value(u"name").toString();
            untouched = doc.toArray().at(0).toObject().value(u"name").toString();
            net = doc.toArray().at(count - 1).toObject().value(u"net").toString();
            first = doc.toArray().at(0).toObject();
            // Moves the array out of element 1 through the mutable pointers instead of copying it,
            // so the array itself must outlive the document that held it. With either count, 1 %
            // count is 1.
            tags = std::move(*doc.arrayPtr()->operator[](1 % count).objectPtr()->find(u"tags")->arrayPtr());
        }
        // Changing a string must not reach its neighbours in the shared block.
        name.append(QStringLiteral(" and more text than the block had room for"));
        name[0] = u'S';
        EXPECT_EQ(name, QStringLiteral("Server %1 été and more text than the block had room for").arg(count - 1));
        EXPECT_EQ(untouched, QStringLiteral("server 0 été"));
        // Elements with the same text may share it; changing one leaves the others.
        net[0] = u'T';
        EXPECT_EQ(net, QStringLiteral("Tcp"));
        first.set(QStringLiteral("extra"), JsonValue(1));
        first.remove(u"tags");
        // The writer escapes é with upper-case hex digits, though the input used lower case. The
        // new member goes to the end, and removing "tags" leaves the order of the others as it
        // was.
        EXPECT_EQ(JsonWriter::write(JsonValue(first), JsonStyle::Compact),
                  QByteArray(R"({"name":"server 0 \u00E9t\u00E9","net":"tcp","port":0,"extra":1})"));
        tags.append(JsonValue(QStringLiteral("c")));
        tags.insert(0, JsonValue(nullptr));
        EXPECT_EQ(JsonWriter::write(JsonValue(tags), JsonStyle::Compact), QByteArray(R"([null,"a","b","c"])"));
    }
}
