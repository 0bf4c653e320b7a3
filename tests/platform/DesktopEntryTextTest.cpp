/*
 * Feeds raw text to the escaping and quoting helpers of DesktopEntryText and compares the results
 * with the exact characters expected in a desktop entry file. The first test covers plain values,
 * the second Exec arguments, which are quoted first and value-escaped afterwards, and the last the
 * characters allowed in an identifier.
 */
#include "platform/DesktopEntryText.h"

#include <gtest/gtest.h>

TEST(DesktopEntryTextTest, EscapesValuesSoNothingStartsANewLine)
{
    struct Case
    {
        QString in;
        QString out;
    };
    // Line breaks, tabs and backslashes become two-character escapes, and a leading blank becomes
    // \s. The bell character and U+2028 are dropped instead, while = ; [ ] pass unchanged inside a
    // value.
    const Case cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a\nb"), QStringLiteral("a\\nb")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\\r\\nb")},
        {QStringLiteral("a\\b"), QStringLiteral("a\\\\b")},
        {QStringLiteral(" lead"), QStringLiteral("\\slead")},
        {QStringLiteral("tab\there"), QStringLiteral("tab\\there")},
        {QStringLiteral("k=v;[g]"), QStringLiteral("k=v;[g]")},
        {QStringLiteral("bell\x07"), QStringLiteral("bell")},
        {QStringLiteral("sep") + QChar(0x2028) + QStringLiteral("x"), QStringLiteral("sepx")},
    };
    for (const Case& c : cases) {
        const QString escaped = DesktopEntryText::EscapeValue(c.in);
        EXPECT_EQ(escaped, c.out) << c.in.toStdString();
        EXPECT_FALSE(escaped.contains(QLatin1Char('\n')));
        EXPECT_FALSE(escaped.contains(QLatin1Char('\r')));
    }
}

TEST(DesktopEntryTextTest, QuotesExecArgumentsAndDoublesPercent)
{
    EXPECT_EQ(DesktopEntryText::QuoteExecArgument(QStringLiteral("/opt/My App/pelagon")), QStringLiteral("\"/opt/My App/pelagon\""));
    // Quote, backtick, dollar and backslash each get a backslash; % is doubled, because a single
    // one starts a field code in Exec.
    EXPECT_EQ(DesktopEntryText::QuoteExecArgument(QStringLiteral("a\"b`c$d\\e%f")), QStringLiteral("\"a\\\"b\\`c\\$d\\\\e%%f\""));
    // The value escaping comes on top of the quoting: one backslash in the
    // argument becomes four characters in the file.
    EXPECT_EQ(DesktopEntryText::ExecValue(QStringLiteral("/x\\y"), {QStringLiteral("--a=%1")}),
              QStringLiteral("\"/x\\\\\\\\y\" \"--a=%%1\""));
}

TEST(DesktopEntryTextTest, IdentifiersAreAsciiLettersDigitsAndHyphens)
{
    EXPECT_TRUE(DesktopEntryText::IsValidIdentifier(QStringLiteral("connect-1")));
    for (const QString& bad :
         {QString(), QStringLiteral("a b"), QStringLiteral("a;b"), QStringLiteral("a]"), QStringLiteral("ä"), QStringLiteral("a_b")})
        EXPECT_FALSE(DesktopEntryText::IsValidIdentifier(bad)) << bad.toStdString();
}
