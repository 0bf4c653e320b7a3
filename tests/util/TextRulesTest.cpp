#include "util/TextRules.h"

#include <gtest/gtest.h>

TEST(TextRulesTest, TrimUsesUnicodeWhiteSpace)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral(" \t a b \r\n"), QStringLiteral("a b")},
        {QString(QChar(0x3000)) + QStringLiteral("x") + QChar(0x00A0), QStringLiteral("x")},
        {QString(QChar(0x2028)) + QStringLiteral("x") + QChar(0x205F), QStringLiteral("x")},
        // Zero-width space is not white space.
        {QString(QChar(0x200B)) + QStringLiteral("x"), QString(QChar(0x200B)) + QStringLiteral("x")},
        {QStringLiteral("   "), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextRules::Trim(c.in), c.out) << c.in.toStdString();
}

TEST(TextRulesTest, NullAndWhiteSpaceAreTold)
{
    EXPECT_TRUE(TextRules::IsNullOrWhiteSpace(std::nullopt));
    EXPECT_TRUE(TextRules::IsNullOrWhiteSpace(QString()));
    EXPECT_TRUE(TextRules::IsNullOrWhiteSpace(QStringLiteral(" \u3000")));
    EXPECT_FALSE(TextRules::IsNullOrWhiteSpace(QStringLiteral(" a")));
    EXPECT_TRUE(TextRules::IsNullOrEmpty(QString()));
    EXPECT_FALSE(TextRules::IsNullOrEmpty(QStringLiteral(" ")));
    EXPECT_FALSE(TextRules::Trim(NullableString()).has_value());
}

TEST(TextRulesTest, IgnoringCaseFoldsAsciiOnly)
{
    EXPECT_TRUE(TextRules::EqualsIgnoreCase(u"VLESS", u"vless"));
    EXPECT_FALSE(TextRules::EqualsIgnoreCase(u"É", u"é"));
    EXPECT_TRUE(TextRules::StartsWithIgnoreCase(u"Hysteria2://x", u"hysteria2://"));
    EXPECT_TRUE(TextRules::EndsWithIgnoreCase(u"file.JSON", u".json"));
    EXPECT_EQ(TextRules::IndexOfIgnoreCase(u"abcABC", u"CA"), 2);
    EXPECT_EQ(TextRules::ToLowerAscii(u"ÀbC"), QStringLiteral("Àbc"));
}

TEST(TextRulesTest, IntegerParsingTable)
{
    const struct
    {
        const char16_t* in;
        std::optional<qint64> out32;
        std::optional<qint64> out64;
    } cases[] = {
        {u"42", 42, 42},
        {u"  -17\t", -17, -17},
        {u"+8", 8, 8},
        {u"2147483647", 2147483647, 2147483647},
        {u"2147483648", std::nullopt, 2147483648LL},
        {u"-2147483648", -2147483648LL, -2147483648LL},
        {u"-9223372036854775808", std::nullopt, std::numeric_limits<qint64>::min()},
        {u"9223372036854775808", std::nullopt, std::nullopt},
        {u"1.0", std::nullopt, std::nullopt},
        {u"1e3", std::nullopt, std::nullopt},
        {u"", std::nullopt, std::nullopt},
        {u"-", std::nullopt, std::nullopt},
        {u"1 2", std::nullopt, std::nullopt},
        {u"\u0661", std::nullopt, std::nullopt},  // Arabic-Indic digit one
        {u"\u00A01", std::nullopt, std::nullopt}, // no-break space is not number white space
    };
    for (const auto& c : cases) {
        const QStringView in(c.in);
        const auto r32 = TextRules::ParseInt32(in);
        const auto r64 = TextRules::ParseInt64(in);
        EXPECT_EQ(r32.has_value(), c.out32.has_value()) << in.toString().toStdString();
        if (r32 && c.out32) {
            EXPECT_EQ(*r32, *c.out32);
        }
        EXPECT_EQ(r64, c.out64) << in.toString().toStdString();
    }
}
