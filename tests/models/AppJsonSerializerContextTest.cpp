#include "models/AppJsonSerializerContext.h"

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <limits>

namespace {

using ServerList = QList<std::shared_ptr<ServerEntry>>;

QByteArray Crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

JsonReadResult<AppSettings> ReadSettings(const char* text)
{
    return AppJsonSerializerContext::Read<AppSettings>(QByteArrayView(text));
}

bool IsFreshId(const QString& id)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{32}$"));
    return re.match(id).hasMatch();
}

} // namespace

TEST(AppJsonSerializerContext, NewSettingsWriteTheNonNullMembersInTableOrder)
{
    const QByteArray text = AppJsonSerializerContext::Write(AppSettings());
    EXPECT_EQ(TestEnvironment::CompareGolden(text, QStringLiteral("settings-default.json")), QString());
}

TEST(AppJsonSerializerContext, NewServerEntryWritesAll39Keys)
{
    auto entry = std::make_shared<ServerEntry>();
    EXPECT_TRUE(IsFreshId(entry->Id()));
    entry->SetId(QStringLiteral("0123456789abcdef0123456789abcdef"));
    const QByteArray text = AppJsonSerializerContext::Write(ServerList{entry});
    EXPECT_EQ(TestEnvironment::CompareGolden(text, QStringLiteral("servers-default-entry.json")), QString());
}

// A settings file with every kind of member: lists, nested records, a free object with
// nulls and numbers inside, non-ASCII text and date-times at several offsets.
TEST(AppJsonSerializerContext, FullSettingsRoundTripIsByteExact)
{
    const QByteArray input = TestEnvironment::ReadData(QStringLiteral("settings-full.json"));
    const JsonReadResult<AppSettings> read = AppJsonSerializerContext::Read<AppSettings>(input);
    ASSERT_TRUE(read.Ok()) << read.Error.toStdString();
    ASSERT_TRUE(read.Value.has_value());
    const AppSettings& s = *read.Value;
    EXPECT_EQ(s.RoutingMode, QStringLiteral("global"));
    ASSERT_TRUE(s.CustomRules.has_value());
    ASSERT_EQ(s.CustomRules->size(), 2);
    EXPECT_EQ(s.CustomRules->at(1).Type, QStringLiteral("ip"));
    ASSERT_TRUE(s.Subscriptions.has_value());
    ASSERT_EQ(s.Subscriptions->size(), 1);
    EXPECT_EQ(s.Subscriptions->at(0)->Usage().Total, 10737418240LL);
    ASSERT_TRUE(s.AdvancedRouting.has_value());
    EXPECT_EQ(AppJsonSerializerContext::Write(s), input);
}

TEST(AppJsonSerializerContext, ServerListRoundTripIsByteExact)
{
    const QByteArray input = TestEnvironment::ReadData(QStringLiteral("servers-two.json"));
    const JsonReadResult<ServerList> read = AppJsonSerializerContext::ReadServerList(input);
    ASSERT_TRUE(read.Ok()) << read.Error.toStdString();
    ASSERT_EQ(read.Value->size(), 2);
    EXPECT_EQ(read.Value->at(1)->Name(), QStringLiteral("東京 <1> & 'x'"));
    EXPECT_EQ(AppJsonSerializerContext::Write(*read.Value), input);
}

TEST(AppJsonSerializerContext, RelaxedEscapingKeepsBmpTextAndEscapesTheRest)
{
    AppSettings s;
    s.Language = QStringLiteral("Café <1> &\"") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("\t\x01");
    const QByteArray text = AppJsonSerializerContext::Write(s);
    EXPECT_TRUE(text.contains("\"Language\": \"Café <1> &\\\"\\uD83D\\uDE00\\t\\u0001\"")) << text.toStdString();
}

