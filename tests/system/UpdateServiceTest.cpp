#include "system/UpdateService.h"
#include "fakes/FakeReleaseFeed.h"
#include "fakes/RoutedHttpServer.h"
#include "fakes/UpdateTestSupport.h"
#include "system/AppVersion.h"
#include "system/ChangelogSelector.h"
#include "system/Loc.h"
#include "system/UpdateErrors.h"

#include "models/AppJsonSerializerContext.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using UpdateTest::Await;

using Feed = FakeReleaseFeed;

const QByteArray Pkg = Feed::PackageName();
const QByteArray Sha = Feed::ChecksumName();

class UpdateServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppVersion::SetCurrentForTesting(QVersionNumber({2, 0, 0, 0}));
        ASSERT_TRUE(server.Listen());
        UpdateServiceOptions options;
        options.ReleaseApiBase = server.BaseUrl();
        options.ChangelogBase = server.BaseUrl();
        options.SslConfiguration = server.ClientSslConfiguration();
        service = std::make_unique<UpdateService>(options);
    }
    void TearDown() override { AppVersion::SetCurrentForTesting(std::nullopt); }

    std::optional<UpdateInfo> check(const QByteArray& body, int status = 200)
    {
        server.Route(Feed::LatestPath(), {status, body});
        return Await(service->CheckAsync(std::nullopt));
    }

    RoutedHttpServer server{true};
    std::unique_ptr<UpdateService> service;
};

TEST_F(UpdateServiceTest, FindsTheNewerReleaseOverHttpsWithTheClientHeaders)
{
    const auto info = check(Feed::Release("v2.1.0", Feed::Asset(Pkg, "https://h/p.zip") + "," + Feed::Asset(Sha, "https://h/p.sha")));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info,
              (UpdateInfo{QVersionNumber({2, 1, 0}), QStringLiteral("v2.1.0"), QStringLiteral("https://h/p.zip"),
                          QStringLiteral("https://h/p.sha"), QString::fromLatin1(Pkg)}));
    ASSERT_EQ(server.Requests.size(), 1);
    EXPECT_EQ(server.Requests[0].Headers.value("user-agent"), QByteArray("Pelagon/2.0.0.0"));
    EXPECT_EQ(server.Requests[0].Headers.value("accept"), QByteArray("application/vnd.github+json"));
}

TEST_F(UpdateServiceTest, ReleaseRulesDecideWhatCounts)
{
    const QByteArray both = Feed::Asset(Pkg, "https://h/p.zip") + "," + Feed::Asset(Sha, "https://h/p.sha");
    struct Case
    {
        const char* what;
        QByteArray body;
        const char* version; // null: no update
    };
    const Case cases[] = {
        {"every leading v removed", Feed::Release("vv2.1", both), "2.1"},
        {"upper-case V", Feed::Release("V2.1.0", both), nullptr},
        {"suffix", Feed::Release("2.1.0-beta", both), nullptr},
        {"same version, fewer parts", Feed::Release("v2.0", both), nullptr},
        {"older", Feed::Release("v1.9.9", both), nullptr},
        {"draft", Feed::Release("v3.0", both, true), nullptr},
        {"prerelease", Feed::Release("v3.0", both, false, true), nullptr},
        {"no checksum asset", Feed::Release("v3.0", Feed::Asset(Pkg, "https://h/p.zip")), nullptr},
        {"package name in other case", Feed::Release("v3.0", Feed::Asset("pelagon-linux-x64-qt.zip", "u") + "," + Feed::Asset(Sha, "s")),
         nullptr},
        {"null and nameless assets skipped", Feed::Release("v3.0", "null,{\"name\":null}," + both), "3.0"},
        {"no tag", "{\"draft\":false,\"prerelease\":false,\"assets\":[" + both + "]}", nullptr},
        {"null document", "null", nullptr},
        {"not JSON", "<html>rate limited</html>", nullptr},
        {"wrong type of draft", "{\"tag_name\":\"v3.0\",\"draft\":\"no\",\"assets\":[" + both + "]}", nullptr},
        {"wrong type of assets", "{\"tag_name\":\"v3.0\",\"assets\":{}}", nullptr},
        {"trailing comma", "{\"tag_name\":\"v3.0\",\"assets\":[" + both + "],}", nullptr},
    };
    for (const Case& c : cases) {
        const auto info = check(c.body);
        if (c.version) {
            ASSERT_TRUE(info.has_value()) << c.what;
            EXPECT_EQ(info->NewVersion.toString(), QString::fromLatin1(c.version)) << c.what;
        } else {
            EXPECT_FALSE(info.has_value()) << c.what;
        }
    }
}

