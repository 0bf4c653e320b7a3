#include "util/JsonWriter.h"
#include "util/JsonParser.h"

#include <gtest/gtest.h>

namespace {

QString text(const char16_t* s)
{
    return QString::fromUtf16(s);
}

} // namespace

// One row per input: what each of the three forms writes inside the quotes.
TEST(JsonWriterTest, EscapingTable)
{
    struct Case
    {
        QString input;
        QByteArray storage;
        QByteArray strict; // Config and Compact
    };
    const Case cases[] = {
        {text(u"Café <1> &"), "Caf\xC3\xA9 <1> &", "Caf\\u00E9 \\u003C1\\u003E \\u0026"},
        {text(u"\""), "\\\"", "\\u0022"},
        {text(u"\\"), "\\\\", "\\\\"},
        {text(u"😀"), "\\uD83D\\uDE00", "\\uD83D\\uDE00"},
        {text(u"'+`"), "'+`", "\\u0027\\u002B\\u0060"},
        {text(u"\b\t\n\f\r"), "\\b\\t\\n\\f\\r", "\\b\\t\\n\\f\\r"},
        {QString(QChar(0)) + QChar(0x1F) + QChar(0x7F), "\\u0000\\u001F\\u007F", "\\u0000\\u001F\\u007F"},
        {text(u"/"), "/", "/"},
        {text(u"中文"), "\xE4\xB8\xAD\xE6\x96\x87", "\\u4E2D\\u6587"},
        // Not printable or not assigned: escaped even in the relaxed form.
        {text(u"\u00A0\u200B\u2028\uE000\uFEFF"), "\\u00A0\\u200B\\u2028\\uE000\\uFEFF", "\\u00A0\\u200B\\u2028\\uE000\\uFEFF"},
        {text(u"\u0378"), "\\u0378", "\\u0378"},
        {text(u"plain ascii 123"), "plain ascii 123", "plain ascii 123"},
        {QString(), "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonWriter::quote(c.input, JsonStyle::Storage), "\"" + c.storage + "\"") << c.input.toStdString();
        EXPECT_EQ(JsonWriter::quote(c.input, JsonStyle::Config), "\"" + c.strict + "\"") << c.input.toStdString();
        EXPECT_EQ(JsonWriter::quote(c.input, JsonStyle::Compact), "\"" + c.strict + "\"") << c.input.toStdString();
    }
}

TEST(JsonWriterTest, LoneSurrogateBecomesReplacementCharacter)
{
    QString s = QStringLiteral("a_b");
    s[1] = QChar(0xDC00);
    EXPECT_EQ(JsonWriter::quote(s, JsonStyle::Storage), QByteArray("\"a\\uFFFDb\""));
    s[1] = QChar(0xD800);
    EXPECT_EQ(JsonWriter::quote(s + QChar(0xD800), JsonStyle::Compact), QByteArray("\"a\\uFFFDb\\uFFFD\""));
}

TEST(JsonWriterTest, KeysAreEscapedLikeValues)
{
    JsonObject o;
    o.set(QStringLiteral("<é>"), 1);
    EXPECT_EQ(JsonWriter::write(JsonValue(o), JsonStyle::Compact), QByteArray("{\"\\u003C\\u00E9\\u003E\":1}"));
    EXPECT_EQ(JsonWriter::write(JsonValue(o), JsonStyle::Storage), QByteArray("{\r\n  \"<\xC3\xA9>\": 1\r\n}"));

    JsonWriter w(JsonStyle::Compact);
    w.beginObject();
    w.key(QLatin1StringView("a<b"));
    w.value(QLatin1StringView("\xE9"));
    w.key("plain");
    w.value("text");
    w.endObject();
    EXPECT_EQ(w.buffer(), QByteArray("{\"a\\u003Cb\":\"\\u00E9\",\"plain\":\"text\"}"));
}

