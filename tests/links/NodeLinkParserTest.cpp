#include "links/NodeLinkParser.h"

#include "models/AppJsonSerializerContext.h"
#include "models/ServerEntry.h"
#include "util/Base64Text.h"
#include "util/JsonParser.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <utility>
#include <vector>

namespace {

using Expected = std::vector<std::pair<const char*, const char*>>;

// The stored form of an entry: one place that names every member by its key.
JsonObject Stored(const std::shared_ptr<ServerEntry>& entry)
{
    const QByteArray bytes = AppJsonSerializerContext::Write(entry);
    return JsonParser::parse(QByteArrayView(bytes)).value->toObject();
}

QString Field(const JsonObject& stored, const char* key)
{
    const JsonValue* v = stored.find(QString::fromLatin1(key));
    if (!v)
        return QStringLiteral("<absent>");
    if (v->isString())
        return v->toString();
    if (v->isBool())
        return v->toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromLatin1(v->numberText());
}

void ExpectFields(const QString& link, const Expected& expected)
{
    const auto entry = NodeLinkParser::Parse(link);
    ASSERT_TRUE(entry) << link.toStdString();
    const JsonObject stored = Stored(entry);
    for (const auto& [key, value] : expected)
        EXPECT_EQ(Field(stored, key), QString::fromUtf8(value)) << key << " of " << link.toStdString();
    EXPECT_EQ(entry->Id().size(), 32);
}

QString B64(const QString& text)
{
    return Base64Text::Encode(text.toUtf8());
}
QString B64Url(const QString& text)
{
    return Base64Text::EncodeUrl(text.toUtf8());
}

// ---------------------------------------------------------------- general

TEST(NodeLinkParserTest, BlankAndUnknownTextGiveNull)
{
    EXPECT_FALSE(NodeLinkParser::Parse(std::optional<QString>()));
    const char* cases[]
        = {"", "   ", "ss:/", "http://example.com", "socks://u:p@h.example:1080", "vmess:/", "trojan:", "hy2://pw@h:443", "vless//u@h:1"};
    for (const char* c : cases)
        EXPECT_FALSE(NodeLinkParser::Parse(QString::fromUtf8(c))) << c;
}

TEST(NodeLinkParserTest, BlanksByteOrderMarkAndCapitalPrefixesAreAccepted)
{
    const QString bare = QStringLiteral("trojan://secret@tj.example.com:8443#T");
    const QString decorated
        = QStringLiteral("  \t") + QChar(0xFEFF) + QChar(0xFEFF) + QStringLiteral(" TROJAN://secret@tj.example.com:8443#T \r\n");
    const auto a = NodeLinkParser::Parse(bare);
    const auto b = NodeLinkParser::Parse(decorated);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    JsonObject sa = Stored(a);
    JsonObject sb = Stored(b);
    sa.remove(u"Id");
    sb.remove(u"Id");
    EXPECT_EQ(sa, sb);
    EXPECT_NE(a->Id(), b->Id());
}

// The readers fill an entry quietly; the entry they hand out announces its
// changes like any other.
TEST(NodeLinkParserTest, EntriesHandedOutAnnounceTheirChanges)
{
    const QString links[] = {
        QStringLiteral("ss://") + B64Url(QStringLiteral("aes-256-gcm:pw")) + QStringLiteral("@h.example:8388#S"),
        QStringLiteral("vmess://") + B64(QStringLiteral(R"({"v":"2","ps":"V","add":"h.example","port":"443","id":"u"})")),
        QStringLiteral("vless://u@h.example:443?security=tls#V"),
        QStringLiteral("hysteria2://pw@h.example:443?obfs=salamander&obfs-password=o#H"),
        QStringLiteral("trojan://pw@h.example:443#T"),
        QStringLiteral("anytls://pw@h.example:443#A"),
        QStringLiteral("socks5://u:p@h.example:1080#S"),
    };
    for (const QString& link : links) {
        const auto entry = NodeLinkParser::Parse(link);
        ASSERT_TRUE(entry) << link.toStdString();
        QStringList announced;
        QObject::connect(entry.get(), &ObservableObject::propertyChanged, [&announced](const QString& name) { announced.append(name); });
        int nameSignals = 0;
        QObject::connect(entry.get(), &ServerEntry::nameChanged, [&nameSignals]() { ++nameSignals; });
        entry->SetName(QStringLiteral("Renamed"));
        EXPECT_EQ(announced, QStringList{QStringLiteral("Name")}) << link.toStdString();
        EXPECT_EQ(nameSignals, 1) << link.toStdString();
    }
}

TEST(NodeLinkParserTest, QueryKeysIgnoreCaseAndTheLaterValueWins)
{
    ExpectFields(QStringLiteral("trojan://pw@h.example:443?SNI=first.example&sni=second.example&FP=chrome&fp=firefox"),
                 {{"Sni", "second.example"}, {"Fingerprint", "firefox"}});
    ExpectFields(QStringLiteral("trojan://pw@h.example:443?&&sni&allowinsecure=TRUE"), {{"Sni", ""}, {"AllowInsecure", "true"}});
    // Keys and values are percent-decoded; "=" after the first belongs to the value.
    ExpectFields(QStringLiteral("trojan://pw@h.example:443?s%4Ei=x.example&fp=%63hrome&host=h.example&path=/a=b%3Dc"),
                 {{"Sni", "x.example"}, {"Fingerprint", "chrome"}, {"WsHost", "h.example"}, {"Path", "/a=b=c"}});
}

TEST(NodeLinkParserTest, HugeAndHostileInputGivesNullOrAnEntry)
{
    const QString longText(200000, QLatin1Char('A'));
    EXPECT_FALSE(NodeLinkParser::Parse(QStringLiteral("vless://") + longText + QStringLiteral("@h:1")));
    EXPECT_FALSE(NodeLinkParser::Parse(QStringLiteral("vmess://") + longText + QStringLiteral("B")));
    // Deeply nested JSON inside vmess stops at the depth limit instead of recursing on.
    const QString nested = QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']'));
    EXPECT_FALSE(NodeLinkParser::Parse(QStringLiteral("vmess://") + B64(nested)));
    const QString deepFm
        = QStringLiteral("{\"a\":") + QString(5000, QLatin1Char('[')) + QString(5000, QLatin1Char(']')) + QStringLiteral("}");
    const auto entry = NodeLinkParser::Parse(QStringLiteral("trojan://pw@h:1?fm=") + deepFm);
    ASSERT_TRUE(entry); // the finalmask that is not valid JSON here is kept as text
    EXPECT_EQ(entry->Finalmask(), deepFm);
    EXPECT_TRUE(NodeLinkParser::Parse(QStringLiteral("ss://") + QString(300000, QLatin1Char('%')) + QStringLiteral("@h:1")) == nullptr);
    EXPECT_FALSE(NodeLinkParser::Parse(QStringLiteral("socks5://") + QString(100000, QLatin1Char('@'))));
}