TEST(AppJsonSerializerContext, DateTimesAreWrittenWithTheirOffset)
{
    struct Case
    {
        DateTimeOffset time;
        const char* text;
    };
    const Case cases[] = {
        {DateTimeOffset::FromParts(2025, 1, 2, 3, 4, 5, 480), "2025-01-02T03:04:05+08:00"},
        {DateTimeOffset::FromParts(2025, 1, 2, 3, 4, 5, 480, 1'200'000), "2025-01-02T03:04:05.12+08:00"},
        {DateTimeOffset::FromParts(2025, 1, 2, 3, 4, 5, 0), "2025-01-02T03:04:05+00:00"},
        {DateTimeOffset::FromParts(2025, 1, 2, 3, 4, 5, -330, 1), "2025-01-02T03:04:05.0000001-05:30"},
    };
    for (const Case& c : cases) {
        auto sub = std::make_shared<SubscriptionEntry>();
        sub->SetId(QStringLiteral("a"));
        sub->SetLastUpdated(c.time);
        const QByteArray text = AppJsonSerializerContext::Write(sub);
        EXPECT_TRUE(text.contains(QByteArray("\"LastUpdated\": \"") + c.text + "\"")) << text.toStdString();
        // And back: the same instant and the same offset.
        const auto back = AppJsonSerializerContext::Read<std::shared_ptr<SubscriptionEntry>>(text);
        ASSERT_TRUE(back.Value && *back.Value);
        EXPECT_EQ((*back.Value)->LastUpdated()->ClockTicks(), c.time.ClockTicks());
        EXPECT_EQ((*back.Value)->LastUpdated()->OffsetMinutes(), c.time.OffsetMinutes());
    }
}

// Every one of these fails the whole read: no partly filled object comes back.
TEST(AppJsonSerializerContext, ReadFailureRules)
{
    const char* cases[] = {
        R"({"TunMtu": null})",
        R"({"TunMtu": "1500"})",
        R"({"TunMtu": 1500.5})",
        R"({"TunMtu": 1.5e3})",
        R"({"TunMtu": 2147483648})",
        R"({"TunMtu": -2147483649})",
        R"({"IsTunMode": 1})",
        R"({"IsTunMode": "true"})",
        R"({"IsTunMode": null})",
        R"({"RoutingMode": 5})",
        R"({"RoutingMode": ["smart"]})",
        R"({"CustomRules": {}})",
        R"({"CustomRules": [{"IsEnabled": null}]})",
        R"({"CustomRules": [{"domain": "a.com"}]})",
        R"({"CustomRules": [{"domain": [1]}]})",
        R"({"AdvancedRouting": []})",
        R"({"AdvancedRouting": "x"})",
        R"({"Subscriptions": [{"LastUpdated": "yesterday"}]})",
        R"({"Subscriptions": [{"Upload": 1.0}]})",
        R"({"Subscriptions": [{"Upload": 9223372036854775808}]})",
        R"({"Subscriptions": [{"AutoRefreshIntervalMinutes": null}]})",
        "{\"TunMtu\": 1500 // comment\n}",
        "{/* comment */ \"TunMtu\": 1500}",
        R"({"TunMtu": 1500,})",
        R"({"CustomRules": [{"Type": "ip"},]})",
        R"({"TunMtu": NaN})",
        R"([])",
        R"("settings")",
        R"({"TunMtu": 1500)",
        "",
    };
    for (const char* text : cases) {
        const JsonReadResult<AppSettings> r = ReadSettings(text);
        EXPECT_FALSE(r.Ok()) << text;
        EXPECT_FALSE(r.Value.has_value()) << text;
    }
}