TEST(JsonWriterTest, IndentedLayout)
{
    const JsonParseResult r = JsonParser::parse(QByteArrayView(R"({"a":1,"b":[],"c":{},"d":[1,{"e":null,"f":[true]}],"g":{"h":"x"}})"));
    ASSERT_TRUE(r.ok());
    const QByteArray expected = "{\r\n"
                                "  \"a\": 1,\r\n"
                                "  \"b\": [],\r\n"
                                "  \"c\": {},\r\n"
                                "  \"d\": [\r\n"
                                "    1,\r\n"
                                "    {\r\n"
                                "      \"e\": null,\r\n"
                                "      \"f\": [\r\n"
                                "        true\r\n"
                                "      ]\r\n"
                                "    }\r\n"
                                "  ],\r\n"
                                "  \"g\": {\r\n"
                                "    \"h\": \"x\"\r\n"
                                "  }\r\n"
                                "}";
    EXPECT_EQ(JsonWriter::write(*r.value, JsonStyle::Storage), expected);
    EXPECT_EQ(JsonWriter::write(*r.value, JsonStyle::Config), expected);
    EXPECT_EQ(JsonWriter::write(*r.value, JsonStyle::Compact),
              QByteArray(R"({"a":1,"b":[],"c":{},"d":[1,{"e":null,"f":[true]}],"g":{"h":"x"}})"));
}

// Containers nested deeper than most documents go: every line keeps two
// spaces per level, on the way in and on the way out.
TEST(JsonWriterTest, DeepNestingKeepsItsIndent)
{
    constexpr int Depth = 40;
    JsonValue v(QStringLiteral("x"));
    for (int i = 0; i < Depth; ++i) {
        JsonObject o;
        o.appendMember(QStringLiteral("k"), std::move(v));
        v = JsonValue(std::move(o));
    }
    QByteArray expected = "{";
    for (int d = 1; d < Depth; ++d)
        expected += "\r\n" + QByteArray(2 * d, ' ') + "\"k\": {";
    expected += "\r\n" + QByteArray(2 * Depth, ' ') + "\"k\": \"x\"";
    for (int d = Depth - 1; d >= 0; --d)
        expected += "\r\n" + QByteArray(2 * d, ' ') + "}";
    EXPECT_EQ(JsonWriter::write(v, JsonStyle::Storage), expected);
}

// The text form is the written bytes read as UTF-8, in every style, for a
// small document and for one big enough to be prepared in one go.
TEST(JsonWriterTest, TextFormIsTheWrittenBytes)
{
    JsonArray big;
    for (int i = 0; i < 40000; ++i)
        big.append(JsonValue(QString::fromUtf16(u"节点 \U0001F600 <%1> é\u2028").arg(i)));
    JsonObject small;
    small.set(QStringLiteral("k\u00E9y"), QString::fromUtf16(u"v\u00E9 \U0001F600"));
    small.set(QStringLiteral("n"), JsonValue::fromNumberText("-1.5e+3"));
    for (const JsonValue& v : {JsonValue(std::move(small)), JsonValue(std::move(big))}) {
        for (JsonStyle style : {JsonStyle::Storage, JsonStyle::Config, JsonStyle::Compact})
            EXPECT_EQ(JsonWriter::writeString(v, style), QString::fromUtf8(JsonWriter::write(v, style)));
    }
}

TEST(JsonWriterTest, EmptyContainersAndScalarsAtTopLevel)
{
    for (JsonStyle style : {JsonStyle::Storage, JsonStyle::Config, JsonStyle::Compact}) {
        EXPECT_EQ(JsonWriter::write(JsonValue(JsonArray()), style), QByteArray("[]"));
        EXPECT_EQ(JsonWriter::write(JsonValue(JsonObject()), style), QByteArray("{}"));
        EXPECT_EQ(JsonWriter::write(JsonValue(), style), QByteArray("null"));
        EXPECT_EQ(JsonWriter::write(JsonValue(QStringLiteral("s")), style), QByteArray("\"s\""));
    }
}

