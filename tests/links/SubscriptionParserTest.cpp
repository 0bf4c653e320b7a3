#include "links/SubscriptionParser.h"

#include "links/NodeLinkParser.h"
#include "models/AppJsonSerializerContext.h"
#include "models/ServerEntry.h"
#include "util/Base64Text.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {

const QString kTrojan = QStringLiteral("trojan://secret@tj.example.com:443?sni=a.example.com#Trojan%20One");
const QString kVless
    = QStringLiteral("vless://11111111-2222-3333-4444-555555555555@vl.example.com:8443?security=tls&type=ws&path=%2Fws#Vless");
const QString kSocks = QStringLiteral("socks5://user:pass@10.0.0.1:1080#Socks");

const char* kClash = "proxies:\n"
                     "  - {name: c1, type: ss, server: ss.example.com, port: 8388, cipher: aes-128-gcm, password: p}\n"
                     "  - {name: c2, type: trojan, server: tj.example.com, port: 443, password: q}\n"
                     "  - {name: skipped, type: http, server: h.example.com, port: 80}\n";

// What identifies an entry in these tests: everything but its Id.
QString Describe(const ServerEntry& e)
{
    return QStringList{e.Protocol().value_or("<null>"), e.Name().value_or("<null>"),     e.Host().value_or("<null>"),
                       QString::number(e.Port()),       e.Password().value_or("<null>"), e.Uuid().value_or("<null>")}
        .join(u'|');
}

QStringList DescribeAll(const QList<std::shared_ptr<ServerEntry>>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out.append(Describe(*e));
    return out;
}

QString Base64(const QString& text, bool url = false)
{
    return url ? Base64Text::EncodeUrl(text.toUtf8()) : Base64Text::Encode(text.toUtf8());
}

QString WrapLines(const QString& text, int width)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); i += width)
        out += text.mid(i, width) + QStringLiteral("\r\n");
    return out;
}

} // namespace

TEST(SubscriptionParserTest, PlainAndBase64BodiesGiveTheSameEntries)
{
    const QString plain = kTrojan + QStringLiteral("\r\n\r\n  ") + kVless + QStringLiteral("  \r\nnot a link\n") + kSocks;
    const QStringList expected = DescribeAll(SubscriptionParser::Parse(plain));
    ASSERT_EQ(expected.size(), 3);
    EXPECT_EQ(expected[0], "trojan|Trojan One|tj.example.com|443|secret|");
    EXPECT_EQ(expected[1], "vless|Vless|vl.example.com|8443||11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(expected[2], "socks|Socks|10.0.0.1|1080|pass|");

    const QString bodies[] = {
        Base64(plain),
        WrapLines(Base64(plain), 76),               // line breaks inside the base64 text
        Base64(plain, true),                        // base64url without padding
        QStringLiteral("\uFEFF  ") + Base64(plain), // byte-order mark and blanks before it
        Base64(QStringLiteral("\uFEFF\uFEFF") + plain),
        QStringLiteral("\uFEFF") + plain,
        QString(plain).replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(u'\n', u'\r'), // CR alone ends lines
        Base64(QString(plain).replace(u'\n', u'\r')),
    };
    for (const QString& body : bodies)
        EXPECT_EQ(DescribeAll(SubscriptionParser::Parse(body)), expected) << body.left(60).toStdString();
}

TEST(SubscriptionParserTest, EveryEntryIsNew)
{
    const auto first = SubscriptionParser::Parse(kTrojan + u'\n' + kTrojan);
    ASSERT_EQ(first.size(), 2);
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(first[0]->Id(), first[1]->Id());
}

TEST(SubscriptionParserTest, DecodedTextWithZeroCharacterIsReadAsPlainText)
{
    const QString decoded = kTrojan + QStringLiteral("\n") + QChar(0) + QStringLiteral("\n");
    EXPECT_TRUE(SubscriptionParser::Parse(Base64(decoded)).isEmpty());
    EXPECT_EQ(SubscriptionParser::Parse(Base64(kTrojan)).size(), 1);
}

TEST(SubscriptionParserTest, ClashBodies)
{
    const QStringList expected = {"ss|c1|ss.example.com|8388|p|", "trojan|c2|tj.example.com|443|q|"};
    EXPECT_EQ(DescribeAll(SubscriptionParser::Parse(QString::fromUtf8(kClash))), expected);
    EXPECT_EQ(DescribeAll(SubscriptionParser::Parse(Base64(QString::fromUtf8(kClash)))), expected);
    EXPECT_EQ(DescribeAll(SubscriptionParser::Parse(QStringLiteral("\uFEFF") + QString::fromUtf8(kClash))), expected);

    // One readable link keeps the whole body away from the Clash reader.
    const QStringList linkOnly = DescribeAll(SubscriptionParser::Parse(QString::fromUtf8(kClash) + kTrojan));
    ASSERT_EQ(linkOnly.size(), 1);
    EXPECT_TRUE(linkOnly[0].startsWith("trojan|Trojan One"));
}

TEST(SubscriptionParserTest, BodiesWithoutServersGiveAnEmptyList)
{
    const NullableString bodies[] = {
        std::nullopt,
        QString(),
        QStringLiteral(" \r\n\t "),
        QStringLiteral("proxies: [\n  - {type: ss"), // invalid YAML
        QStringLiteral("proxies:\n  - a\n  - a: 1\n    a: 2\n"),
        QStringLiteral("hello world"),
        QStringLiteral("aGVsbG8gd29ybGQ="), // base64 of plain words
        QStringLiteral("socks://10.0.0.1:1080"),
        QStringLiteral("#"),
    };
    for (const NullableString& body : bodies)
        EXPECT_TRUE(SubscriptionParser::Parse(body).isEmpty()) << body.value_or("<null>").toStdString();
}

TEST(SubscriptionParserTest, HostileBodiesGiveAnEmptyListQuickly)
{
    const auto repeat = [](const char* piece, int times) {
        QByteArray out;
        out.reserve(qsizetype(strlen(piece)) * times);
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    QByteArray bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 12; ++i) {
        const QByteArray prev = "*a" + QByteArray::number(i - 1);
        bomb += "a" + QByteArray::number(i) + ": &a" + QByteArray::number(i) + " [" + repeat((prev + ", ").constData(), 9) + prev + "]\n";
    }
    bomb += "proxies: [*a11]\n";

    const QByteArray bodies[] = {
        repeat("[", 1000000),
        "proxies: " + repeat("{a: ", 200000),
        repeat("- ", 300000),
        bomb,
        QByteArray(8 * 1024 * 1024, 'A') + "!", // megabytes on one line, not base64
        QByteArray(6 * 1024 * 1024, 'A'),       // megabytes of base64 of zero bytes
        "trojan:" + QByteArray(3 * 1024 * 1024, '/'),
        QByteArray("proxies:\n  - {type: ss, server: h\0, port: 1}\n", 45),
        QByteArray("\xff\xfe\xfd proxies: \xc3\x28"),
        repeat("\n", 2000000),
    };
    for (const QByteArray& body : bodies) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(SubscriptionParser::Parse(QString::fromUtf8(body)).isEmpty()) << body.left(40).toStdString();
        // Generous: a hang or a quadratic path takes far longer than this.
        EXPECT_LT(timer.elapsed(), 20000) << body.left(40).toStdString();
    }
}

