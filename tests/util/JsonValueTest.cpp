/*
 * Checks the JSON value types through what callers can observe: member order, results for absent
 * or mismatched data, number text, and independence of copies. Objects and arrays are built in
 * code, wrapped in JsonValue, then read back through accessors or written as compact text. Number
 * cases go through the spelling, since the integer accessors and the double accessor treat the
 * same text differently.
 */
#include "util/JsonValue.h"
#include "util/JsonParser.h"
#include "util/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(JsonValueTest, SettingAnExistingKeyReplacesInPlaceAndNewKeysAppend)
{
    JsonObject o;
    o.set(QStringLiteral("b"), 1);
    o.set(QStringLiteral("a"), 2);
    o.set(QStringLiteral("c"), 3);
    o.set(QStringLiteral("a"), QStringLiteral("x"));
    EXPECT_EQ(o.keys(), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(o.value(u"a").toString(), QStringLiteral("x"));

    EXPECT_TRUE(o.remove(u"b"));
    EXPECT_FALSE(o.remove(u"b"));
    o.set(QStringLiteral("b"), true);
    // Removal gives up the old position, so setting "b" again appends it: b,a,c becomes a,c and
    // then a,c,b.
    EXPECT_EQ(o.keys(), (QStringList{"a", "c", "b"}));
    EXPECT_EQ(JsonWriter::write(JsonValue(o), JsonStyle::Compact), QByteArray(R"({"a":"x","c":3,"b":true})"));
}

TEST(JsonValueTest, MissingKeysAndWrongKindsGiveNeutralValues)
{
    JsonObject o;
    o.set(QStringLiteral("n"), nullptr);
    // Only find tells an absent key from one holding null: it gives nullptr for the first and a
    // pointer to a null value for the second, while value gives null for both.
    EXPECT_EQ(o.find(u"missing"), nullptr);
    EXPECT_TRUE(o.value(u"missing").isNull());
    ASSERT_NE(o.find(u"n"), nullptr);
    EXPECT_TRUE(o.find(u"n")->isNull());
    EXPECT_TRUE(o.value(u"n").toObject().isEmpty());
    EXPECT_TRUE(JsonValue(QStringLiteral("s")).toArray().isEmpty());
    EXPECT_FALSE(JsonValue(QStringLiteral("1")).toInt64().has_value());
    EXPECT_TRUE(JsonValue(std::optional<QString>()).isNull());
    // An optional that holds a null QString still becomes a string; only an empty optional becomes
    // JSON null.
    EXPECT_EQ(JsonValue(std::optional<QString>(QString())).type(), JsonValue::Type::String);
}

TEST(JsonValueTest, KeysAreCaseSensitive)
{
    JsonObject o;
    o.set(QStringLiteral("LocalMixedPort"), 1);
    EXPECT_FALSE(o.contains(u"localMixedPort"));
    o.set(QStringLiteral("localMixedPort"), 2);
    EXPECT_EQ(o.size(), 2);
}

TEST(JsonValueTest, IntegerAccessorsFollowTheNumberText)
{
    struct Case
    {
        const char* text;
        std::optional<qint64> i64;
        std::optional<qint32> i32;
    };
    // Whole numbers spelled with a fraction or exponent, such as 1.0 and 1e5, give no integer.
    // 2147483648 is one past the qint32 maximum, so only toInt64 returns it.
    const Case cases[] = {
        {"0", 0, 0},
        {"-0", 0, 0},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", 2147483648LL, std::nullopt},
        {"-9223372036854775808", std::numeric_limits<qint64>::min(), std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"1e5", std::nullopt, std::nullopt},
        {"1500.5", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const JsonValue v = JsonValue::fromNumberText(c.text);
        EXPECT_EQ(v.toInt64(), c.i64) << c.text;
        EXPECT_EQ(v.toInt32(), c.i32) << c.text;
    }
    EXPECT_DOUBLE_EQ(JsonValue::fromNumberText("1e5").toDouble(), 100000.0);
    // 1e400 is beyond the largest double, about 1.8e308, so the conversion overflows to infinity.
    EXPECT_TRUE(std::isinf(JsonValue::fromNumberText("1e400").toDouble()));
}

// Doubles are written like the .NET runtime's shortest round-trip form.
TEST(JsonValueTest, DoublesUseTheShortestRoundTripText)
{
    struct Case
    {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1.5, "1.5"},
        {0.1, "0.1"},
        {100.0, "100"},
        {-2.25, "-2.25"},
        {1e14, "100000000000000"},
        {1e15, "1E+15"},
        {1e20, "1E+20"},
        {1.2345678901234568e17, "1.2345678901234568E+17"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {5e-324, "5E-324"},
        {1.7976931348623157e308, "1.7976931348623157E+308"},
        {0.0, "0"},
        {-0.0, "-0"},
    };
    for (const Case& c : cases) {
        const QByteArray text = JsonValue(c.value).numberText();
        // The sign of -0.0 is caught only here, because the numeric comparison below treats 0.0
        // and -0.0 as equal.
        EXPECT_EQ(text, QByteArray(c.text)) << c.value;
        EXPECT_EQ(JsonValue::fromNumberText(text).toDouble(), c.value) << c.text;
    }
    // JSON has no number text for NaN or infinity.
    EXPECT_TRUE(JsonValue(std::nan("")).isNull());
    EXPECT_TRUE(JsonValue(std::numeric_limits<double>::infinity()).isNull());
}

TEST(JsonValueTest, CopiesAreDeep)
{
    JsonObject inner;
    inner.set(QStringLiteral("k"), 1);
    JsonObject outer;
    outer.set(QStringLiteral("inner"), inner);
    JsonValue copy(outer);
    // The change goes through pointers into the nested object, so a shared inner object would show
    // 2 in outer as well.
    copy.objectPtr()->find(u"inner")->objectPtr()->set(QStringLiteral("k"), 2);
    EXPECT_EQ(outer.value(u"inner").toObject().value(u"k").toInt64(), 1);
    EXPECT_FALSE(copy == JsonValue(outer));
}

TEST(JsonValueTest, ArraysKeepInsertionOrder)
{
    JsonArray a{1, QStringLiteral("two"), nullptr};
    a.insert(0, false);
    a.append(JsonArray{});
    // The array is now [false,1,"two",null,[]], so index 2 is "two".
    a.removeAt(2);
    EXPECT_EQ(JsonWriter::write(JsonValue(a), JsonStyle::Compact), QByteArray(R"([false,1,null,[]])"));
}