TEST(AppJsonSerializerContext, ValuesAtTheEdgesOfTheirKindAreAccepted)
{
    const JsonReadResult<AppSettings> ints = ReadSettings(R"({"TunMtu": 2147483647, "LocalMixedPort": -2147483648})");
    ASSERT_TRUE(ints.Ok()) << ints.Error.toStdString();
    EXPECT_EQ(ints.Value->TunMtu, 2147483647);
    EXPECT_EQ(ints.Value->LocalMixedPort, -2147483647 - 1);

    const auto sub = AppJsonSerializerContext::Read<std::shared_ptr<SubscriptionEntry>>(QByteArrayView(
        R"({"Upload": 9223372036854775807, "Download": -9223372036854775808, "Expire": "2025-01-02",
            "LastUpdated": "2025-01-02T03:04Z", "LastRefreshAttempt": "2025-01-02T03:04:05.1234567-02:30"})"));
    ASSERT_TRUE(sub.Ok()) << sub.Error.toStdString();
    const SubscriptionEntry& s = **sub.Value;
    EXPECT_EQ(s.Upload(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(s.Download(), std::numeric_limits<qint64>::min());
    // A date alone is midnight at the local offset of that moment.
    EXPECT_EQ(s.Expire()->ToLocalTime().ToString(), s.Expire()->ToString());
    EXPECT_EQ(s.Expire()->Hour(), 0);
    EXPECT_EQ(s.LastUpdated()->ToString(), QStringLiteral("2025-01-02T03:04:00+00:00"));
    EXPECT_EQ(s.LastRefreshAttempt()->ToString(), QStringLiteral("2025-01-02T03:04:05.1234567-02:30"));
}

TEST(AppJsonSerializerContext, ServersFailOnAWrongKindAndFailOnNestingBeyond64)
{
    EXPECT_FALSE(AppJsonSerializerContext::ReadServerList(R"([{"Port": "443"}])").Ok());
    EXPECT_FALSE(AppJsonSerializerContext::ReadServerList(R"({"Port": 443})").Ok());
    // 65 levels inside a free object member fail; 64 levels in all are fine.
    const QByteArray deep = "{\"AdvancedRouting\": " + QByteArray(64, '[') + QByteArray(64, ']') + "}";
    EXPECT_FALSE(AppJsonSerializerContext::Read<AppSettings>(deep).Ok());
    const QByteArray ok = "{\"AdvancedRouting\": {\"a\": " + QByteArray(62, '[') + QByteArray(62, ']') + "}}";
    EXPECT_TRUE(AppJsonSerializerContext::Read<AppSettings>(ok).Ok());
}

TEST(AppJsonSerializerContext, TopLevelNullGivesNoObject)
{
    const JsonReadResult<AppSettings> s = ReadSettings("null");
    EXPECT_TRUE(s.IsNull());
    const JsonReadResult<ServerList> l = AppJsonSerializerContext::ReadServerList(" null ");
    EXPECT_TRUE(l.IsNull());
    EXPECT_EQ(AppJsonSerializerContext::Write(std::shared_ptr<ServerEntry>()), QByteArray("null"));
}

TEST(AppJsonSerializerContext, UnknownAndCaseDifferingKeysAreSkippedAndDroppedOnWrite)
{
    const JsonReadResult<AppSettings> r = ReadSettings(R"({
        "localMixedPort": 1080,
        "RoutingMode": "global",
        "FutureOption": {"nested": [1, 2, {"x": null}]},
        "WantsAutoConnectTarget": true,
        "IsFailedLoadFallback": true
    })");
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    const AppSettings& s = *r.Value;
    EXPECT_EQ(s.LocalMixedPort, 16890);
    EXPECT_EQ(s.RoutingMode, QStringLiteral("global"));
    EXPECT_FALSE(s.IsFailedLoadFallback);
    const QByteArray written = AppJsonSerializerContext::Write(s);
    for (const char* gone : {"localMixedPort", "FutureOption", "WantsAutoConnectTarget", "IsFailedLoadFallback"})
        EXPECT_FALSE(written.contains(gone)) << gone;
}

TEST(AppJsonSerializerContext, EmptyObjectReadsAsANewRecord)
{
    const JsonReadResult<AppSettings> r = ReadSettings("{}");
    ASSERT_TRUE(r.Value.has_value());
    EXPECT_EQ(AppJsonSerializerContext::Write(*r.Value), AppJsonSerializerContext::Write(AppSettings()));
}

TEST(AppJsonSerializerContext, ALaterDuplicateKeyWins)
{
    const JsonReadResult<AppSettings> r = ReadSettings(R"({"TunMtu": 1400, "TunMtu": 1280})");
    ASSERT_TRUE(r.Value.has_value());
    EXPECT_EQ(r.Value->TunMtu, 1280);
}

TEST(AppJsonSerializerContext, NullTextStaysNullUntilTheNextWriteDropsIt)
{
    const JsonReadResult<AppSettings> r = ReadSettings(R"({"RoutingMode": null, "LogMaskAddress": null})");
    ASSERT_TRUE(r.Value.has_value());
    EXPECT_FALSE(r.Value->RoutingMode.has_value());
    const QByteArray written = AppJsonSerializerContext::Write(*r.Value);
    EXPECT_FALSE(written.contains("RoutingMode"));
    EXPECT_FALSE(written.contains("LogMaskAddress"));
    const JsonReadResult<AppSettings> again = AppJsonSerializerContext::Read<AppSettings>(written);
    EXPECT_EQ(again.Value->RoutingMode, QStringLiteral("smart"));
    EXPECT_EQ(again.Value->LogMaskAddress, QString());
}

TEST(AppJsonSerializerContext, EmptyListStaysEmptyAndNullListIsLeftOut)
{
    const JsonReadResult<AppSettings> r = ReadSettings(R"({"CustomRules": [], "Subscriptions": null})");
    ASSERT_TRUE(r.Value.has_value());
    ASSERT_TRUE(r.Value->CustomRules.has_value());
    EXPECT_TRUE(r.Value->CustomRules->isEmpty());
    EXPECT_FALSE(r.Value->Subscriptions.has_value());
    const QByteArray written = AppJsonSerializerContext::Write(*r.Value);
    EXPECT_TRUE(written.contains("\"CustomRules\": []"));
    EXPECT_FALSE(written.contains("Subscriptions"));
}

TEST(AppJsonSerializerContext, AdvancedRoutingKeepsEveryKeyAndValue)
{
    const QByteArray routing = Crlf(R"({
  "AdvancedRouting": {
    "zeta": 1.50,
    "domainStrategy": "AsIs",
    "unknown": null,
    "rules": [
      {
        "type": "field",
        "big": 12345678901234567890
      }
    ],
    "empty": {}
  }
})");
    const JsonReadResult<AppSettings> r = AppJsonSerializerContext::Read<AppSettings>(routing);
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    const QByteArray written = AppJsonSerializerContext::Write(*r.Value);
    const qsizetype at = written.indexOf("\"AdvancedRouting\"");
    ASSERT_GE(at, 0);
    const QByteArray inner = routing.mid(routing.indexOf("\"AdvancedRouting\""));
    // The member's text, up to the end of the object, appears unchanged in the output.
    EXPECT_TRUE(written.contains(inner.left(inner.size() - 3))) << written.toStdString();
}