TEST(JsonWriterTest, StreamingValuesOfEveryKind)
{
    JsonWriter w(JsonStyle::Storage);
    w.beginArray();
    w.value(true);
    w.value(qint64(-9223372036854775807LL - 1));
    w.value(quint64(18446744073709551615ULL));
    w.value(1.5);
    w.value(std::optional<QString>());
    w.value(std::optional<QString>(QString()));
    w.numberText("1.0");
    w.nullValue();
    w.endArray();
    EXPECT_EQ(w.take(),
              QByteArray("[\r\n  true,\r\n  -9223372036854775808,\r\n  18446744073709551615,\r\n  1.5,\r\n"
                         "  null,\r\n  \"\",\r\n  1.0,\r\n  null\r\n]"));
    EXPECT_TRUE(w.buffer().isEmpty());
}

// Pieces taken at any point (inside an object, after a key, between
// elements, none at all) join to the text written at once.
TEST(JsonWriterTest, PiecesJoinToTheWholeText)
{
    for (const JsonStyle style : {JsonStyle::Storage, JsonStyle::Config, JsonStyle::Compact}) {
        for (int every = 1; every <= 4; ++every) {
            JsonWriter whole(style);
            JsonWriter pieces(style);
            QByteArray joined;
            int step = 0;
            auto both = [&](auto write) {
                write(whole);
                write(pieces);
                if (++step % every == 0)
                    joined += pieces.takePiece();
            };
            both([](JsonWriter& w) { w.beginArray(); });
            for (int i = 0; i < 3; ++i) {
                both([](JsonWriter& w) { w.beginObject(); });
                both([](JsonWriter& w) { w.key("Name"); });
                both([i](JsonWriter& w) { w.value(QStringLiteral("节点 %1").arg(i)); });
                both([](JsonWriter& w) { w.key("Port"); });
                both([i](JsonWriter& w) { w.value(443 + i); });
                both([](JsonWriter& w) { w.endObject(); });
            }
            both([](JsonWriter& w) { w.endArray(); });
            joined += pieces.takePiece();
            EXPECT_EQ(joined, whole.take()) << every;
        }
    }
}

TEST(JsonWriterTest, EveryStyleReadsBackToTheSameDocument)
{
    const QString weird = text(u"Café <1> & \" \\ \n 😀 中 \u2028 ' + `");
    JsonObject o;
    o.set(weird, weird);
    o.set(QStringLiteral("n"), JsonValue::fromNumberText("-1.25e-3"));
    o.set(QStringLiteral("a"), JsonArray{1, JsonObject(), JsonArray{}});
    const JsonValue doc(o);
    for (JsonStyle style : {JsonStyle::Storage, JsonStyle::Config, JsonStyle::Compact}) {
        const JsonParseResult r = JsonParser::parse(QByteArrayView(JsonWriter::write(doc, style)));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(*r.value, doc);
    }
    EXPECT_EQ(JsonWriter::writeString(doc, JsonStyle::Storage), QString::fromUtf8(JsonWriter::write(doc, JsonStyle::Storage)));
}

// Plain runs are copied several units at a time, and short texts and the
// ends of long ones in overlapping blocks: a character that needs escaping
// must be caught at every offset of texts of every length around those blocks.
TEST(JsonWriterTest, EscapesAtEveryOffsetOfALongString)
{
    struct Special
    {
        QString text;
        QByteArray storage;
        QByteArray strict;
    };
    const Special specials[] = {
        {text(u"\""), "\\\"", "\\u0022"},    {text(u"\\"), "\\\\", "\\\\"},
        {text(u"<"), "<", "\\u003C"},        {text(u"`"), "`", "\\u0060"},
        {text(u"\n"), "\\n", "\\n"},         {QString(QChar(0x7F)), "\\u007F", "\\u007F"},
        {text(u"é"), "\xC3\xA9", "\\u00E9"}, {text(u"😀"), "\\uD83D\\uDE00", "\\uD83D\\uDE00"},
    };
    for (int length = 1; length <= 26; ++length) {
        for (int offset = 0; offset < length; ++offset) {
            const QByteArray before(offset, 'a');
            const QByteArray after(length - 1 - offset, 'z');
            for (const Special& sp : specials) {
                const QString input = QString::fromLatin1(before) + sp.text + QString::fromLatin1(after);
                EXPECT_EQ(JsonWriter::quote(input, JsonStyle::Storage), "\"" + before + sp.storage + after + "\"")
                    << length << ' ' << offset;
                EXPECT_EQ(JsonWriter::quote(input, JsonStyle::Compact), "\"" + before + sp.strict + after + "\"")
                    << length << ' ' << offset;
            }
        }
    }
}