// ---------------------------------------------------------------- ss

TEST(NodeLinkParserTest, ShadowsocksAcceptedLinks)
{
    const QString user = B64Url(QStringLiteral("2022-blake3-aes-256-gcm:pa:ss:word"));
    ASSERT_FALSE(user.contains(u'=')); // unpadded, as the links in the wild are
    const Expected sip002 = {{"Protocol", "ss"},         {"Encryption", "2022-blake3-aes-256-gcm"},
                             {"Password", "pa:ss:word"}, {"Host", "2001:db8::1"},
                             {"Port", "8388"},           {"Name", "My Node"},
                             {"Network", "tcp"},         {"Security", ""}};
    ExpectFields(QStringLiteral("ss://%1@[2001:db8::1]:8388#My%20Node").arg(user), sip002);
    ExpectFields(QStringLiteral("ss://%1@[2001:db8::1]:8388/#My%20Node").arg(user), sip002);
    ExpectFields(QStringLiteral("ss://%1@[2001:db8::1]:8388/?other=1#My%20Node").arg(user), sip002);
    // Older form: everything behind the scheme is base64.
    ExpectFields(QStringLiteral("ss://%1#My%20Node").arg(B64(QStringLiteral("2022-blake3-aes-256-gcm:pa:ss:word@[2001:db8::1]:8388"))),
                 sip002);

    struct Case
    {
        QString link;
        Expected expected;
    };
    const Case cases[] = {
        // Percent-encoded user part.
        {QStringLiteral("ss://aes-128-gcm:p%40ss@ss.example.com:443#%E8%8A%82%E7%82%B9"),
         {{"Encryption", "aes-128-gcm"}, {"Password", "p@ss"}, {"Host", "ss.example.com"}, {"Port", "443"}, {"Name", "节点"}}},
        // Padded standard base64 and raw international text in the name.
        {QStringLiteral("ss://%1@1.2.3.4:8388#Сервер 🇩🇪").arg(B64(QStringLiteral("chacha20-ietf-poly1305:пароль"))),
         {{"Encryption", "chacha20-ietf-poly1305"}, {"Password", "пароль"}, {"Host", "1.2.3.4"}, {"Name", "Сервер 🇩🇪"}}},
        // The port is not range-checked, and a host without port gives port 0.
        {QStringLiteral("ss://%1@h.example:70000").arg(B64(QStringLiteral("m:p"))), {{"Port", "70000"}, {"Name", ""}}},
        {QStringLiteral("ss://%1@h.example").arg(B64(QStringLiteral("m:p"))), {{"Host", "h.example"}, {"Port", "0"}}},
        {QStringLiteral("ss://%1@h.example: +42 ").arg(B64(QStringLiteral("m:p"))), {{"Port", "42"}}},
        // The last "@" separates the host; the user part keeps earlier ones.
        {QStringLiteral("ss://aes-128-gcm:a@b@h.example:1"), {{"Password", "a@b"}, {"Host", "h.example"}}},
    };
    for (const Case& c : cases)
        ExpectFields(c.link, c.expected);
}