TEST(AppJsonSerializerContext, StringListKeepsNullElements)
{
    const auto r = AppJsonSerializerContext::ReadStringList(R"(["a", null, ""])");
    ASSERT_TRUE(r.Value.has_value());
    ASSERT_EQ(r.Value->size(), 3);
    EXPECT_FALSE(r.Value->at(1).has_value());
    EXPECT_EQ(AppJsonSerializerContext::Write(*r.Value), Crlf("[\n  \"a\",\n  null,\n  \"\"\n]"));
    EXPECT_EQ(AppJsonSerializerContext::Write(QList<NullableString>()), QByteArray("[]"));
    EXPECT_FALSE(AppJsonSerializerContext::ReadStringList(R"(["a", 1])").Ok());
}

TEST(AppJsonSerializerContext, ServerIdIsRepairedOnReading)
{
    const auto r = AppJsonSerializerContext::ReadServerList(R"([{"Id": ""}, {"Id": "  \t"}, {"Id": null}, {}, {"Id": "keep-me"}])");
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    ASSERT_EQ(r.Value->size(), 5);
    QSet<QString> ids;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(IsFreshId(r.Value->at(i)->Id())) << r.Value->at(i)->Id().toStdString();
        ids.insert(r.Value->at(i)->Id());
    }
    EXPECT_EQ(ids.size(), 4);
    EXPECT_EQ(r.Value->at(4)->Id(), QStringLiteral("keep-me"));
}