TEST_F(UpdateServiceTest, TheLaterOfTwoSameNamedAssetsWins)
{
    const auto info = check(Feed::Release(
        "v2.5", Feed::Asset(Pkg, "https://h/first") + "," + Feed::Asset(Sha, "https://h/s") + "," + Feed::Asset(Pkg, "https://h/second")));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->ZipUrl, QStringLiteral("https://h/second"));
}

TEST_F(UpdateServiceTest, HttpErrorsGiveNoUpdateAndADevelopmentBuildAsksNothing)
{
    EXPECT_FALSE(check(Feed::Release("v9.0", Feed::Asset(Pkg, "u") + "," + Feed::Asset(Sha, "s")), 403).has_value());
    EXPECT_EQ(server.Requests.size(), 1);
    AppVersion::SetCurrentForTesting(QVersionNumber({0, 0, 0, 5}));
    EXPECT_FALSE(check(Feed::Release("v9.0", Feed::Asset(Pkg, "u") + "," + Feed::Asset(Sha, "s"))).has_value());
    EXPECT_EQ(server.Requests.size(), 1);
}

TEST_F(UpdateServiceTest, AnUntrustedCertificateIsAFailureNotAnUpdate)
{
    UpdateServiceOptions options;
    options.ReleaseApiBase = server.BaseUrl(); // no trust in the test certificate
    UpdateService untrusting(options);
    server.Route(Feed::LatestPath(), {200, Feed::Release("v9.0", Feed::Asset(Pkg, "u") + "," + Feed::Asset(Sha, "s"))});
    EXPECT_FALSE(Await(untrusting.CheckAsync(std::nullopt)).has_value());
}

TEST_F(UpdateServiceTest, CallerCancellationIsPassedOn)
{
    server.Route(Feed::LatestPath(), RoutedHttpServer::Response::Stalled());
    CancellationSource source;
    QTimer::singleShot(100, [&source] { source.cancel(); });
    EXPECT_THROW(Await(service->CheckAsync(std::nullopt, source.token())), OperationCanceledError);
}

TEST_F(UpdateServiceTest, ClientTimeOutEndsTheRequestAsACancellation)
{
    server.Route(QStringLiteral("/stall"), RoutedHttpServer::Response::Stalled());
    auto client = service->CreateHttpClient(std::nullopt, std::chrono::milliseconds(300));
    QUrl url = server.BaseUrl();
    url.setPath(QStringLiteral("/stall"));
    EXPECT_THROW(Await(client->GetBytesAsync(url, {})), UpdateTimeoutError);
}