TEST(NodeLinkParserTest, ShadowsocksRejectedLinks)
{
    const QString user = B64Url(QStringLiteral("aes-256-gcm:secret"));
    const QString cases[] = {
        QStringLiteral("ss://%1@h.example:8388/path").arg(user),
        QStringLiteral("ss://%1@h.example:8388?plugin=obfs-local%3Bobfs%3Dhttp").arg(user),
        QStringLiteral("ss://%1@h.example:8388?PLUGIN").arg(user),
        QStringLiteral("ss://%1@h.example:port").arg(user),
        QStringLiteral("ss://%1@[2001:db8::1]").arg(user),
        QStringLiteral("ss://%1@[2001:db8::1").arg(user),
        QStringLiteral("ss://nocredentials@h.example:1"),
        QStringLiteral("ss://%1").arg(B64(QStringLiteral("m:p-without-host"))),
        QStringLiteral("ss://%1").arg(B64(QStringLiteral("nocolon@h:1"))),
        QStringLiteral("ss://@h.example:1"),
        QStringLiteral("ss://"),
        QStringLiteral("ss://!!!"),
    };
    for (const QString& link : cases)
        EXPECT_FALSE(NodeLinkParser::Parse(link)) << link.toStdString();
}

// ---------------------------------------------------------------- vmess

QString Vmess(const char* json)
{
    return QStringLiteral("vmess://") + B64(QString::fromUtf8(json));
}