TEST(AppJsonSerializerContext, ServerRuntimeKeysAreIgnoredAndNullTextsComeBackAsDefaults)
{
    const auto r = AppJsonSerializerContext::ReadServerList(R"([{
        "IsActive": true, "LatencyMs": 12, "IsTestingLatency": true, "DisplayProtocol": "x",
        "IsChain": true, "LatencyText": "1 ms", "HasLatency": true,
        "Network": null, "Name": null, "Port": 443
    }])");
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    const ServerEntry& e = *r.Value->at(0);
    EXPECT_FALSE(e.IsActive());
    EXPECT_FALSE(e.LatencyMs().has_value());
    EXPECT_FALSE(e.IsTestingLatency());
    EXPECT_FALSE(e.Network().has_value());
    EXPECT_FALSE(e.Name().has_value());
    EXPECT_EQ(e.Port(), 443);
    const QByteArray written = AppJsonSerializerContext::Write(*r.Value);
    for (const char* gone : {"IsActive", "LatencyMs", "IsTestingLatency", "DisplayProtocol", "IsChain", "LatencyText", "HasLatency",
                             "\"Network\"", "\"Name\""})
        EXPECT_FALSE(written.contains(gone)) << gone;
    const auto again = AppJsonSerializerContext::ReadServerList(written);
    EXPECT_EQ(again.Value->at(0)->Network(), QStringLiteral("tcp"));
    EXPECT_EQ(again.Value->at(0)->Name(), QString());
}

TEST(AppJsonSerializerContext, NullElementsOfRecordListsAreDropped)
{
    const auto servers = AppJsonSerializerContext::ReadServerList(R"([null, {"Name": "a"}, null])");
    ASSERT_TRUE(servers.Ok());
    ASSERT_EQ(servers.Value->size(), 1);
    EXPECT_EQ(servers.Value->at(0)->Name(), QStringLiteral("a"));
    const auto settings = ReadSettings(R"({"CustomRules": [null], "Subscriptions": [null, {}]})");
    ASSERT_TRUE(settings.Ok());
    EXPECT_TRUE(settings.Value->CustomRules->isEmpty());
    EXPECT_EQ(settings.Value->Subscriptions->size(), 1);
}

TEST(AppJsonSerializerContext, FreeObjectWritesInTheStorageLayout)
{
    JsonObject o;
    o.set(QStringLiteral("b"), JsonValue(QStringLiteral("é<")));
    o.set(QStringLiteral("a"), JsonValue());
    EXPECT_EQ(AppJsonSerializerContext::Write(o), Crlf("{\n  \"b\": \"é<\",\n  \"a\": null\n}"));
}

TEST(AppSettings, CloneIsDeepAndRestoresDefaultsOfNullTexts)
{
    AppSettings s;
    s.LogMaskAddress.reset();
    s.RoutingMode.reset();
    s.IsFailedLoadFallback = true;
    s.TunMtu = 1400;
    CustomRoutingRule rule;
    rule.SetMatchValues({QStringLiteral("a.com")});
    s.CustomRules = QList<CustomRoutingRule>{rule};
    auto sub = std::make_shared<SubscriptionEntry>();
    sub->SetName(QStringLiteral("sub"));
    s.Subscriptions = QList<std::shared_ptr<SubscriptionEntry>>{sub};
    JsonObject routing;
    routing.set(QStringLiteral("domainStrategy"), JsonValue(QStringLiteral("AsIs")));
    s.AdvancedRouting = routing;

    AppSettings copy = s.Clone();
    EXPECT_EQ(copy.LogMaskAddress, QString());
    EXPECT_EQ(copy.RoutingMode, QStringLiteral("smart"));
    EXPECT_FALSE(copy.IsFailedLoadFallback);
    EXPECT_EQ(copy.TunMtu, 1400);
    ASSERT_EQ(copy.Subscriptions->size(), 1);
    EXPECT_NE(copy.Subscriptions->at(0).get(), sub.get());
    EXPECT_EQ(copy.Subscriptions->at(0)->Id(), sub->Id());
    EXPECT_EQ(copy.Subscriptions->at(0)->Name(), QStringLiteral("sub"));
    EXPECT_EQ(*copy.CustomRules, *s.CustomRules);
    EXPECT_EQ(*copy.AdvancedRouting, routing);
    copy.CustomRules->first().SetMatchValues({QStringLiteral("b.com")});
    EXPECT_EQ(s.CustomRules->first().MatchValues(), QStringList{QStringLiteral("a.com")});
}

