/*
 * Checks how a jump list request is read from the command line and written back to it. Parsing has
 * three outcomes: no request at all, a request with a usable id, and a request whose id is empty
 * because the argument was malformed or over a limit. The round trip then shows that an id with
 * reserved and non-ASCII characters survives escaping and parsing.
 */
#include "system/JumpListRequest.h"

#include "models/InvalidOperationError.h"

#include <gtest/gtest.h>

TEST(JumpListRequestTest, ParsesTheConnectArgument)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        std::optional<QString> id; // none: no request
    };
    const QString prefix = QStringLiteral("--connect-node=");
    // Two limits are tested at their edges: 2048 characters of raw text and 512 of decoded id. The
    // raw cases decode to 227 + 5 = 232 and 227 + 6 = 233 characters, far below 512, so only the
    // raw limit can decide them.
    const Case cases[] = {
        {"no such argument", {QStringLiteral("/opt/p"), QStringLiteral("--startup-minimized")}, std::nullopt},
        {"prefix alone is too short to be a match", {QStringLiteral("--connect-node")}, std::nullopt},
        {"capital prefix", {QStringLiteral("/opt/p"), QStringLiteral("--CONNECT-NODE=abc")}, QStringLiteral("abc")},
        {"empty id", {prefix}, QString()},
        {"two requests are malformed", {prefix + QStringLiteral("a"), prefix + QStringLiteral("b")}, QString()},
        {"percent-decoded", {prefix + QStringLiteral("a%20b%25")}, QStringLiteral("a b%")},
        {"invalid escape stays", {prefix + QStringLiteral("a%zz%4")}, QStringLiteral("a%zz%4")},
        {"control character", {prefix + QStringLiteral("a%0Ab")}, QString()},
        {"C1 control character", {prefix + QStringLiteral("a%C2%85b")}, QString()},
        // 227 escaped three-byte characters are 2043 characters of raw text.
        {"raw of 2048",
         {prefix + QStringLiteral("%E4%B8%80").repeated(227) + QStringLiteral("aaaaa")},
         QString(227, QChar(0x4E00)) + QStringLiteral("aaaaa")},
        {"raw of 2049", {prefix + QStringLiteral("%E4%B8%80").repeated(227) + QStringLiteral("aaaaaa")}, QString()},
        {"id of 512", {prefix + QString(512, QLatin1Char('a'))}, QString(512, QLatin1Char('a'))},
        {"id of 513", {prefix + QString(513, QLatin1Char('a'))}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = JumpListRequest::Parse(c.arguments);
        // Must stop the test on a mismatch, because the comparison below dereferences c.id and
        // relies on both sides having a value.
        ASSERT_EQ(r.has_value(), c.id.has_value());
        if (r) {
            ASSERT_TRUE(r->ServerId.has_value());
            EXPECT_EQ(*r->ServerId, *c.id);
        }
    }
}

TEST(JumpListRequestTest, ArgumentsRoundTrip)
{
    const QString id = QStringLiteral("a b%c/ä~._-");
    const QString argument = JumpListRequest(id).ToArguments();
    // The UTF-8 bytes of ä are escaped one by one as %C3%A4, while ~ . _ and - stay as they are.
    EXPECT_EQ(argument, QStringLiteral("--connect-node=a%20b%25c%2F%C3%A4~._-"));
    const auto back = JumpListRequest::Parse({argument});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, JumpListRequest(id));
    // A request without an id has no argument form, so it throws rather than returning a bare
    // prefix.
    EXPECT_THROW(JumpListRequest().ToArguments(), InvalidOperationError);
}
