/*
 * Runs a table of command lines through the splitter and compares the whole resulting list, so the
 * number of arguments, their order and empty ones all count.
 */
#include "system/CommandLineArguments.h"

#include "support/NamedCases.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase
{
    const char* name;
    // Null and empty text both give an empty list, without even a program name.
    NullableString commandLine;
    QStringList expected;
};

PELAGON_PRINT_CASE_NAME(SplitCase)

class CommandLineArgumentsSplit : public ::testing::TestWithParam<SplitCase>
{};

TEST_P(CommandLineArgumentsSplit, FollowsTheWindowsRules)
{
    EXPECT_EQ(CommandLineArguments::Split(GetParam().commandLine), GetParam().expected);
}

// Shortens the table below and is undefined right after it, so the one-letter macro cannot touch
// other code.
#define Q QStringLiteral

// The first token follows simpler rules: a quote ends it even after a backslash, and a newline
// ends it too, though the newline then stays in the next argument. In later arguments, backslashes
// count in pairs before a quote. Two give one backslash and the quote still groups, so a\\"b c"
// becomes a\b c; three give one backslash and a literal quote, so a\\\"b becomes a\"b.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineArgumentsSplit,
    ::testing::Values(SplitCase{"Null", std::nullopt, {}}, SplitCase{"Empty", QString(), {}}, SplitCase{"BlanksOnly", Q(" \t  "), {}},
                      SplitCase{"ProgramOnly", Q("Pelagon-dev"), {Q("Pelagon-dev")}},
                      SplitCase{"QuotedPathWithBlanks",
                                Q("app \"C:\\Program Files\\Pelagon\\x.json\" --tun"),
                                {Q("app"), Q("C:\\Program Files\\Pelagon\\x.json"), Q("--tun")}},
                      SplitCase{"QuotedProgramKeepsBackslashes",
                                Q("\"C:\\Pelagon dir\\app.exe\\\" --connect-node=abc"),
                                {Q("C:\\Pelagon dir\\app.exe\\"), Q("--connect-node=abc")}},
                      SplitCase{"ProgramTokenEndsAtAnyWhiteSpace", Q("app\nx y"), {Q("app"), Q("\nx"), Q("y")}},
                      SplitCase{"LeadingBlankGivesEmptyProgram", Q("  a b"), {Q(""), Q("a"), Q("b")}},
                      SplitCase{"EmptyQuotedArgument", Q("app \"\" b"), {Q("app"), Q(""), Q("b")}},
                      SplitCase{"TrailingBlanksAddNothing", Q("app a   "), {Q("app"), Q("a")}},
                      SplitCase{"BackslashesNotBeforeAQuoteAreLiteral", Q("app a\\\\b c\\"), {Q("app"), Q("a\\\\b"), Q("c\\")}},
                      SplitCase{"EvenBackslashesBeforeQuote", Q("app a\\\\\"b c\""), {Q("app"), Q("a\\b c")}},
                      SplitCase{"OddBackslashesBeforeQuote", Q("app a\\\"b"), {Q("app"), Q("a\"b")}},
                      SplitCase{"ThreeBackslashesBeforeQuote", Q("app a\\\\\\\"b"), {Q("app"), Q("a\\\"b")}},
                      SplitCase{"QuotesInsideAWord", Q("app ab\"c d\"e f"), {Q("app"), Q("abc de"), Q("f")}},
                      SplitCase{"TripleQuoteGivesLiteralQuote", Q("app \"\"\"a\"\"\" b"), {Q("app"), Q("\"a\""), Q("b")}},
                      SplitCase{"TabSeparates", Q("app\ta\tb"), {Q("app"), Q("a"), Q("b")}},
                      SplitCase{"UnclosedQuoteRunsToTheEnd", Q("app \"a b"), {Q("app"), Q("a b")}}),
    TestSupport::CaseName());

#undef Q

} // namespace