namespace {

// A list whose text is a few megabytes, big enough for the writer to keep its
// buffers for the next text; words of the same length give texts of the same size.
JsonValue bigList(const QString& word)
{
    JsonArray items;
    items.reserve(40000);
    for (int i = 0; i < 40000; ++i)
        items.append(QStringLiteral("%1 %2 <%3>").arg(word).arg(i).arg(word));
    return JsonValue(std::move(items));
}

} // namespace

// The buffers of a big text are kept and written again for the next one: a
// text still held by its caller must never be among them, in any form.
TEST(JsonWriterTest, KeptBuffersNeverOverwriteAHeldText)
{
    const JsonValue first = bigList(QStringLiteral("alpha"));
    const JsonValue second = bigList(QStringLiteral("omega"));
    for (const JsonStyle style : {JsonStyle::Storage, JsonStyle::Config}) {
        const QByteArray firstBytes = JsonWriter::write(first, style);
        const QByteArray firstCopy(firstBytes.constData(), firstBytes.size());
        const QString firstText = JsonWriter::writeString(first, style);
        const QString firstTextCopy(firstText.constData(), firstText.size());
        ASSERT_GT(JsonWriter::KeptBytes(), 0);

        // Written while the first texts are held, and again once they are let go.
        const QByteArray secondBytes = JsonWriter::write(second, style);
        const QString secondText = JsonWriter::writeString(second, style);
        EXPECT_EQ(firstBytes, firstCopy);
        EXPECT_EQ(firstText, firstTextCopy);
        // Let go, a text's memory is that of the next text of its form.
        const char* keptAt = nullptr;
        {
            const QByteArray dropped = JsonWriter::write(first, style);
            keptAt = dropped.constData();
        }
        const QByteArray again = JsonWriter::write(second, style);
        EXPECT_EQ(again, secondBytes);
        EXPECT_EQ(again.constData(), keptAt);
        const QChar* keptTextAt = nullptr;
        {
            const QString dropped = JsonWriter::writeString(first, style);
            keptTextAt = dropped.constData();
        }
        const QString againText = JsonWriter::writeString(second, style);
        EXPECT_EQ(againText, secondText);
        if (style != JsonStyle::Storage) { // the stored form is decoded into a text of its own
            EXPECT_EQ(againText.constData(), keptTextAt);
        }
        EXPECT_EQ(QString::fromUtf8(secondBytes), secondText);
        // A streaming writer takes the kept buffer when sized at once, or when
        // it outgrows its own with the text so far in it.
        for (const bool sized : {true, false}) {
            JsonWriter w(style);
            if (sized)
                w.expectMore(secondBytes.size());
            w.value(second);
            EXPECT_EQ(w.take(), secondBytes) << sized;
        }
        EXPECT_EQ(firstBytes, firstCopy);
    }
    JsonWriter::ReleaseKeptBuffers();
    EXPECT_EQ(JsonWriter::KeptBytes(), 0);
}

// Texts written from code as Latin-1 take a shortcut when plain: any that is
// not must come out as the same text given as UTF-16 does.
TEST(JsonWriterTest, LatinTextsAreEscapedLikeTheirUnicodeForm)
{
    for (const char* latin : {"plain", "", "a\"b", "<tag> & 'x'", "tab\there", "caf\xE9", "back\\slash"}) {
        const QLatin1StringView text(latin);
        for (const JsonStyle style : {JsonStyle::Storage, JsonStyle::Config, JsonStyle::Compact}) {
            JsonWriter fromLatin(style);
            JsonWriter fromUnicode(style);
            fromLatin.beginObject();
            fromUnicode.beginObject();
            fromLatin.key(text);
            fromUnicode.key(QStringView(QString(text)));
            fromLatin.value(text);
            fromUnicode.value(QStringView(QString(text)));
            fromLatin.endObject();
            fromUnicode.endObject();
            EXPECT_EQ(fromLatin.take(), fromUnicode.take()) << latin << ' ' << int(style);
        }
    }
}