// A body is read line after line with buffers that go from one link to the
// next; every entry must still be what its link gives when read alone: long
// lines before short ones, non-ASCII lines, enough vmess links for the reader
// to keep their keys, and rejected links in between.
TEST(SubscriptionParserTest, EveryLinkOfABodyReadsAsItDoesAlone)
{
    auto vmess = [](const QString& json) { return QStringLiteral("vmess://") + Base64(json); };
    QStringList links;
    for (int i = 0; i < 12; ++i) {
        links << vmess(QStringLiteral(R"({"v":"2","ps":"VMess %1","add":"h%1.example.com","port":"%2","id":"id-%1","aid":%1,)"
                                      R"("net":"ws","path":"/p%1","host":"w%1","tls":"%3","sni":"s%1","fp":"chrome"})")
                           .arg(i)
                           .arg(400 + i)
                           .arg(i % 2 ? QStringLiteral("tls") : QString()));
        if (i % 4 == 1)
            links << vmess(QStringLiteral(R"({"ps":"wrong type","add":"x","port":[1]})"));
        if (i % 4 == 2)
            links << QStringLiteral("vless://") + QString(300, QLatin1Char('u')) + QStringLiteral("@long.example.com:1?type=grpc#Long");
        if (i % 4 == 3)
            links << QStringLiteral("trojan://pw@t.example.com:1#Na%C3%AFve%20\u00e9t\u00e9") << QStringLiteral("ss://x");
    }
    links << kTrojan << kSocks << QStringLiteral("hysteria2://auth@h.example.com:443?obfs=salamander&obfs-password=o%22b#Hy2")
          << QStringLiteral("hysteria2://auth@h.example.com:443?obfs=salamander&obfs-password=ob&fm=%7B%22udp%22%3A%5B%5D%7D#Hy2fm");

    auto text = [](const std::shared_ptr<ServerEntry>& e) {
        e->SetId(QStringLiteral("same"));
        return QString::fromUtf8(AppJsonSerializerContext::Write(*e));
    };
    QStringList alone;
    for (const QString& link : links) {
        if (auto e = NodeLinkParser::Parse(link))
            alone << text(e);
    }
    ASSERT_EQ(alone.size(), 12 + 3 + 3 + 4);
    for (const QString& body : {Base64(links.join(QStringLiteral("\r\n"))), links.join(u'\n')}) {
        QStringList together;
        for (const auto& e : SubscriptionParser::Parse(body))
            together << text(e);
        EXPECT_EQ(together, alone);
    }
}