TEST(AppSettings, WantsAutoConnectTarget)
{
    for (int bits = 0; bits < 4; ++bits) {
        AppSettings s;
        s.IsAutoConnect = bits & 1;
        s.IsAutoConnectOnOpen = bits & 2;
        EXPECT_EQ(s.WantsAutoConnectTarget(), bits != 0);
    }
}

// Records are read straight from the text, so the text after the last value read
// and the values of skipped keys must still be checked in full.
TEST(AppJsonSerializerContext, TextIsCheckedInFullAroundTheValuesRead)
{
    const QByteArray deepSkipped = "{\"Future\": " + QByteArray(64, '[') + QByteArray(64, ']') + "}";
    const QByteArray badUtf8InSkipped = "{\"Future\": \"\xC3\x28\", \"TunMtu\": 1400}";
    const QByteArray cases[] = {
        R"({"TunMtu": 1400} x)",
        R"({} {})",
        R"(null x)",
        R"({"Future": [1,], "TunMtu": 1400})",
        R"({"Future": {"a" 1}})",
        R"({"TunMtu": 1400, "Future": tru})",
        R"({"AdvancedRouting": {"a": [}})",
        R"({"CustomRules": [{"Type": "ip"}] ])",
        deepSkipped,
        badUtf8InSkipped,
        // Each value goes to its member when it is met: a broken earlier value of a
        // repeated key fails even though a later one would be fine.
        R"({"TunMtu": "1400", "TunMtu": 1400})",
    };
    for (const QByteArray& text : cases) {
        const JsonReadResult<AppSettings> r = AppJsonSerializerContext::Read<AppSettings>(text);
        EXPECT_FALSE(r.Ok()) << text.toStdString();
        EXPECT_FALSE(r.Value.has_value()) << text.toStdString();
    }
}

TEST(AppJsonSerializerContext, AFailingServerFailsTheWholeListWithItsPlace)
{
    const auto wrongKind = AppJsonSerializerContext::ReadServerList(R"([{"Name": "a"}, null, {"Name": "b", "Port": 1.5}])");
    EXPECT_FALSE(wrongKind.Value.has_value());
    EXPECT_TRUE(wrongKind.Error.startsWith(QStringLiteral("$[2].Port: "))) << wrongKind.Error.toStdString();

    const auto broken = AppJsonSerializerContext::ReadServerList(R"([{"Name": "a"}, {"Name": "b"},])");
    EXPECT_FALSE(broken.Value.has_value());
    EXPECT_TRUE(broken.Error.startsWith(QStringLiteral("Invalid JSON at byte"))) << broken.Error.toStdString();
}

// A parsed document goes through the same conversions as the text.
TEST(AppJsonSerializerContext, DocumentAndTextReadsAgree)
{
    const char* cases[] = {
        R"({"TunMtu": 1400, "RoutingMode": null, "Future": [1, {"x": 2}]})",
        R"({"TunMtu": 1500.5})",
        R"({"IsTunMode": null})",
        R"({"CustomRules": [null, {"Type": "ip", "Match": "1.1.1.1"}], "AdvancedRouting": {"a": [1]}})",
        R"({"Subscriptions": [{"Upload": 9223372036854775808}]})",
        R"({"AdvancedRouting": []})",
        R"([])",
    };
    for (const char* text : cases) {
        const JsonReadResult<AppSettings> fromText = ReadSettings(text);
        const JsonValue document = *JsonParser::parse(QByteArrayView(text)).value;
        const JsonReadResult<AppSettings> fromDocument = AppJsonSerializerContext::Read<AppSettings>(document);
        EXPECT_EQ(fromText.Error, fromDocument.Error) << text;
        ASSERT_EQ(fromText.Value.has_value(), fromDocument.Value.has_value()) << text;
        if (fromText.Value) {
            EXPECT_EQ(AppJsonSerializerContext::Write(*fromText.Value), AppJsonSerializerContext::Write(*fromDocument.Value)) << text;
        }
    }
}
