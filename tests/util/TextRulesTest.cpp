/*
 * Pins the text helpers with tables of inputs and expected answers: trimming by Unicode white
 * space, case folding limited to ASCII letters, and strict parsing of integers. The search that
 * ignores case is checked twice, first against positions written by hand and then, over all short
 * strings of a small alphabet, against a plain reference search. Both rounds also demand that
 * folding text and needle and then searching ordinally finds a match exactly when the direct
 * search does, so callers may keep folded keys and get the same answers.
 */
#include "util/TextRules.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(TextRulesTest, TrimUsesUnicodeWhiteSpace)
{
    const struct
    {
        QString in;
        // Blanks go from both ends only, so the one inside "a b" stays. QString compares null and
        // empty as equal, so the last row accepts either for an all-blank text.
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
    // A single blank separates the two predicates: it is white space, but it is not empty.
    EXPECT_FALSE(TextRules::IsNullOrEmpty(QStringLiteral(" ")));
    // An absent value has to stay absent through trimming and must not turn into an empty string.
    EXPECT_FALSE(TextRules::Trim(NullableString()).has_value());
}

TEST(TextRulesTest, IgnoringCaseFoldsAsciiOnly)
{
    EXPECT_TRUE(TextRules::EqualsIgnoreCase(u"VLESS", u"vless"));
    EXPECT_FALSE(TextRules::EqualsIgnoreCase(u"É", u"é"));
    EXPECT_TRUE(TextRules::StartsWithIgnoreCase(u"Hysteria2://x", u"hysteria2://"));
    EXPECT_TRUE(TextRules::EndsWithIgnoreCase(u"file.JSON", u".json"));
    // The match starts at the small c at index 2 and runs on into the capital A, so one hit may
    // mix cases that differ from the needle's.
    EXPECT_EQ(TextRules::IndexOfIgnoreCase(u"abcABC", u"CA"), 2);
    EXPECT_EQ(TextRules::ToLowerAscii(u"ÀbC"), QStringLiteral("Àbc"));
}

// The search rule stated plainly: the first position where every unit equals the
// needle's, ASCII letters folded, every other unit compared exactly.
qsizetype naiveIndexOfIgnoreCase(QStringView text, QStringView needle, qsizetype from)
{
    // 'A' is 65 and 'a' is 97, hence the 32. The sum is an int, and the cast brings it back to
    // char16_t so that both branches have one type.
    auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
    // A negative start counts as 0. The bound keeps text[i + j] in range and also settles the
    // empty needle: in "abc" a start of 2 gives 2, while a start of 4 fails 4 + 0 <= 3 and gives
    // -1.
    for (qsizetype i = std::max<qsizetype>(from, 0); i + needle.size() <= text.size(); ++i) {
        qsizetype j = 0;
        while (j < needle.size() && fold(text[i + j].unicode()) == fold(needle[j].unicode()))
            ++j;
        if (j == needle.size())
            return i;
    }
    return -1;
}

TEST(TextRulesTest, SearchIgnoringCaseMatchesTheRuleAndTheFoldedKey)
{
    const struct
    {
        const char16_t* text;
        const char16_t* needle;
        qsizetype from;
        qsizetype expected;
    } cases[] = {
        {u"Tokyo 0001 · IPLC", u"tok", 0, 0},
        {u"Tokyo 0001 · IPLC", u"iplc", 0, 13},
        {u"Tokyo 0001 · IPLC", u"· i", 0, 11},
        {u"aaaAB", u"aab", 0, 2}, // a false start before the match
        {u"abcABC", u"CA", 0, 2},
        {u"abcABC", u"abc", 1, 3},
        {u"abc", u"abcd", 0, -1},
        {u"abc", u"", 2, 2},
        {u"abc", u"", 4, -1},
        {u"[Z]", u"[z]", 0, 0}, // '[' and ']' sit beside the capitals, unfolded
        {u"@`{", u"@`{", 0, 0},
        {u"@", u"`", 0, -1},
        {u"Straße", u"STRASSE", 0, -1},    // no full case mapping
        {u"STRAẞE", u"straße", 0, -1},     // nor capital sharp s
        {u"İstanbul", u"istanbul", 0, -1}, // Turkish dotted capital I stays itself
        {u"İstanbul", u"İSTAN", 0, 0},
        {u"Dıyarbakır", u"DIYAR", 0, -1}, // dotless i stays itself
        {u"ΑΘΗΝΑ", u"αθηνα", 0, -1},      // Greek is compared exactly
        {u"Σοφία", u"Σοφ", 0, 0},
        {u"Kelvin", u"kelvin", 0, -1}, // the Kelvin sign is no K here
        {u"上海 BGP 专线", u"bgp", 0, 3},
        {u"上海 BGP 专线", u"专线", 0, 7},
        {u"🇯🇵 Tokyo 🚀", u"🚀", 0, 11},
        {u"🇯🇵 Tokyo 🚀", u"TOKYO", 0, 5},
        {u"🇯🇵 Tokyo", u"\xDDEF", 0, 1}, // a unit of a surrogate pair is a unit too
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const QString needle = QString::fromUtf16(c.needle);
        const std::string label = (text + u'/' + needle).toStdString();
        EXPECT_EQ(TextRules::IndexOfIgnoreCase(text, needle, c.from), c.expected) << label;
        EXPECT_EQ(naiveIndexOfIgnoreCase(text, needle, c.from), c.expected) << label;
        // The ordinal check takes no start position, so only rows that search from 0 can be
        // compared with it.
        if (c.from == 0) {
            EXPECT_EQ(TextRules::ContainsOrdinal(TextRules::FoldAsciiCase(text), TextRules::FoldAsciiCase(needle)), c.expected >= 0)
                << label;
        }
    }
    // Every short text over an alphabet of look-alikes, against every shorter needle.
    const QString alphabet = QStringLiteral("aAzZ@[`{ßİı\u212A");
    // Entry n holds all strings of n units, seeded with the empty string for n = 0. With 12 units
    // in the alphabet the lists grow to 1, 12, 144 and 1728 strings.
    QList<QStringList> byLength{{QString()}};
    for (int length = 1; length <= 3; ++length) {
        QStringList next;
        for (const QString& t : std::as_const(byLength.last()))
            for (QChar c : alphabet)
                next << t + c;
        // Appended only after the loops above are done, because growing byLength may move the list
        // they are reading.
        byLength << next;
    }
    for (const QStringList& texts : std::as_const(byLength)) {
        for (const QString& text : texts) {
            // Needles longer than the text take part too, which covers the -1 answer at the
            // shortest lengths.
            for (int needleLength = 0; needleLength <= 2; ++needleLength) {
                for (const QString& needle : std::as_const(byLength[needleLength])) {
                    const qsizetype expected = naiveIndexOfIgnoreCase(text, needle, 0);
                    // ASSERT ends the test at the first mismatch; the sweep makes 1885 * 157,
                    // nearly 296,000, comparisons, and one broken rule could fail a great many of
                    // them.
                    ASSERT_EQ(TextRules::IndexOfIgnoreCase(text, needle), expected) << text.toStdString() << "/" << needle.toStdString();
                    ASSERT_EQ(TextRules::ContainsOrdinal(TextRules::FoldAsciiCase(text), TextRules::FoldAsciiCase(needle)), expected >= 0);
                }
            }
        }
    }
}

TEST(TextRulesTest, TheFoldedKeySharesATextWithoutCapitals)
{
    const QString lower = QStringLiteral("tokyo · 上海");
    // This compares addresses, not characters: equal pointers show that a text with nothing to
    // fold comes back on the same buffer, without a copy.
    EXPECT_EQ(TextRules::FoldAsciiCase(lower).constData(), lower.constData());
    const QString mixed = QStringLiteral("Tokyo · IPLC");
    EXPECT_EQ(TextRules::FoldAsciiCase(mixed), QStringLiteral("tokyo · iplc"));
    // The source must keep its capitals, so folding may not write into a buffer it shares with the
    // caller's string.
    EXPECT_EQ(mixed, QStringLiteral("Tokyo · IPLC"));
}

TEST(TextRulesTest, IntegerParsingTable)
{
    // The two columns part at the 32-bit limits: 2147483648 is one too many for 32 bits and parses
    // only as 64, while -2147483648 still fits both. One sign and outer blanks or tabs are
    // accepted; fractions, exponents and inner blanks are not.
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
        // EXPECT does not stop the test, so both optionals are checked again before they are
        // dereferenced.
        if (r32 && c.out32) {
            EXPECT_EQ(*r32, *c.out32);
        }
        EXPECT_EQ(r64, c.out64) << in.toString().toStdString();
    }
}