TEST(NodeLinkParserTest, VmessAcceptedLinks)
{
    ExpectFields(Vmess(R"({"v":"2","ps":"东京 01","add":"vm.example.com","port":443,"id":"b831381d-6324-4d53-ad4f-8cda48b30811",)"
                       R"("aid":"0","net":"ws","type":"none","host":"cdn.example.com","path":"/ray","tls":"tls",)"
                       R"("sni":"sni.example.com","fp":"chrome","allowInsecure":"","insecure":"1",)"
                       R"("finalmask":"{\"udp\":[]}","scy":["ignored"]})"),
                 {{"Protocol", "vmess"},
                  {"Name", "东京 01"},
                  {"Host", "vm.example.com"},
                  {"Port", "443"},
                  {"Uuid", "b831381d-6324-4d53-ad4f-8cda48b30811"},
                  {"AlterId", "0"},
                  {"Network", "ws"},
                  {"Path", "/ray"},
                  {"WsHost", "cdn.example.com"},
                  {"Security", "tls"},
                  {"Sni", "sni.example.com"},
                  {"Fingerprint", "chrome"},
                  {"AllowInsecure", "true"},
                  {"Finalmask", "{\r\n  \"udp\": []\r\n}"},
                  {"Encryption", "TLS"}});

    struct Case
    {
        const char* json;
        Expected expected;
    };
    const Case cases[] = {
        {R"({"port":"8443","aid":" +2 "})",
         {{"Port", "8443"}, {"AlterId", "2"}, {"Network", "tcp"}, {"Security", "none"}, {"Encryption", "None"}}},
        {R"({"port":"abc","aid":null,"net":null})", {{"Port", "0"}, {"AlterId", "0"}, {"Network", "tcp"}}},
        {R"({"net":""})", {{"Network", ""}}},
        {R"({"tls":"TLS"})", {{"Security", "none"}, {"Encryption", "None"}}},
        {R"({"allowInsecure":"1","insecure":5})", {{"AllowInsecure", "true"}}}, // "insecure" is not read then
        {R"({"allowInsecure":"no","insecure":"yes"})", {{"AllowInsecure", "true"}}},
        {R"({"finalmask":"{\"a\":1}","fm":"{\"b\":2}"})", {{"Finalmask", "{\r\n  \"b\": 2\r\n}"}}},
        {R"({"finalmask":"not json","fm":null})", {{"Finalmask", "not json"}}},
        {R"({"finalmask":"x","fm":""})", {{"Finalmask", ""}}},
        {R"({"ps":"a","ps":"b"})", {{"Name", "b"}}},
        {R"({"port":"1","port":2,"aid":"3","aid":null})", {{"Port", "2"}, {"AlterId", "0"}}},
        // Blanks between the tokens, escapes, DEL and unread members of every kind.
        {" { \"ps\" : \"a\" ,\n\t\"port\" : 0 , \"x\":true,\"y\":-12,\"z\":null, \"net\":\"ws\" } \r\n",
         {{"Name", "a"}, {"Port", "0"}, {"Network", "ws"}}},
        {R"({"ps":"a\u0041\"b","host":"h\/x"})", {{"Name", "aA\"b"}, {"WsHost", "h/x"}}},
        {"{\"ps\":\"a\x7f"
         "b\",\"port\":-0}",
         {{"Name",
           "a\x7f"
           "b"},
          {"Port", "0"}}},
    };
    for (const Case& c : cases)
        ExpectFields(Vmess(c.json), c.expected);
    // Base64url without padding is read too.
    ExpectFields(QStringLiteral("vmess://") + B64Url(QStringLiteral(R"({"add":"h?>","port":1})")), {{"Host", "h?>"}});
    // Bytes that are not UTF-8 are read as replacement characters.
    const QByteArray invalidUtf8 = QByteArray(R"({"ps":"a)") + "\xff" + QByteArray(R"(b","port":1})");
    ExpectFields(QStringLiteral("vmess://") + Base64Text::Encode(invalidUtf8), {{"Name", "a\uFFFDb"}, {"Port", "1"}});
}

TEST(NodeLinkParserTest, VmessRejectedLinks)
{
    const char* cases[] = {
        R"({"port":443.5})",
        R"({"port":1e3})",
        R"({"port":4294967296})",
        R"({"aid":true})",
        R"({"port":[443]})",
        R"({"allowInsecure":true})",
        R"({"add":5})",
        R"({"fm":{"udp":[]}})",
        R"({"ps":"a",})",
        R"({"port":0443})",
        R"({"port":-})",
        R"({"port":1.})",
        R"({"ps":"a"}x)",
        R"({"ps":truex})",
        R"({"ps":"a" "sni":"b"})",
        "{\"ps\":\"a\x01\"}",
        R"(["not","an","object"])",
        R"("text")",
        "",
    };
    for (const char* c : cases)
        EXPECT_FALSE(NodeLinkParser::Parse(Vmess(c))) << c;
    EXPECT_FALSE(NodeLinkParser::Parse(QStringLiteral("vmess://not base64!")));
}

