#include "LocalHttp.h"
#include "ServerListFixture.h"

#include "system/Loc.h"
#include "viewmodels/SubscriptionHttpClient.h"

#include <QElapsedTimer>

namespace {

const QByteArray kTwoLinks = "trojan://pw@a.example:443#Alpha\ntrojan://pw@b.example:443\n";

LocalHttpServer::Response body(QByteArray text, QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    LocalHttpServer::Response r;
    r.body = std::move(text);
    r.headers = std::move(headers);
    return r;
}

// The gzip form of data (one member, no name), built on zlib's stream from qCompress.
QByteArray gzipOf(const QByteArray& data)
{
    quint32 table[256];
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    quint32 crc = 0xffffffffu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
    crc ^= 0xffffffffu;
    const QByteArray zlib = qCompress(data, 9).mid(4); // without Qt's length prefix
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    out += zlib.mid(2, zlib.size() - 6); // the raw deflate stream between zlib's header and checksum
    for (const quint32 v : {crc, quint32(data.size())})
        for (int k = 0; k < 4; ++k)
            out += char((v >> (8 * k)) & 0xff);
    return out;
}

// What Qt warns of while a download runs.
QStringList* g_downloadWarnings = nullptr;
void keepDownloadWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (g_downloadWarnings && type == QtWarningMsg)
        g_downloadWarnings->append(message);
}

} // namespace

TEST(SubscriptionUserInfo, HeaderValues)
{
    struct Case
    {
        const char* text;
        std::optional<qint64> up, down, total;
        std::optional<qint64> expire; // seconds since 1970
    };
    const Case cases[] = {
        {"upload=1; download=2; total=3; expire=0", 1, 2, 3, std::nullopt},
        {"  total = 10 ;; expire= 1 ", std::nullopt, std::nullopt, 10, 1},
        {"Upload=5; total=1.5; download=1e3", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"upload=-5", -5, std::nullopt, std::nullopt, std::nullopt},
        {"upload=1=2", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"total=7; total=x; total=9", std::nullopt, std::nullopt, 9, std::nullopt},
        {"total=+7", std::nullopt, std::nullopt, 7, std::nullopt},
        {"expire=253402300800", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"expire=253402300799", std::nullopt, std::nullopt, std::nullopt, 253402300799},
        {"download=99999999999999999999", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const SubscriptionUserInfo info = ServerListViewModel::ParseSubscriptionUserInfo(QString::fromLatin1(c.text));
        EXPECT_EQ(info.Up, c.up) << c.text;
        EXPECT_EQ(info.Down, c.down) << c.text;
        EXPECT_EQ(info.Total, c.total) << c.text;
        EXPECT_EQ(info.Expire.has_value(), c.expire.has_value()) << c.text;
        if (c.expire && info.Expire) {
            EXPECT_EQ(*info.Expire, DateTimeOffset::FromUnixTimeSeconds(*c.expire)) << c.text;
        }
    }
}

class SubscriptionDownloadTest : public ServerListFixture
{
protected:
    SubscriptionNodesResult fetch(const SubscriptionPtr& s) { return TestAwait::run(vm->FetchSubscriptionNodesAsync(s)); }
    LocalHttpServer http;
};

TEST_F(SubscriptionDownloadTest, ProbeMainAndFallbackRequests)
{
    struct Case
    {
        const char* what;
        std::function<LocalHttpServer::Response(const LocalHttpServer::Request&)> handler;
        int requests;
        QStringList nodes; // empty: no nodes
        QString error;
        std::optional<qint64> total; // the subscription's usage afterwards
    };
    auto probe = [](const LocalHttpServer::Request& r) { return r.headers.value("user-agent") == "clash-verge/v2.5.2"; };
    const Case cases[] = {
        {"usage from the probe, names for nameless nodes",
         [&](const LocalHttpServer::Request& r) {
             return probe(r) ? body("", {{"subscription-userinfo", "total=100"}}) : body(kTwoLinks.toBase64());
         },
         2,
         {"Alpha", "Work #2"},
         QString(),
         100},
        {"usage from the main answer when the probe has none",
         [&](const LocalHttpServer::Request&) {
             return body(kTwoLinks, {{"Subscription-Userinfo", "total=7"}});
         },
         2,
         {"Alpha", "Work #2"},
         QString(),
         7},
        {"404 keeps the probe's usage and makes no fallback",
         [&](const LocalHttpServer::Request& r) {
             if (probe(r))
                 return body("", {{"subscription-userinfo", "total=5"}});
             LocalHttpServer::Response x;
             x.status = 404;
             x.reason = "Not Found";
             return x;
         },
         2,
         {},
         Loc::Format(QStringLiteral("Subscription_HttpStatus"), {QStringLiteral("404 Not Found")}),
         5},
        {"an empty body asks once more with the second User-Agent",
         [&](const LocalHttpServer::Request& r) {
             return probe(r) ? body("proxies:\n  - {name: Y, type: trojan, server: y.example, port: 443, password: p}\n")
                             : body("nothing here");
         },
         3,
         {"Y"},
         QString(),
         std::nullopt},
        {"nothing anywhere",
         [&](const LocalHttpServer::Request&) { return body("nothing here"); },
         3,
         {},
         Loc::GetString(QStringLiteral("Subscription_NoParsed")),
         std::nullopt},
    };
    for (const Case& c : cases) {
        http.requests.clear();
        http.handler = c.handler;
        auto s = subscription(QStringLiteral("sub1"), QStringLiteral("Work"), http.url(QStringLiteral("/s")));
        const SubscriptionNodesResult result = fetch(s);
        EXPECT_EQ(http.requests.size(), c.requests) << c.what;
        EXPECT_EQ(result.Nodes ? names(*result.Nodes) : QStringList(), c.nodes) << c.what;
        EXPECT_EQ(result.Error.value_or(QString()), c.error) << c.what;
        EXPECT_EQ(s->Usage().Total, c.total) << c.what;
        if (result.Nodes) {
            for (const ServerPtr& n : *result.Nodes)
                EXPECT_EQ(n->SubscriptionId(), QStringLiteral("sub1")) << c.what;
        }
        QList<QByteArray> agents = http.userAgents();
        std::sort(agents.begin(), agents.end());
        EXPECT_TRUE(agents.contains("v2ezaV/7.22")) << c.what;
    }
}

TEST_F(SubscriptionDownloadTest, CharsetsAndBadUrls)
{
    http.handler = [](const LocalHttpServer::Request& r) {
        if (r.target == "/latin1")
            return body(QByteArray("trojan://pw@a.example:443#Caf\xE9"), {{"Content-Type", "text/plain; charset=ISO-8859-1"}});
        if (r.target == "/utf16") {
            const QString text = QStringLiteral("trojan://pw@a.example:443#N\u00E9");
            return body(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2),
                        {{"Content-Type", "text/plain; charset=\"utf-16le\""}});
        }
        return body(kTwoLinks, {{"Content-Type", "text/plain; charset=x-klingon"}});
    };
    auto s = subscription(QStringLiteral("s"), QStringLiteral("S"), http.url(QStringLiteral("/latin1")));
    EXPECT_EQ(names(fetch(s).Nodes.value_or(QList<ServerPtr>())), QStringList{QStringLiteral("Caf\u00E9")});
    s->SetUrl(http.url(QStringLiteral("/utf16")));
    EXPECT_EQ(names(fetch(s).Nodes.value_or(QList<ServerPtr>())), QStringList{QStringLiteral("N\u00E9")});
    s->SetUrl(http.url(QStringLiteral("/unknown")));
    EXPECT_EQ(fetch(s).Error, Loc::GetString(QStringLiteral("Subscription_BadCharset")));

    for (const char* url : {"file:///etc/passwd", "not a url", "ftp://127.0.0.1/x", ""}) {
        s->SetUrl(QString::fromLatin1(url));
        const SubscriptionNodesResult r = fetch(s);
        EXPECT_FALSE(r.Nodes) << url;
        EXPECT_FALSE(r.Error.value_or(QString()).isEmpty()) << url;
    }
}

