/*
 * Checks the pull reader that hands out JSON one token at a time. A caller asks for the next token
 * and then reads its text, depth or repeated-key index from the reader, until End or Error, both
 * of which are final until a reset. The first tests compare against fixed token lists. The last
 * two instead record what a new reader reports for a text, and require the same record from a
 * reader that was reset or that met the object late in a long list.
 */
#include "util/JsonReader.h"
#include "util/JsonWriter.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QStringList>

using Token = JsonReader::Token;

namespace {

// Collects every token up to and including the final End or Error, so back() on the result tells
// whether the text was accepted.
std::vector<Token> tokens(QByteArrayView text, const JsonParseOptions& options = {})
{
    JsonReader r(text, options);
    std::vector<Token> out;
    for (;;) {
        const Token t = r.next();
        out.push_back(t);
        if (t == Token::End || t == Token::Error)
            return out;
    }
}

} // namespace

TEST(JsonReaderTest, TokensWithTheirTexts)
{
    JsonReader r(QByteArrayView(R"( {"a":[1.50,"x\u00e9",true,false,null,{}],"b":-0} )"));
    EXPECT_EQ(r.next(), Token::BeginObject);
    // The depth already counts the container just opened, and on a closing token it no longer
    // counts the one just closed.
    EXPECT_EQ(r.depth(), 1);
    EXPECT_EQ(r.next(), Token::Key);
    EXPECT_EQ(r.string(), QStringLiteral("a"));
    EXPECT_EQ(r.next(), Token::BeginArray);
    EXPECT_EQ(r.depth(), 2);
    EXPECT_EQ(r.next(), Token::Number);
    EXPECT_EQ(r.numberText(), QByteArrayView("1.50"));
    EXPECT_EQ(r.next(), Token::String);
    EXPECT_EQ(r.string(), QStringLiteral("xé"));
    EXPECT_EQ(r.next(), Token::True);
    EXPECT_EQ(r.next(), Token::False);
    EXPECT_EQ(r.next(), Token::Null);
    EXPECT_EQ(r.next(), Token::BeginObject);
    EXPECT_EQ(r.next(), Token::EndObject);
    EXPECT_EQ(r.next(), Token::EndArray);
    EXPECT_EQ(r.next(), Token::Key);
    EXPECT_EQ(r.string(), QStringLiteral("b"));
    EXPECT_EQ(r.next(), Token::Number);
    EXPECT_EQ(r.numberText(), QByteArrayView("-0"));
    EXPECT_EQ(r.next(), Token::EndObject);
    EXPECT_EQ(r.depth(), 0);
    EXPECT_EQ(r.next(), Token::End);
    // Asking again after the end is allowed and gives End again.
    EXPECT_EQ(r.next(), Token::End);
    EXPECT_TRUE(r.error().isEmpty());
}