// ---------------------------------------------------------------- vless

TEST(NodeLinkParserTest, VlessAcceptedLinks)
{
    const QString uuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");
    ExpectFields(QStringLiteral("vless://%1@vl.example.com:443?type=grpc&security=reality&servername=sn.example&fp=chrome"
                                "&pbk=PUBKEY&sid=ab12&spx=%2F&serviceName=svc&flow=xtls-rprx-vision&encryption=mlkem768"
                                "&fm=%7B%22udp%22%3A%5B%5D%7D#%F0%9F%87%AF%F0%9F%87%B5%20JP")
                     .arg(uuid),
                 {{"Protocol", "vless"},
                  {"Uuid", "b831381d-6324-4d53-ad4f-8cda48b30811"},
                  {"Host", "vl.example.com"},
                  {"Port", "443"},
                  {"Network", "grpc"},
                  {"Security", "reality"},
                  {"Sni", "sn.example"},
                  {"Fingerprint", "chrome"},
                  {"PublicKey", "PUBKEY"},
                  {"ShortId", "ab12"},
                  {"SpiderX", "/"},
                  {"Path", "svc"},
                  {"Flow", "xtls-rprx-vision"},
                  {"VlessEncryption", "mlkem768"},
                  {"Finalmask", "{\r\n  \"udp\": []\r\n}"},
                  {"Name", "🇯🇵 JP"},
                  {"Encryption", "Reality"},
                  {"XhttpMode", ""},
                  {"XhttpExtra", ""}});

    struct Case
    {
        QString link;
        Expected expected;
    };
    const Case cases[] = {
        {QStringLiteral("vless://u@h.example:1?security=REALITY&pbk=k"), {{"Security", "REALITY"}, {"Encryption", "None"}}},
        {QStringLiteral("vless://u@h.example:1?encryption=none"), {{"VlessEncryption", ""}}},
        {QStringLiteral("vless://u@h.example:1?encryption=None"), {{"VlessEncryption", "None"}}},
        {QStringLiteral("vless://u@h.example:1?type=XHTTP&mode=Stream-Up&extra=%20%7B%22x%22%3A1%7D%20&path=%2Fx"),
         {{"Network", "XHTTP"}, {"XhttpMode", "stream-up"}, {"XhttpExtra", "{\r\n  \"x\": 1\r\n}"}, {"Path", "/x"}}},
        {QStringLiteral("vless://u@h.example:1?type=ws&mode=auto&extra=%7B%7D"), {{"XhttpMode", ""}, {"XhttpExtra", ""}}},
        {QStringLiteral("vless://u@h.example"),
         {{"Port", "-1"}, {"Network", "tcp"}, {"Security", "none"}, {"Encryption", "None"}, {"Name", ""}}},
        {QStringLiteral("vless://u@[2001:db8::1]:443"), {{"Host", "[2001:db8::1]"}, {"Port", "443"}}},
        {QStringLiteral("vless://u@h.example:1?type=&security="), {{"Network", ""}, {"Security", ""}, {"Encryption", "None"}}},
        {QStringLiteral("vless://u@h.example:1?security=tls&sni=&servername=x"), {{"Sni", ""}, {"Encryption", "TLS"}}},
        {QStringLiteral("vless://u@h.example:1?ech=ECH1&echfq=%20FULL"), {{"EchConfigList", "ECH1"}, {"EchForceQuery", "full"}}},
        {QStringLiteral("vless://u@h.example:1?echConfigList=A&ech=B&echForceQuery=none&echfq=half"),
         {{"EchConfigList", "A"}, {"EchForceQuery", ""}}},
        {QStringLiteral("vless://u@h.example:1?insecure=yes"), {{"AllowInsecure", "true"}}},
        {QStringLiteral("vless://u@h.example:1?allowInsecure=0"), {{"AllowInsecure", "false"}}},
        // The user information is taken as written.
        {QStringLiteral("vless://a%2Db@h.example:1"), {{"Uuid", "a%2Db"}}},
        // Raw international text and blanks in the fragment and the query.
        {QStringLiteral("vless://u@h.example:1?host=例子.测试&path=/a b#Иран | سرور 1"),
         {{"WsHost", "例子.测试"}, {"Path", "/a b"}, {"Name", "Иран | سرور 1"}}},
        {QStringLiteral("vless://u@h.example:1##%23name%ZZ"), {{"Name", "#name%ZZ"}}},
        {QStringLiteral("vless://u@h.example:1?path=a+b%2Bc"), {{"Path", "a+b+c"}}},
    };
    for (const Case& c : cases)
        ExpectFields(c.link, c.expected);
}

