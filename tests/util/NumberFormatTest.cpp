/*
 * Checks number formatting and the placeholder formatting that turns arguments into text. The
 * first tests cover fixed, grouped and round-trip output together with the two rounding rules,
 * with ties chosen to tell the rules apart. The later ones run patterns with widths, format
 * specifiers and doubled braces, then patterns that must throw.
 */
#include "util/NumberFormat.h"
#include "util/CompositeFormat.h"

#include <gtest/gtest.h>

TEST(NumberFormatTest, FixedRoundsHalfAwayFromZero)
{
    const struct
    {
        double v;
        int d;
        const char* out;
    } cases[] = {
        {0.125, 2, "0.13"},                                         // exact tie: away from zero
        {-0.125, 2, "-0.13"},  {2.5, 0, "3"},     {1.05, 1, "1.1"}, // 1.05 is slightly above the tie in binary
        {2.675, 2, "2.67"},                                         // 2.675 is slightly below the tie in binary
        {-0.04, 1, "0.0"},                                          // a negative value that rounds to zero drops the sign
        {999.96, 1, "1000.0"}, {12.0, 1, "12.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberFormat::FormatFixed(c.v, c.d), QString::fromLatin1(c.out)) << c.v;
    EXPECT_EQ(NumberFormat::FormatGrouped(1234567.891, 2), QStringLiteral("1,234,567.89"));
}

TEST(NumberFormatTest, RoundingModes)
{
    EXPECT_EQ(NumberFormat::RoundHalfAwayFromZero(2.5), 3.0);
    EXPECT_EQ(NumberFormat::RoundHalfAwayFromZero(-2.5), -3.0);
    // A tie goes to the even neighbour, so 2.5 goes down to 2 while 3.5 goes up to 4.
    EXPECT_EQ(NumberFormat::RoundHalfToEven(2.5), 2.0);
    EXPECT_EQ(NumberFormat::RoundHalfToEven(3.5), 4.0);
    EXPECT_EQ(NumberFormat::RoundHalfToEven(-2.5), -2.0);
}

TEST(NumberFormatTest, RoundTripTextTable)
{
    // Exponent form begins at 1E+15 on the large side and is used at 1E-05 on the small side, with
    // at least two exponent digits.
    const struct
    {
        double v;
        const char* out;
    } cases[] = {
        {1.5, "1.5"},    {0.1, "0.1"},       {100, "100"},    {1e14, "100000000000000"}, {1e15, "1E+15"},
        {1e20, "1E+20"}, {0.0001, "0.0001"}, {1e-5, "1E-05"}, {-2.5e-7, "-2.5E-07"},     {123456789012345678.0, "1.2345678901234568E+17"},
        {0.0, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberFormat::FormatRoundTrip(c.v), QString::fromLatin1(c.out)) << c.v;
}

TEST(CompositeFormatTest, PlaceholdersAndBraces)
{
    EXPECT_EQ(CompositeFormat::FormatArgs(u"{0} of {1}", 3, QStringLiteral("x")), QStringLiteral("3 of x"));
    // Doubled braces stand for literal ones: the pattern reads as "{{", then "{0}", then "}}".
    EXPECT_EQ(CompositeFormat::FormatArgs(u"{{{0}}}", 1), QStringLiteral("{1}"));
    // 12.25 is exact in binary, so this is a true tie and rounds away from zero.
    EXPECT_EQ(CompositeFormat::FormatArgs(u"{0:F1} ms", 12.25), QStringLiteral("12.3 ms"));
    // A positive width pads on the left, a negative one on the right.
    EXPECT_EQ(CompositeFormat::FormatArgs(u"[{0,4}|{0,-4}]", 7), QStringLiteral("[   7|7   ]"));
    EXPECT_EQ(CompositeFormat::FormatArgs(u"{0:N0}", qint64(1234567)), QStringLiteral("1,234,567"));
    EXPECT_EQ(CompositeFormat::FormatArgs(u"{0:D3}/{0:X}", 10), QStringLiteral("010/A"));
    EXPECT_EQ(CompositeFormat::FormatArgs(u"{0:0.00}", 3.14159), QStringLiteral("3.14"));
    EXPECT_EQ(CompositeFormat::FormatArgs(u"{0}", 2.5), QStringLiteral("2.5"));
}

TEST(CompositeFormatTest, MalformedOrMissingArgumentsFail)
{
    // Only argument 0 is supplied below, so "{1}" is out of range; the others have an unclosed or
    // stray brace or an index that is not a number.
    const char16_t* bad[] = {u"{1}", u"{0", u"}", u"{x}", u"{0:F1", u"a { b"};
    for (const char16_t* p : bad)
        EXPECT_THROW(CompositeFormat::FormatArgs(p, 1), FormatError) << QStringView(p).toString().toStdString();
}
