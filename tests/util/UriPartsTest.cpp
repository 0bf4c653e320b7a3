/*
 * Checks which links the parser accepts and how it cuts them into scheme, user part, host, port,
 * path, query and fragment. The pieces come back as written, with percent escapes and letter case
 * untouched, so decoding is left to the caller. A refused text gives an empty optional, and flags
 * tell a part that is missing from one that is present but empty.
 */
#include "util/UriParts.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(UriPartsTest, SplitsEveryComponentRaw)
{
    const auto uri = UriParts::TryParse(u"vless://a%20b@Example.COM:443/p/q?type=ws&x=%41#My%20Node");
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->Scheme, u"vless");
    EXPECT_TRUE(uri->HasAuthority);
    EXPECT_TRUE(uri->HasUserInfo);
    EXPECT_EQ(uri->UserInfo, u"a%20b");
    EXPECT_EQ(uri->Host, u"Example.COM");
    EXPECT_EQ(uri->Port, 443);
    EXPECT_EQ(uri->Path, u"/p/q");
    EXPECT_EQ(uri->Query, u"type=ws&x=%41");
    EXPECT_EQ(uri->Fragment, u"My%20Node");
}

TEST(UriPartsTest, AcceptedShapes)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* userInfo;
        const char16_t* host;
        int port;
        const char16_t* query;
        const char16_t* fragment;
    };
    // A port of -1 means none was given, also after a bare colon, whereas 0 is a real value and
    // leading zeros are dropped. The last "@" ends the user part, so "p@ss word@h:1" splits into
    // "p@ss word" and "h". A "#" ends the query search, which leaves a later "?" inside the
    // fragment.
    const Case cases[] = {
        {u"trojan://pw@host", u"pw", u"host", -1, u"", u""},
        {u"trojan://pw@host:", u"pw", u"host", -1, u"", u""},
        {u"x://[2001:db8::1]:8443", u"", u"[2001:db8::1]", 8443, u"", u""},
        {u"x://u@[::ffff:1.2.3.4]", u"u", u"[::ffff:1.2.3.4]", -1, u"", u""},
        {u"x://h:0", u"", u"h", 0, u"", u""},
        {u"x://h:00443", u"", u"h", 443, u"", u""},
        {u"x://h:65535", u"", u"h", 65535, u"", u""},
        // Raw international text, blanks and "@" in the user part are what links carry.
        {u"trojan://p@ss word@h:1?a=б в#Сервер 🇩🇪 节点", u"p@ss word", u"h", 1, u"a=б в", u"Сервер 🇩🇪 节点"},
        {u"x://h:1#frag?not-a-query", u"", u"h", 1, u"", u"frag?not-a-query"},
        {u"x://h:1?q#", u"", u"h", 1, u"q", u""},
        {u"x://例子.测试:80", u"", u"例子.测试", 80, u"", u""},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const auto uri = UriParts::TryParse(text);
        ASSERT_TRUE(uri) << text.toStdString();
        EXPECT_EQ(uri->UserInfo, QString::fromUtf16(c.userInfo)) << text.toStdString();
        EXPECT_EQ(uri->Host, QString::fromUtf16(c.host)) << text.toStdString();
        EXPECT_EQ(uri->Port, c.port) << text.toStdString();
        EXPECT_EQ(uri->Query, QString::fromUtf16(c.query)) << text.toStdString();
        EXPECT_EQ(uri->Fragment, QString::fromUtf16(c.fragment)) << text.toStdString();
    }
}

TEST(UriPartsTest, AbsentAndEmptyPartsAreTold)
{
    const auto bare = UriParts::TryParse(u"x://h");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->HasUserInfo);
    EXPECT_FALSE(bare->HasQuery);
    EXPECT_FALSE(bare->HasFragment);
    // Each delimiter is present with nothing belonging to it. The texts alone could not tell this
    // from the bare link above, so the flags have to.
    const auto empty = UriParts::TryParse(u"x://@h?#");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->HasUserInfo);
    EXPECT_TRUE(empty->HasQuery);
    EXPECT_TRUE(empty->HasFragment);
}

TEST(UriPartsTest, RejectedShapes)
{
    // A host is required, so a user part or a port alone is refused. Port 65536 is one past the
    // top, and the 20-digit port must fail rather than wrap round. An IPv6 address needs its
    // brackets, since its colons would otherwise be confused with the port's.
    const char16_t* cases[] = {
        u"",
        u"no-scheme-here",
        u"://host",
        u"1x://host",
        u"x y://host",
        u"x://",
        u"x://user@",
        u"x://:443",
        u"x://host:65536",
        u"x://host:99999999999999999999",
        u"x://host:-1",
        u"x://host:4a",
        u"x://host:443:1",
        u"x://2001:db8::1:443",
        u"x://[2001:db8::1",
        u"x://[not-v6]:1",
        u"x://[::1]x",
        u"x://ho st:1",
        u"x://ho<st",
    };
    for (const char16_t* c : cases)
        EXPECT_FALSE(UriParts::TryParse(QString::fromUtf16(c))) << QString::fromUtf16(c).toStdString();
}

TEST(UriPartsTest, TooLongTextIsRefused)
{
    // The prefix adds 6 characters to MaxLength, and the shape is otherwise an accepted one, so
    // the length alone decides.
    const QString longText = QStringLiteral("x://h/") + QString(UriParts::MaxLength, QLatin1Char('a'));
    EXPECT_FALSE(UriParts::TryParse(longText));
}

} // namespace