TEST(NodeLinkParserTest, VlessRejectedLinks)
{
    const char* cases[] = {
        "vless://u@h.example:1?security=REALITY",
        "vless://u@h.example:1?security=reality&pbk=%20",
        "vless://u@h.example:65536",
        "vless://u@h.example:44x",
        "vless://u@ho st:1",
        "vless://u@[2001:db8::1:443",
        "vless://u@:443",
        "vless://",
    };
    for (const char* c : cases)
        EXPECT_FALSE(NodeLinkParser::Parse(QString::fromUtf8(c))) << c;
}

// ---------------------------------------------------------------- hysteria2

TEST(NodeLinkParserTest, Hysteria2AcceptedLinks)
{
    ExpectFields(QStringLiteral("hysteria2://p%40ss@hy.example.com:20000-30000?sni=s.example&insecure=1"
                                "&pinSHA256=%20AB%3ACD%20#Hy"),
                 {{"Protocol", "hysteria2"},
                  {"Password", "p@ss"},
                  {"Host", "hy.example.com"},
                  {"Port", "20000"},
                  {"Network", "udp"},
                  {"Security", "tls"},
                  {"Encryption", "TLS"},
                  {"Sni", "s.example"},
                  {"AllowInsecure", "true"},
                  {"PinnedPeerCertSha256", "AB:CD"},
                  {"Name", "Hy"},
                  {"Finalmask",
                   "{\r\n  \"quicParams\": {\r\n    \"udpHop\": {\r\n      \"ports\": \"20000-30000\",\r\n"
                   "      \"interval\": \"30\"\r\n    }\r\n  }\r\n}"}});

    struct Case
    {
        QString link;
        Expected expected;
    };
    const Case cases[] = {
        {QStringLiteral("hysteria2://pw@h.example:20000-30000?mport="), {{"Port", "20000"}, {"Finalmask", ""}}},
        {QStringLiteral("hysteria2://pw@[2001:db8::1]:443-450,8443"),
         {{"Host", "[2001:db8::1]"},
          {"Port", "443"},
          {"Finalmask",
           "{\r\n  \"quicParams\": {\r\n    \"udpHop\": {\r\n      \"ports\": \"443-450,8443\",\r\n"
           "      \"interval\": \"30\"\r\n    }\r\n  }\r\n}"}}},
        {QStringLiteral("hysteria2://pw@h.example:443?obfs=Salamander&obfs-password=s3cret"),
         {{"Finalmask",
           "{\r\n  \"udp\": [\r\n    {\r\n      \"type\": \"salamander\",\r\n      \"settings\": {\r\n"
           "        \"password\": \"s3cret\"\r\n      }\r\n    }\r\n  ]\r\n}"}}},
        {QStringLiteral("hysteria2://pw@h.example:443?obfs=salamander"), {{"Finalmask", ""}}},
        {QStringLiteral("hysteria2://pw@h.example:443?obfs=none&obfs-password=x"), {{"Finalmask", ""}}},
        {QStringLiteral("hysteria2://pw@h.example:443?obfs=salamander&obfsPassword=b&obfs_password=a"),
         {{"Finalmask",
           "{\r\n  \"udp\": [\r\n    {\r\n      \"type\": \"salamander\",\r\n      \"settings\": {\r\n"
           "        \"password\": \"a\"\r\n      }\r\n    }\r\n  ]\r\n}"}}},
        {QStringLiteral("hysteria2://pw@h.example:443?ports=5000-6000&fm=%7B%22k%22%3Atrue%7D"),
         {{"Finalmask",
           "{\r\n  \"k\": true,\r\n  \"quicParams\": {\r\n    \"udpHop\": {\r\n      \"ports\": \"5000-6000\",\r\n"
           "      \"interval\": \"30\"\r\n    }\r\n  }\r\n}"}}},
        {QStringLiteral("hysteria2://h.example"), {{"Password", ""}, {"Port", "-1"}}},
        {QStringLiteral("hysteria2://pw@h.example:443?pinnedPeerCertSha256=abc"), {{"PinnedPeerCertSha256", "abc"}}},
    };
    for (const Case& c : cases)
        ExpectFields(c.link, c.expected);
}

