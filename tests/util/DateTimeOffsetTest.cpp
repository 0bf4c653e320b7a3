/*
 * Checks how DateTimeOffset writes, parses, compares and converts times that carry their own
 * offset. Text output keeps the clock time and offset as given, while comparison and Unix time go
 * by the instant. Parsing is checked against tables of accepted and refused texts.
 */
#include "util/DateTimeOffset.h"

#include <gtest/gtest.h>

TEST(DateTimeOffsetTest, WritesStoredForm)
{
    const auto base = DateTimeOffset::FromParts(2025, 1, 2, 3, 4, 5, 8 * 60);
    EXPECT_EQ(base.ToString(), QStringLiteral("2025-01-02T03:04:05+08:00"));
    // A tick is 100 ns, so 120 * 10'000 ticks are 120 ms, written as .12 without the trailing
    // zero.
    EXPECT_EQ(base.AddTicks(120 * 10'000).ToString(), QStringLiteral("2025-01-02T03:04:05.12+08:00"));
    EXPECT_EQ(DateTimeOffset::FromParts(2025, 1, 2, 3, 4, 5, 0).ToString(), QStringLiteral("2025-01-02T03:04:05+00:00"));
    // The offset is in minutes, so -330 becomes -05:30; the last argument adds one tick, the
    // seventh decimal.
    EXPECT_EQ(DateTimeOffset::FromParts(2025, 1, 2, 3, 4, 5, -(5 * 60 + 30), 1).ToString(),
              QStringLiteral("2025-01-02T03:04:05.0000001-05:30"));
}

TEST(DateTimeOffsetTest, ParsesIsoForms)
{
    // Fraction digits beyond the seventh are cut off, not rounded, and missing seconds are written
    // as 00.
    const struct
    {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"2025-01-02T03:04:05+08:00", u"2025-01-02T03:04:05+08:00"},
        {u"2025-01-02T03:04:05.1234567-02:00", u"2025-01-02T03:04:05.1234567-02:00"},
        {u"2025-01-02T03:04:05.123456789Z", u"2025-01-02T03:04:05.1234567+00:00"},
        {u"2025-01-02T03:04Z", u"2025-01-02T03:04:00+00:00"},
    };
    for (const auto& c : cases) {
        const auto v = DateTimeOffset::Parse(c.in);
        ASSERT_TRUE(v.has_value()) << QStringView(c.in).toString().toStdString();
        EXPECT_EQ(v->ToString(), QStringView(c.out).toString());
    }
    const char16_t* bad[] = {u"",
                             u"2025-13-01",
                             u"2025-02-30T00:00Z",
                             u"2025-01-02T25:00Z",
                             u"2025-01-02T03:04:05+8:00",
                             u"2025-01-02T03:04:05.Z",
                             u"2025-01-02 03:04:05Z",
                             u"2025-01-02T03:04:05Zx"};
    for (const char16_t* b : bad)
        EXPECT_FALSE(DateTimeOffset::Parse(b).has_value()) << QStringView(b).toString().toStdString();
}

TEST(DateTimeOffsetTest, WithoutOffsetTakesLocalOffset)
{
    const auto v = DateTimeOffset::Parse(u"2025-06-01T12:00:00");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->Hour(), 12);
    // The expected offset is looked up for the parsed instant, so the test does not depend on the
    // machine's time zone.
    EXPECT_EQ(v->OffsetMinutes(), DateTimeOffset::LocalOffsetMinutesAt(v->UtcTicks()));
}

TEST(DateTimeOffsetTest, ComparesByInstantAndConvertsUnixTime)
{
    const auto a = DateTimeOffset::FromParts(2025, 1, 2, 8, 0, 0, 8 * 60);
    const auto b = DateTimeOffset::FromParts(2025, 1, 2, 0, 0, 0, 0);
    // 08:00 at +08:00 and 00:00 at +00:00 are the same instant, so they are equal despite
    // different clock times.
    EXPECT_EQ(a, b);
    EXPECT_LT(b, b.AddTicks(1));
    EXPECT_EQ(b.ToUnixTimeSeconds(), 1735776000);
    EXPECT_EQ(DateTimeOffset::FromUnixTimeSeconds(1735776000), b);
    // A custom format shows the value's own clock time, not UTC, and .fff keeps its zeros, unlike
    // the stored form.
    EXPECT_EQ(a.ToString(u"yyyy-MM-dd HH:mm:ss.fff zzz"), QStringLiteral("2025-01-02 08:00:00.000 +08:00"));
}