TEST(JsonReaderTest, ErrorsStickAndNameTheirPosition)
{
    // Commas and colons are not tokens of their own; a wrong one shows up as Error in place of the
    // next token. A key is handed out only once its colon has been seen, which is why {"a" 1}
    // gives no Key before the Error.
    const std::pair<const char*, std::vector<Token>> cases[] = {
        {"[1,]", {Token::BeginArray, Token::Number, Token::Error}},
        {"{\"a\":1,}", {Token::BeginObject, Token::Key, Token::Number, Token::Error}},
        {"[1] 2", {Token::BeginArray, Token::Number, Token::EndArray, Token::Error}},
        {"[1 2]", {Token::BeginArray, Token::Number, Token::Error}},
        {"{\"a\" 1}", {Token::BeginObject, Token::Error}},
        {"", {Token::Error}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(tokens(QByteArrayView(text)), expected) << text;

    // Counting from zero, byte 3 is the bracket that stands where a value was due. The loop below
    // waits for Error alone, so the text must be a malformed one.
    JsonReader r(QByteArrayView("[1,]"));
    while (r.next() != Token::Error) {
    }
    EXPECT_EQ(r.next(), Token::Error);
    EXPECT_TRUE(r.error().contains(QLatin1String("byte 3"))) << r.error().toStdString();
}

TEST(JsonReaderTest, DepthLimitAndRepeatedKeys)
{
    JsonParseOptions two;
    two.maxDepth = 2;
    EXPECT_EQ(tokens(QByteArrayView("[[]]"), two).back(), Token::End);
    EXPECT_EQ(tokens(QByteArrayView("[[[]]]"), two).back(), Token::Error);

    // The calls to next() step through the opening brace, then each key and its value. The index
    // is that of the earlier key in the same object, so the second "a" reports 0 and a new key
    // reports -1.
    JsonReader r(QByteArrayView(R"({"a":1,"b":2,"a":3})"));
    r.next();
    r.next();
    EXPECT_EQ(r.repeatedKeyIndex(), -1);
    r.next();
    r.next();
    EXPECT_EQ(r.repeatedKeyIndex(), -1);
    r.next();
    EXPECT_EQ(r.next(), Token::Key);
    EXPECT_EQ(r.repeatedKeyIndex(), 0);

    JsonParseOptions strict;
    strict.rejectDuplicateKeys = true;
    EXPECT_EQ(tokens(QByteArrayView(R"({"a":1,"a":3})"), strict).back(), Token::Error);
}

// A repeated key is found however each occurrence is written (plain, escaped,
// non-ASCII) and also once the text is long enough for keys to be shared.
TEST(JsonReaderTest, RepeatedKeysInEveryForm)
{
    // The hundred objects use the keys k0 to k6 over and over. Some cases below use k1 and k2 as
    // well, so a key seen only in a sibling must not count as repeated.
    QByteArray longPrefix = "[";
    for (int i = 0; i < 100; ++i)
        longPrefix += "{\"k" + QByteArray::number(i % 7) + "\":1},";
    struct Case
    {
        const char* object;
        // Zero-based place of the key's first occurrence in its object, or -1 when no key repeats.
        qsizetype repeatOf;
    };
    const Case cases[] = {
        {R"({"ab":1,"\u0061b":2})", 0},
        {R"({"\u0061b":1,"x":0,"ab":2})", 0},
        {"{\"\xC3\xA9t\xC3\xA9\":1,\"x\":0,\"\\u00e9t\xC3\xA9\":2}", 0},
        {R"({"k1":1,"k2":2,"k1":3})", 0},
        {R"({"k1":1,"k2":2,"k2":3})", 1},
        {R"({"k1":1,"k2":2,"k3":3})", -1},
    };
    for (const Case& c : cases) {
        for (const QByteArray& prefix : {QByteArray("["), longPrefix}) {
            const QByteArray text = prefix + c.object + "]";
            // The reader works on a view, so the text needs a named variable that outlives it.
            // With round brackets this line would declare a function.
            JsonReader r{QByteArrayView(text)};
            // Skip to the case's object: the last one in the array.
            qsizetype lastRepeat = -1;
            int objects = 0;
            Token t;
            while ((t = r.next()) != Token::End && t != Token::Error) {
                // Depth 2 means an object directly inside the outer array. Forgetting the last
                // result at each one leaves only what the final object reported.
                if (t == Token::BeginObject && r.depth() == 2) {
                    ++objects;
                    lastRepeat = -1;
                }
                if (t == Token::Key && r.repeatedKeyIndex() >= 0)
                    lastRepeat = r.repeatedKeyIndex();
            }
            EXPECT_EQ(t, Token::End) << c.object;
            EXPECT_EQ(lastRepeat, c.repeatOf) << c.object << " after " << objects - 1 << " objects";

            JsonParseOptions strict;
            strict.rejectDuplicateKeys = true;
            // With repeats rejected, the same text must fail in exactly the cases that reported an
            // index above.
            EXPECT_EQ(tokens(QByteArrayView(text), strict).back(), c.repeatOf >= 0 ? Token::Error : Token::End) << c.object;
        }
    }
}

// Mapping code skips members it does not know and keeps free-form members as documents.
TEST(JsonReaderTest, SkipValueAndReadValueInsideAnObject)
{
    JsonReader r(QByteArrayView(R"({"skip":{"x":[1,{"y":[]}],"z":"s"},"keep":{"k":[true,null]},"n":5,"s":"t"})"));
    ASSERT_EQ(r.next(), Token::BeginObject);
    ASSERT_EQ(r.next(), Token::Key);
    // Called with the key as current token, it consumes the whole value and stops on the value's
    // last token. For an object that is its closing brace, for a plain number the number itself,
    // so next() then gives the following key.
    EXPECT_TRUE(r.skipValue());
    EXPECT_EQ(r.token(), Token::EndObject);
    EXPECT_EQ(r.depth(), 1);
    ASSERT_EQ(r.next(), Token::Key);
    EXPECT_EQ(r.string(), QStringLiteral("keep"));
    // Leaves the reader where skipValue would, at the end of the value and back at the depth of
    // the enclosing object.
    const std::optional<JsonValue> kept = r.readValue();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(JsonWriter::write(*kept, JsonStyle::Compact), QByteArray(R"({"k":[true,null]})"));
    EXPECT_EQ(r.depth(), 1);
    ASSERT_EQ(r.next(), Token::Key);
    EXPECT_TRUE(r.skipValue());
    EXPECT_EQ(r.token(), Token::Number);
    ASSERT_EQ(r.next(), Token::Key);
    EXPECT_EQ(r.readValue(), std::optional<JsonValue>(JsonValue(QStringLiteral("t"))));
    EXPECT_EQ(r.next(), Token::EndObject);
    EXPECT_EQ(r.next(), Token::End);

    // The array is closed by a brace after a trailing comma. Skipping still checks the syntax, so
    // the error surfaces here.
    JsonReader broken(QByteArrayView(R"({"a":[1,2,})"));
    broken.next();
    broken.next();
    EXPECT_FALSE(broken.skipValue());
    EXPECT_TRUE(broken.failed());
}

// A reader started over on text after text reads each exactly as a new reader
// does: tokens, texts, numbers, repeated keys and errors, with the key cache
// (many keys) and a failed text in between.
TEST(JsonReaderTest, ResetReadsEachTextAsANewReader)
{
    // Turns a whole reading into lines that can be compared. The error text comes last, so
    // positions in messages must match too; it is empty after a clean End.
    auto trace = [](JsonReader& r) {
        QStringList out;
        for (;;) {
            const Token t = r.next();
            QString line = QString::number(int(t));
            if (t == Token::Key || t == Token::String)
                line += u' ' + r.string();
            if (t == Token::Key)
                line += u' ' + QString::number(r.repeatedKeyIndex());
            if (t == Token::Number)
                line += u' ' + QString::fromLatin1(r.numberText());
            out << line;
            if (t == Token::End || t == Token::Error) {
                out << r.error();
                return out;
            }
        }
    };
    QByteArray manyKeys = "{";
    // A hundred members share 70 names, so k0 to k29 come round a second time. The k1 inside
    // "last" sits in an object of its own and repeats nothing.
    for (int i = 0; i < 100; ++i)
        manyKeys += "\"k" + QByteArray::number(i % 70) + "\":\"v" + QByteArray::number(i) + "\",";
    manyKeys += "\"last\":[1,{\"k1\":2}]}";
    const QByteArray texts[] = {
        R"({"ps":"n\u00e9","add":"h","port":443,"a":{"b":[true,null]}})",
        "[1,]",
        manyKeys,
        R"({"ps":"again","ps":"twice"})",
        "\xEF\xBB\xBF {\"x\":\"\xC3\xA9\"} ",
        "{\"bad\":\"\xFF\"}",
        "",
        "[[[[1]]]]",
        manyKeys,
        "\"top\"",
    };
    // With this limit "[[[[1]]]]" fails at its fourth level. The reused reader gets its options
    // only once, so it must still apply them after each reset.
    JsonParseOptions three;
    three.maxDepth = 3;
    JsonReader reused(QByteArrayView(), three);
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        JsonReader fresh(text, three);
        // The expected record comes from a new reader, so a text needs no verdict of its own here:
        // failing texts must fail alike.
        const QStringList expected = trace(fresh);
        reused.reset(text);
        EXPECT_EQ(trace(reused), expected);
    }
}

// Elements of a list mostly repeat the keys of the element before them; an
// object reads the same (its keys, their texts, which repeat which) whatever
// its siblings held, including siblings whose keys it shares only in part, in
// another order, or in another written form.
TEST(JsonReaderTest, AnObjectReadsTheSameWhateverItsSiblingsHeld)
{
    // Each key, its repeated-key index and each string, in the order read.
    auto trace = [](JsonReader& r, int untilDepth) {
        // Numbers are recorded by token kind only, not by their text.
        QStringList out;
        for (;;) {
            const Token t = r.next();
            if (t == Token::Key)
                out << QStringLiteral("key ") + r.string() + u' ' + QString::number(r.repeatedKeyIndex());
            else if (t == Token::String)
                out << QStringLiteral("string ") + r.string();
            else if (t == Token::Error)
                out << r.error();
            else
                out << QString::number(int(t));
            // Also stops at the closing token that brings the depth down to untilDepth. Inside the
            // list that is 1, so one call reads one element and leaves the next for the following
            // call.
            if (t == Token::Error || t == Token::End || ((t == Token::EndObject || t == Token::EndArray) && r.depth() == untilDepth))
                return out;
        }
    };
    const char* prev = R"({"a":1,"b":"x","c":{"p":1,"q":2}})";
    struct Case
    {
        const char* before;
        const char* object;
    };
    // The objects differ from their sibling in one respect or a few: keys that are longer, swapped
    // or escaped, a repeat at the start or the end, or a string value that begins like the earlier
    // one.
    const Case cases[] = {
        {prev, R"({"a":1,"b":2,"a":3})"},
        {prev, R"({"a":1,"b":"x","c":{"p":1,"q":2},"a":4})"},
        {prev, R"({"b":1,"a":2,"b":3})"},
        {prev, R"({"a":1})"},
        {prev, R"({"ab":1,"a":2,"abc":3})"},
        {prev, R"({"\u0061":1,"a":2})"},
        {prev, R"({"a\"":1,"a":2})"},
        {prev, R"({"a":1,"b":2,"c":{"q":1,"p":2,"q":3}})"},
        {prev, R"({"a":1,"b":2,"c":3,"d":4,"d":5})"},
        {R"({"a":1,"b":2})", R"({"b":1,"b":2})"},
        {R"({"a":1,"a":2,"b":3})", R"({"a":1,"b":2,"b":3})"},
        {R"({"a":1,"a":2,"b":3})", R"({"a":1,"b":2,"a":3})"},
        {R"({"x":{"a":1},"y":{"b":1,"c":2}})", R"({"x":{"b":1,"c":2,"b":3}})"},
        {R"({"\u00e9":1,"b":2})", "{\"\xC3\xA9\":1,\"b\":2,\"\xC3\xA9\":3}"},
        {prev, R"({"a":1,"b":"xy"})"},
        {prev, R"({"a":1,"b":""})"},
        {prev, R"({"a":1,"b":"x\u0041"})"},
        {prev, R"({"a":1,"b":"\u0078y"})"},
        {prev, R"({"b":"x","a":"x","c":"x"})"},
        {R"({"a":1,"b":"x\"y"})", R"({"a":1,"b":"x"})"},
    };
    for (const Case& c : cases) {
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(std::string(c.before) + " then " + c.object + (strict ? " strict" : ""));
            JsonParseOptions options;
            options.rejectDuplicateKeys = strict;
            const QByteArray before(c.before);
            const QByteArray object(c.object);
            JsonReader aloneBefore(QByteArrayView(before), options);
            // In strict mode a sibling that repeats a key would end the list before the object
            // under test is reached, so that combination is left out.
            if (trace(aloneBefore, 0).back().startsWith(u"Invalid"))
                continue; // siblings that fail on their own
            JsonReader alone(QByteArrayView(object), options);
            const QStringList expected = trace(alone, 0);

            // Enough siblings before it for keys to come from the key cache,
            // and the object twice: after the others and after itself.
            QByteArray list = "[";
            for (int i = 0; i < 40; ++i)
                list += before + ',';
            list += object + ',' + object + ']';
            JsonReader r(QByteArrayView(list), options);
            ASSERT_EQ(r.next(), Token::BeginArray);
            for (int i = 0; i < 40; ++i) {
                ASSERT_EQ(r.next(), Token::BeginObject);
                // Each sibling must read through to its closing brace, so that the reader stands
                // right before the object under test.
                ASSERT_EQ(trace(r, 1).back(), QString::number(int(Token::EndObject)));
            }
            for (int twice = 0; twice < 2; ++twice) {
                ASSERT_EQ(r.next(), Token::BeginObject);
                QStringList got = trace(r, 1);
                if (strict && got.back().startsWith(u"Invalid")) {
                    // Positions differ inside the list; the failure and what came before it do not.
                    ASSERT_TRUE(expected.back().startsWith(u"Invalid")) << got.join(u'\n').toStdString();
                    got.removeLast();
                    // The expected record starts with the opening brace, which the loop above has
                    // already taken from the list, and ends with the error. Leaving out both turns
                    // n lines into n - 2, to match the record whose error was just removed.
                    EXPECT_EQ(got, expected.mid(1, expected.size() - 2));
                    // An error is final, so the second copy cannot be read.
                    break;
                }
                // Also catches an object that fails alone but passes in the list, since the error
                // line is then missing from the record.
                EXPECT_EQ(got, expected.mid(1));
            }
        }
    }
}