TEST(NodeLinkParserTest, Hysteria2RejectedLinks)
{
    const char* cases[]
        = {"hysteria2://pw@h.example:x-1", "hysteria2://pw@h.example:70000-70001", "hysteria2://pw@h.example:1-2:3", "hysteria2://pw@:443"};
    for (const char* c : cases)
        EXPECT_FALSE(NodeLinkParser::Parse(QString::fromUtf8(c))) << c;
}

// ---------------------------------------------------------------- trojan

TEST(NodeLinkParserTest, TrojanAcceptedLinks)
{
    struct Case
    {
        QString link;
        Expected expected;
    };
    const Case cases[] = {
        {QStringLiteral("trojan://s%3Acret@tj.example.com?type=original&security=&peer=peer.example#%E6%97%A5%E6%9C%AC"),
         {{"Protocol", "trojan"},
          {"Password", "s:cret"},
          {"Host", "tj.example.com"},
          {"Port", "443"},
          {"Network", "tcp"},
          {"Security", "tls"},
          {"Encryption", "TLS"},
          {"Sni", "peer.example"},
          {"Name", "日本"}}},
        {QStringLiteral("trojan://pw@h.example:8443?type=WS&security=NONE&sni=a&servername=b&path=%2Fws&host=cdn&fp=ios"),
         {{"Port", "8443"},
          {"Network", "ws"},
          {"Security", "none"},
          {"Encryption", "None"},
          {"Sni", "a"},
          {"Path", "/ws"},
          {"WsHost", "cdn"},
          {"Fingerprint", "ios"}}},
        {QStringLiteral("trojan://pw@h.example:0?network=grpc&serviceName=svc"), {{"Port", "443"}, {"Network", "grpc"}, {"Path", "svc"}}},
        {QStringLiteral("trojan://pw@h.example:1?type=%20&security=%20"), {{"Network", "tcp"}, {"Security", "tls"}}},
        {QStringLiteral("trojan://pw@h.example:1?security=reality&pbk=k&sid=1"),
         {{"Security", "reality"}, {"Encryption", "Reality"}, {"PublicKey", ""}, {"ShortId", ""}}},
        {QStringLiteral("trojan://pw@h.example:1?allowInsecure=true&fm=x"), {{"AllowInsecure", "true"}, {"Finalmask", "x"}}},
        // A raw "@" and blanks in the password, as some providers write them.
        {QStringLiteral("trojan://p@ss word@h.example:1"), {{"Password", "p@ss word"}, {"Host", "h.example"}}},
    };
    for (const Case& c : cases)
        ExpectFields(c.link, c.expected);
}

TEST(NodeLinkParserTest, TrojanRejectedLinks)
{
    const char* cases[] = {"trojan://@h.example:443", "trojan://h.example:443", "trojan://pw@h.example:99999", "trojan://pw@bad host:1"};
    for (const char* c : cases)
        EXPECT_FALSE(NodeLinkParser::Parse(QString::fromUtf8(c))) << c;
}

// ---------------------------------------------------------------- anytls