TEST_F(SubscriptionDownloadTest, RequestsGoThroughTheSessionProxyWhileItRuns)
{
    LocalHttpProxy proxy;
    std::optional<QString> proxyUrl = proxy.url();
    vm->SetLocalProxyUrlProvider([&]() { return proxyUrl; });
    http.handler = [](const LocalHttpServer::Request& r) {
        return r.headers.value("user-agent") == "clash-verge/v2.5.2" ? body("") : body(kTwoLinks);
    };
    auto s = subscription(QStringLiteral("s"), QStringLiteral("S"), http.url(QStringLiteral("/sub")));
    EXPECT_EQ(fetch(s).Nodes->size(), 2);
    EXPECT_EQ(proxy.targets.size(), 2);
    for (const QByteArray& t : proxy.targets)
        EXPECT_EQ(t, http.url(QStringLiteral("/sub")).toLatin1());

    proxyUrl.reset(); // the session stopped
    proxy.targets.clear();
    EXPECT_EQ(fetch(s).Nodes->size(), 2);
    EXPECT_TRUE(proxy.targets.isEmpty());
}

TEST_F(SubscriptionDownloadTest, SlowStalledHugeAndEndlessAnswersEndWithAnError)
{
    vm->HttpClient()->SetRequestTimeLimit(std::chrono::milliseconds(700));
    http.handler = [](const LocalHttpServer::Request& r) {
        LocalHttpServer::Response x;
        if (r.target == "/stall")
            x.stall = true;
        else if (r.target == "/huge")
            x.streamBytes = 50LL * 1024 * 1024;
        else if (r.target == "/endless")
            x.endless = true;
        else if (r.target == "/slow") {
            x.delayMs = 2000;
            x.body = kTwoLinks;
        }
        return x;
    };
    for (const char* path : {"/stall", "/huge", "/endless", "/slow"}) {
        auto s = subscription(QStringLiteral("s"), QStringLiteral("S"), http.url(QString::fromLatin1(path)));
        QElapsedTimer clock;
        clock.start();
        const SubscriptionNodesResult r = fetch(s);
        EXPECT_FALSE(r.Nodes) << path;
        EXPECT_FALSE(r.Error.value_or(QString()).isEmpty()) << path;
        EXPECT_LT(clock.elapsed(), 5000) << path;
    }
}