TEST_F(UpdateServiceTest, ClientsUseExactlyTheProxyGiven)
{
    // The proxy environment is never picked up on its own.
    qputenv("http_proxy", "http://10.9.9.9:1");
    qputenv("https_proxy", "http://10.9.9.9:1");
    auto direct = service->CreateHttpClient(std::nullopt, std::chrono::seconds(5));
    EXPECT_EQ(direct->Proxy().type(), QNetworkProxy::NoProxy);
    auto empty = service->CreateGithubClient(QString(), std::chrono::seconds(5));
    EXPECT_EQ(empty->Proxy().type(), QNetworkProxy::NoProxy);
    EXPECT_EQ(empty->Header("Accept"), QByteArray("application/vnd.github+json"));
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");

    auto viaCore = service->CreateHttpClient(QStringLiteral("http://us%40er:p%3Ass@127.0.0.1:10808"), std::chrono::seconds(5));
    const QNetworkProxy p = viaCore->Proxy();
    EXPECT_EQ(p.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(p.hostName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(p.port(), 10808);
    EXPECT_EQ(p.user(), QStringLiteral("us@er"));
    EXPECT_EQ(p.password(), QStringLiteral("p:ss"));
    EXPECT_EQ(viaCore->Header("User-Agent"), QByteArray("Pelagon/2.0.0.0"));
    EXPECT_EQ(viaCore->Header("Accept"), QByteArray());

    for (const char* bad : {"socks5://127.0.0.1:1", "not a url", "http://", "ftp://127.0.0.1:21"})
        EXPECT_THROW(service->CreateHttpClient(QString::fromLatin1(bad), std::chrono::seconds(5)), UpdateError) << bad;
}

TEST_F(UpdateServiceTest, ChangelogIsFetchedForTheVersionAndFailuresGiveNoLines)
{
    server.Route(QStringLiteral("/changelog.json"),
                 {200, R"({"versions":[{"version":"2.1","zh":["  修复  ",""],"en":["Fix"]},{"version":"2.1.0","en":["later"]}]})"});
    const UpdateInfo info{QVersionNumber({2, 1, 0}), QStringLiteral("v2.1.0"), {}, {}, {}};
    EXPECT_EQ(Await(service->FetchChangelogAsync(info, QStringLiteral("zh-CN"), std::nullopt)), QStringList{QStringLiteral("修复")});
    EXPECT_EQ(server.Requests.last().Target, QByteArray("/changelog.json?v=2.1.0"));
    EXPECT_EQ(Await(service->FetchChangelogAsync(info, QStringLiteral("en-US"), std::nullopt)), QStringList{QStringLiteral("Fix")});

    for (const RoutedHttpServer::Response& r : {RoutedHttpServer::Response{404, "{}"}, RoutedHttpServer::Response{200, "not json"},
                                                RoutedHttpServer::Response{200, R"({"versions":{"a":1}})"},
                                                RoutedHttpServer::Response{200, R"({"versions":[{"version":2.1}]})"}}) {
        server.Route(QStringLiteral("/changelog.json"), r);
        EXPECT_TRUE(Await(service->FetchChangelogAsync(info, QStringLiteral("en"), std::nullopt)).isEmpty()) << r.Body.constData();
    }
    // An unusable proxy is a failure like any other here.
    EXPECT_TRUE(Await(service->FetchChangelogAsync(info, QStringLiteral("en"), QStringLiteral("bogus"))).isEmpty());
}

TEST(ChangelogSelectorTest, PicksTheFirstMatchingEntryInTheCallersLanguage)
{
    const auto read = [](const char* json) { return *AppJsonSerializerContext::Read<ChangelogFeed>(QByteArray(json)).Value; };
    const ChangelogFeed feed = read(R"({"versions":[
        null,
        {"zh":["no version"]},
        {"version":"bad","en":["unparsable"]},
        {"version":"2.1","zh":[" ", null, "\t"],"en":[" a ", "", "b"]},
        {"version":"2.1.0.0","en":["second"]},
        {"version":"3.0","zh":["三"],"en":null}]})");
    struct Case
    {
        const char* version;
        NullableString language;
        QStringList lines;
    };
    const Case cases[] = {
        {"2.1.0.0", QStringLiteral("zh-CN"), {QStringLiteral("a"), QStringLiteral("b")}}, // blank Chinese falls back
        {"2.1", QStringLiteral("en-US"), {QStringLiteral("a"), QStringLiteral("b")}},
        {"3.0", QStringLiteral("ZH-tw"), {QStringLiteral("三")}},
        {"3.0", QStringLiteral("z"), {QStringLiteral("三")}}, // English asked, none there
        {"3.0", std::nullopt, {QStringLiteral("三")}},
        {"4.0", QStringLiteral("en"), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChangelogSelector::SelectForVersion(&feed, *AppVersion::TryParse(QString::fromLatin1(c.version)), c.language), c.lines)
            << c.version;
    }
    EXPECT_TRUE(ChangelogSelector::SelectForVersion(nullptr, QVersionNumber({1, 0}), QStringLiteral("en")).isEmpty());
    EXPECT_TRUE(ChangelogSelector::Clean(std::nullopt).isEmpty());
}

TEST(UpdateServiceRulesTest, ChecksumLinesAreStrict)
{
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    struct Case
    {
        QString text;
        NullableString result;
    };
    const Case cases[] = {
        {hash, hash},
        {hash + QStringLiteral("  Pelagon-linux-x64-qt.zip\n"), hash},
        {QStringLiteral("\r\n ") + hash.toUpper() + QStringLiteral("\tname\nsecond line"), hash},
        {hash.left(63), std::nullopt},
        {hash + QStringLiteral("0"), std::nullopt},
        {hash.left(63) + QStringLiteral("g"), std::nullopt},
        {QStringLiteral("  \n"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("sha256:") + hash, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateService::ParseSha256SumLine(c.text), c.result) << c.text.toStdString();
}

TEST(UpdateServiceRulesTest, ProgressShowsMebibytesAndAPercentOnlyWithATotal)
{
    const ProgressDialogUpdate half = UpdateService::FormatProgress(QStringLiteral("p.zip"), 524288, 1048576);
    EXPECT_EQ(half.Message, Loc::Format(QStringLiteral("Update_Downloading"), {QStringLiteral("p.zip"), 0.5, 1.0}));
    ASSERT_TRUE(half.Percent.has_value());
    EXPECT_DOUBLE_EQ(*half.Percent, 50.0);
    for (const std::optional<qint64> total : {std::optional<qint64>(), std::optional<qint64>(0), std::optional<qint64>(-1)}) {
        const ProgressDialogUpdate p = UpdateService::FormatProgress(QStringLiteral("p.zip"), 3 * 1048576, total);
        EXPECT_EQ(p.Message, Loc::Format(QStringLiteral("Update_DownloadingNoTotal"), {QStringLiteral("p.zip"), 3.0}));
        EXPECT_FALSE(p.Percent.has_value());
    }
    EXPECT_EQ(UpdateService::CurrentRid(), QStringLiteral("linux-x64"));
    EXPECT_EQ(UpdateService::PackageName(), QStringLiteral("Pelagon-linux-x64-qt.zip"));
}

} // namespace