TEST(NodeLinkParserTest, AnyTlsAcceptedLinks)
{
    struct Case
    {
        QString link;
        Expected expected;
    };
    const Case cases[] = {
        {QStringLiteral("anytls://pw@at.example.com?security=none&sni=s&hpkp=%20AB%20&pbk=k&insecure=1#A"),
         {{"Protocol", "anytls"},
          {"Port", "443"},
          {"Network", "tcp"},
          {"Security", "tls"},
          {"Encryption", "TLS"},
          {"Sni", "s"},
          {"PinnedPeerCertSha256", "AB"},
          {"PublicKey", ""},
          {"AllowInsecure", "true"},
          {"Name", "A"}}},
        {QStringLiteral("anytls://pw@h.example:8443?security=Reality&pbk=K&sid=S&spx=%2Fx&hpkp=AB&servername=sn"),
         {{"Port", "8443"},
          {"Security", "reality"},
          {"Encryption", "Reality"},
          {"PublicKey", "K"},
          {"ShortId", "S"},
          {"SpiderX", "/x"},
          {"PinnedPeerCertSha256", ""},
          {"Sni", "sn"}}},
        {QStringLiteral("anytls://pw@h.example:1?pinSHA256=P"), {{"PinnedPeerCertSha256", "P"}}},
    };
    for (const Case& c : cases)
        ExpectFields(c.link, c.expected);
    EXPECT_FALSE(NodeLinkParser::Parse(QStringLiteral("anytls://@h.example:1")));
    EXPECT_FALSE(NodeLinkParser::Parse(QStringLiteral("anytls://pw@h.example:1?security=reality")));
}

// ---------------------------------------------------------------- socks5

TEST(NodeLinkParserTest, Socks5AcceptedLinks)
{
    struct Case
    {
        QString link;
        Expected expected;
    };
    const Case cases[] = {
        {QStringLiteral("socks5://us%40er:p%3Ass@proxy.example.com:1080#Office%20SOCKS"),
         {{"Protocol", "socks"},
          {"Username", "us@er"},
          {"Password", "p:ss"},
          {"Host", "proxy.example.com"},
          {"Port", "1080"},
          {"Name", "Office SOCKS"},
          {"Network", "tcp"},
          {"Security", "none"},
          {"Encryption", ""}}},
        {QStringLiteral("socks5://[2001:db8::1]:1080/"), {{"Host", "2001:db8::1"}, {"Username", ""}, {"Password", ""}}},
        {QStringLiteral("socks5://user@10.0.0.1:65535"), {{"Username", "user"}, {"Password", ""}, {"Port", "65535"}}},
        {QStringLiteral("socks5://a:b:c@h.example:1"), {{"Username", "a"}, {"Password", "b:c"}}},
    };
    for (const Case& c : cases)
        ExpectFields(c.link, c.expected);
}

TEST(NodeLinkParserTest, Socks5RejectedLinks)
{
    const char* cases[] = {
        "socks5://h.example:0",
        "socks5://h.example:65536",
        "socks5://h.example",
        "socks5://[::1]",
        "socks5://h.example:1080/x",
        "socks5://h.example:1080//",
        "socks5://h.example:1080?x=1",
        "socks5://h.example:+80",
        "socks5://h.example: 80",
        "socks5://[1.2.3.4]:80",
        "socks5://bad_host!:80",
        "socks5://:80",
        "socks5://u:p@",
    };
    for (const char* c : cases)
        EXPECT_FALSE(NodeLinkParser::Parse(QString::fromUtf8(c))) << c;
}

TEST(NodeLinkParserTest, TryBase64DecodeReadsBothAlphabets)
{
    EXPECT_EQ(NodeLinkParser::TryBase64Decode(u"5pel5pys"), QStringLiteral("日本"));
    EXPECT_EQ(NodeLinkParser::TryBase64Decode(u"-_8"), QString::fromUtf8("\xfb\xff"));
    EXPECT_EQ(NodeLinkParser::TryBase64Decode(u""), QString());
    EXPECT_FALSE(NodeLinkParser::TryBase64Decode(u"abc:def"));
}

} // namespace