// A failure says what went wrong, not only that something did.
TEST_F(SubscriptionDownloadTest, RefusedRedirectsAndDecompressionBombsSayWhy)
{
    const QByteArray bomb = gzipOf(QByteArray(32 * 1024 * 1024, '\0'));
    ASSERT_LT(bomb.size(), 1024 * 1024);
    http.handler = [&bomb](const LocalHttpServer::Request& r) {
        LocalHttpServer::Response x;
        x.status = 302;
        x.reason = "Found";
        if (r.target == "/bomb") {
            x.status = 200;
            x.reason = "OK";
            x.headers = {{"Content-Encoding", "gzip"}};
            x.body = bomb;
        } else if (r.target == "/small-gzip") {
            x.status = 200;
            x.reason = "OK";
            x.headers = {{"Content-Encoding", "gzip"}};
            x.body = gzipOf(kTwoLinks + QByteArray(1024 * 1024, '\n')); // a high ratio, but small
        } else if (r.target == "/to-file") {
            x.headers = {{"Location", "file:///etc/passwd"}};
        } else if (r.target == "/to-ftp") {
            x.headers = {{"Location", "ftp://user:secret@127.0.0.1/list"}};
        } else if (r.target == "/loop") {
            x.headers = {{"Location", "/loop"}};
        } else if (r.target == "/moved") {
            x.headers = {{"Location", "/small-gzip"}};
        }
        return x;
    };
    struct Case
    {
        const char* path;
        QString error; // empty: the download succeeds
    };
    const Case cases[] = {
        {"/bomb", Loc::Format(QStringLiteral("Subscription_TooLarge"), {16777216})},
        {"/to-file", Loc::Format(QStringLiteral("Subscription_RedirectScheme"), {QStringLiteral("file")})},
        {"/to-ftp", Loc::Format(QStringLiteral("Subscription_RedirectScheme"), {QStringLiteral("ftp")})},
        {"/loop", Loc::GetString(QStringLiteral("Subscription_RedirectTooMany")).section(QStringLiteral("{0}"), 0, 0)},
        {"/moved", QString()},
    };
    for (const Case& c : cases) {
        auto s = subscription(QStringLiteral("s"), QStringLiteral("S"), http.url(QString::fromLatin1(c.path)));
        const SubscriptionNodesResult r = fetch(s);
        const QString error = r.Error.value_or(QString());
        if (c.error.isEmpty()) {
            EXPECT_TRUE(r.Nodes) << c.path << ": " << error.toStdString();
            continue;
        }
        EXPECT_FALSE(r.Nodes) << c.path;
        EXPECT_TRUE(error.contains(c.error)) << c.path << ": " << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("secret"))) << c.path;
    }
}

TEST_F(SubscriptionDownloadTest, AnErrorStatusEndsBothRequestsOnceAndReadsInTheUiLanguage)
{
    http.handler = [](const LocalHttpServer::Request&) {
        LocalHttpServer::Response x;
        x.status = 502;
        x.reason = "Bad Gateway";
        x.body = "<html>bad gateway</html>";
        return x;
    };
    QStringList warnings;
    g_downloadWarnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(keepDownloadWarning);
    auto s = subscription(QStringLiteral("s"), QStringLiteral("S"), http.url(QStringLiteral("/sub")));
    const SubscriptionNodesResult r = fetch(s);
    // Whatever the network code still has queued for the two replies.
    TestAwait::spinUntil([] { return false; }, 300);
    qInstallMessageHandler(previous);
    g_downloadWarnings = nullptr;

    EXPECT_FALSE(r.Nodes);
    EXPECT_EQ(r.Error, Loc::Format(QStringLiteral("Subscription_HttpStatus"), {QStringLiteral("502 Bad Gateway")}));
    EXPECT_EQ(http.requests.size(), 2); // the usage probe and the download
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}
