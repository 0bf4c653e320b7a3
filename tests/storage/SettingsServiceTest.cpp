/*
 * Runs SettingsService against real files in the data folder and checks the bytes it writes, the
 * objects it hands out and what it does with files it cannot read. The fixture empties that folder
 * and makes a new service for each test, so a test starts with no file and no cached settings.
 * Test bodies plant content with WriteBytes, run a service call through Await, then look at both
 * the result and the file. The region provider and file opener are static hooks that outlive a
 * service, so teardown clears them. Stored forms are compared with golden files, and kept copies
 * of unreadable files are counted.
 */
#include "storage/SettingsService.h"
#include "models/AppJsonSerializerContext.h"
#include "storage/AppPaths.h"
#include "storage/AtomicFile.h"
#include "storage/IoError.h"

#include "StorageTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <unistd.h>

using namespace StorageTest;

namespace {

// Derived fixtures share this setup. Comparing settings pointers for equality works as a cache
// check because every test starts with a service that has handed out nothing yet.
class SettingsServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder goes before the service is built, because the constructor is what creates it
        // again. Removing it afterwards would leave the tests without the private folder they
        // check and write into.
        QDir(AppPaths::DataDirectory()).removeRecursively();
        SettingsService::SetHomeRegionProvider([] { return QStringLiteral("DE"); });
        service = std::make_unique<SettingsService>();
    }
    void TearDown() override
    {
        // The service is destroyed before its static hooks are cleared and its folder is deleted,
        // so it does not outlive what it works with.
        service.reset();
        SettingsService::SetHomeRegionProvider({});
        SettingsService::SetFileOpener({});
        QDir(AppPaths::DataDirectory()).removeRecursively();
    }

    std::unique_ptr<SettingsService> service;
};

TEST_F(SettingsServiceTest, ConstructorCreatesPrivateDataFolder)
{
    EXPECT_TRUE(QFileInfo(AppPaths::DataDirectory()).isDir());
    // Octal 0700 gives the owner full access and group and others none.
    EXPECT_EQ(ModeOf(AppPaths::DataDirectory()), 0700);
    EXPECT_EQ(SettingsService::ServersFile(), AppPaths::DataDirectory() + QStringLiteral("/servers.json"));
}

TEST_F(SettingsServiceTest, FirstStartGivesCachedDefaultsWithRegionAndWritesNothing)
{
    // The home region is matched without regard to case: "RU" gives "ru" and "ir" gives "ir". A
    // region with no routing set of its own, such as "DE", and an empty one both end at "cn".
    const std::pair<const char*, const char*> cases[] = {{"RU", "ru"}, {"ir", "ir"}, {"DE", "cn"}, {"", "cn"}};
    for (const auto& [home, region] : cases) {
        // The lambda owns a QString copy of the name, since the static provider stays installed
        // after this round's loop variables are gone.
        SettingsService::SetHomeRegionProvider([home = QString::fromLatin1(home)] { return home; });
        // A reload is needed in each round. A plain load would return the object cached by the
        // round before, with the region inferred for the previous home.
        auto settings = Await(service->ReloadAsync());
        EXPECT_EQ(settings->RoutingRegion, QString::fromLatin1(region)) << home;
        EXPECT_FALSE(settings->IsFailedLoadFallback);
        // With no file the level stays unset. It is filled in only when a file was read, as
        // MissingLogLevelFollowsVerboseFlag shows.
        EXPECT_EQ(settings->XrayLogLevel, std::nullopt);
        // This compares shared pointers, so it passes only if the load returns the very same
        // object and not merely an equal one.
        EXPECT_EQ(Await(service->LoadSettingsAsync()), settings) << "cached";
    }
    // An exception from the provider must not reach the caller; the region then becomes "cn", as
    // for an unknown home.
    SettingsService::SetHomeRegionProvider([]() -> QString { throw std::runtime_error("no region"); });
    EXPECT_EQ(SettingsService::InferDefaultRoutingRegion(), QStringLiteral("cn"));
    EXPECT_FALSE(QFileInfo::exists(SettingsService::SettingsFile()));
}

// One unreadable content for the parameterised suites. The name becomes the suffix of the test
// name, so it must be unique within a suite and hold only letters, digits and underscores.
struct BadFile
{
    const char* name;
    QByteArray bytes;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the short name in place
// of a dump of the struct's raw bytes. It must stay in the namespace of BadFile.
void PrintTo(const BadFile& c, std::ostream* os)
{
    *os << c.name;
}

class UnreadableSettings
    : public SettingsServiceTest
    , public ::testing::WithParamInterface<BadFile>
{};

// Walks through the life of a bad settings file: load a fallback, try to save it, load again, then
// save a fresh object. The file must hold its old bytes until that last step, so defaults invented
// after a failed read never replace what the user had.
TEST_P(UnreadableSettings, FallbackIsNotCachedNeverSavedAndFileIsKept)
{
    const QByteArray bytes = GetParam().bytes;
    WriteBytes(SettingsService::SettingsFile(), bytes);

    auto fallback = Await(service->LoadSettingsAsync());
    EXPECT_TRUE(fallback->IsFailedLoadFallback);
    EXPECT_EQ(fallback->RoutingRegion, QStringLiteral("cn")) << "the record's default, not the inferred region";
    // The change makes the fallback differ from a freshly built one, so the refused save cannot be
    // explained by there being nothing to store.
    fallback->LocalMixedPort = 1;
    EXPECT_FALSE(Await(service->SaveSettingsAsync(fallback)));
    EXPECT_EQ(ReadBytes(SettingsService::SettingsFile()), bytes) << "byte for byte";

    // The second load finds the same bad bytes and fails again with a new object. It is also what
    // makes the count of one copy below meaningful: two failed loads, one kept copy.
    auto again = Await(service->LoadSettingsAsync());
    EXPECT_NE(again, fallback) << "the fallback is not cached";
    EXPECT_TRUE(again->IsFailedLoadFallback);

    // The unreadable content is kept beside the file, once.
    const QStringList copies = keptCopies(SettingsService::SettingsFile());
    // A fatal check, because first() on an empty list is not allowed.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(ReadBytes(AppPaths::Combine(AppPaths::DataDirectory(), copies.first())), bytes);

    // Saving another object replaces the file; the kept copy stays.
    auto fresh = std::make_shared<AppSettings>();
    // This object was built directly and is not marked as a failed-load fallback, so the save goes
    // through.
    EXPECT_TRUE(Await(service->SaveSettingsAsync(fresh)));
    EXPECT_NE(ReadBytes(SettingsService::SettingsFile()), bytes);
    EXPECT_EQ(keptCopies(SettingsService::SettingsFile()).size(), 1);
}

// Reading is strict about both syntax and kinds. A quoted number, a fraction or null for an
// integer, a number for a bool, a comment and a trailing comma each fail the whole file. "null"
// and "[]" are valid JSON but not an object. An empty file also counts as unreadable, while a
// missing file gives ordinary defaults.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadableSettings,
                         ::testing::Values(BadFile{"null", "null"}, BadFile{"array", "[]"}, BadFile{"broken", "{\"TunMtu\": 15"},
                                           BadFile{"quotedNumber", "{\"TunMtu\": \"1500\"}"}, BadFile{"fraction", "{\"TunMtu\": 1500.5}"},
                                           BadFile{"nullInt", "{\"TunMtu\": null}"}, BadFile{"intAsBool", "{\"IsTunMode\": 1}"},
                                           BadFile{"comment", "{\"IsTunMode\": true // on\n}"},
                                           BadFile{"trailingComma", "{\"IsTunMode\": true,}"}, BadFile{"empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// When the level is absent or null, the old flag decides: true gives "info", false gives
// "warning". A level that is present wins, so "debug" stays "debug" although the flag is true.
TEST_F(SettingsServiceTest, MissingLogLevelFollowsVerboseFlag)
{
    const std::pair<const char*, const char*> cases[] = {
        {"{\"VerboseXrayLog\": true}", "info"},
        {"{\"VerboseXrayLog\": false}", "warning"},
        {"{\"VerboseXrayLog\": true, \"XrayLogLevel\": null}", "info"},
        {"{\"VerboseXrayLog\": true, \"XrayLogLevel\": \"debug\"}", "debug"},
    };
    for (const auto& [json, level] : cases) {
        WriteBytes(SettingsService::SettingsFile(), json);
        // The rows share one service, so each new file content is only seen through a reload.
        auto settings = Await(service->ReloadAsync());
        EXPECT_FALSE(settings->IsFailedLoadFallback) << json;
        EXPECT_EQ(settings->XrayLogLevel, QString::fromLatin1(level)) << json;
    }
}

// The bytes EF BB BF are the UTF-8 byte order mark, which is not part of JSON and has to be
// skipped before parsing. The port is a value set by the file, so reading 1081 shows that the
// content after the mark was used.
TEST_F(SettingsServiceTest, LoadSkipsByteOrderMark)
{
    WriteBytes(SettingsService::SettingsFile(), "\xEF\xBB\xBF{\"LocalMixedPort\": 1081}");
    auto settings = Await(service->LoadSettingsAsync());
    EXPECT_FALSE(settings->IsFailedLoadFallback);
    EXPECT_EQ(settings->LocalMixedPort, 1081);
}

// Builds the settings behind the golden file settings.json. Changing a value here changes the
// stored bytes, so the golden file has to change with it.
std::shared_ptr<AppSettings> sampleSettings()
{
    auto s = std::make_shared<AppSettings>();
    s->LocalMixedPort = 10808;
    s->RoutingRegion = QStringLiteral("ru");
    // Mixes what a JSON writer may escape differently: accented and East Asian letters, an emoji
    // that takes two UTF-16 units, angle brackets, an ampersand, quotes and a final backslash.
    s->LastAutoConnectServerName = QString::fromUtf8("Café <1> & \"Tokyo\" 😀 东京\\");
    s->LastSelectedServerId = QStringLiteral("0123456789abcdef0123456789abcdef");
    s->Language = QStringLiteral("zh-CN");
    s->HotkeyToggleCombo = QStringLiteral("6:75");
    CustomRoutingRule rule;
    rule.Type = QStringLiteral("process");
    rule.SetMatchValues({QStringLiteral("C:\\Apps\\game.exe"), QStringLiteral("steam.exe")});
    rule.OutboundTag = QStringLiteral("direct");
    s->CustomRules = QList<CustomRoutingRule>{rule};
    JsonObject routing;
    routing.set(QStringLiteral("domainStrategy"), QStringLiteral("AsIs"));
    // The number is given as text because a double would hold 1.5 and lose the trailing zero.
    routing.set(QStringLiteral("weight"), JsonValue::fromNumberText("1.50"));
    routing.set(QStringLiteral("rules"), JsonArray{});
    routing.set(QStringLiteral("extra"), JsonValue());
    s->AdvancedRouting = routing;
    s->Subscriptions = QList<std::shared_ptr<SubscriptionEntry>>{};
    return s;
}

// Checks the stored form twice: the first save against the golden file, then a read by a second
// service that must write back to the same bytes.
TEST_F(SettingsServiceTest, SavedSettingsMatchStoredFormAndLoadReturnsSameObject)
{
    auto settings = sampleSettings();
    EXPECT_TRUE(Await(service->SaveSettingsAsync(settings)));
    const QByteArray written = ReadBytes(SettingsService::SettingsFile());
    const QString diff = CompareGolden(written, QStringLiteral("settings.json"));
    EXPECT_TRUE(diff.isEmpty()) << diff.toStdString();
    EXPECT_EQ(ModeOf(SettingsService::SettingsFile()), 0600);

    // A successful save also puts the saved object into the cache, so the load returns the same
    // pointer and does not parse the file.
    EXPECT_EQ(Await(service->LoadSettingsAsync()), settings);
    // A new instance reads the file back to an equal stored form.
    SettingsService other;
    auto reread = Await(other.LoadSettingsAsync());
    // The cache belongs to one instance. The second service has to read the file and therefore
    // returns an object of its own.
    EXPECT_NE(reread, settings);
    EXPECT_EQ(reread->XrayLogLevel, QStringLiteral("warning")) << "an absent level is filled in on load";
    // The sample has no level, so the file was written from an unset one, but loading filled in
    // "warning". It has to be unset again or the rewritten bytes would differ from the first ones.
    reread->XrayLogLevel.reset();
    EXPECT_EQ(AppJsonSerializerContext::Write(*reread), written);
}

// The settings are captured when the save is called, not when the write runs. The caller may go on
// changing the object: 1111 is set at the call and 2222 comes after it, and the file holds 1111.
TEST_F(SettingsServiceTest, SaveWritesTheStateOfTheMomentOfTheCall)
{
    auto settings = std::make_shared<AppSettings>();
    settings->LocalMixedPort = 1111;
    auto pending = service->SaveSettingsAsync(settings);
    settings->LocalMixedPort = 2222; // changed while the save waits
    EXPECT_TRUE(Await(std::move(pending)));
    EXPECT_TRUE(ReadBytes(SettingsService::SettingsFile()).contains("\"LocalMixedPort\": 1111"));
}

// Pointers show whether the cache was dropped: a load after a reload or after opening the editor
// must give a new object. The editor case matters because the file may be changed from outside the
// program.
TEST_F(SettingsServiceTest, ReloadAndExternalEditorDropTheCache)
{
    auto first = Await(service->LoadSettingsAsync());
    auto reloaded = Await(service->ReloadAsync());
    EXPECT_NE(first, reloaded);

    // No opener is set at this point, because teardown clears the hook after every test.
    EXPECT_THROW(service->OpenInExternalEditor(), IoError) << "no opener installed";
    QString opened;
    // The opener holds a reference to the local variable and is stored statically, so it must not
    // be called after this test; teardown removes it.
    SettingsService::SetFileOpener([&](const QString& path) {
        opened = path;
        return true;
    });
    service->OpenInExternalEditor();
    EXPECT_EQ(opened, SettingsService::SettingsFile());
    EXPECT_NE(Await(service->LoadSettingsAsync()), reloaded);
}

// Builds two new entries per call, so callers can change them freely. The first has little more
// than an id and shows the defaults; the second fills many fields. The order matters, since tests
// address the second as index 1 and servers.json is compared with it.
SettingsService::ServerList sampleServers()
{
    auto a = std::make_shared<ServerEntry>();
    a->SetId(QStringLiteral("11111111111111111111111111111111"));
    auto b = std::make_shared<ServerEntry>();
    b->SetId(QStringLiteral("22222222222222222222222222222222"));
    b->SetSubscriptionId(QStringLiteral("33333333333333333333333333333333"));
    b->SetName(QString::fromUtf8("东京 <vless> & \"Москва\""));
    b->SetHost(QStringLiteral("2001:db8::1"));
    b->SetPort(443);
    b->SetProtocol(QStringLiteral("vless"));
    b->SetEncryption(QStringLiteral("Reality"));
    b->SetIsFavorite(true);
    b->SetUuid(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
    b->SetNetwork(QStringLiteral("xhttp"));
    b->SetPath(QStringLiteral("/path?ed=2048"));
    // JSON kept as plain text inside a field. Its quotes and CR LF line breaks have to be escaped
    // on writing and come back unchanged.
    b->SetXhttpExtra(QStringLiteral("{\r\n  \"xPaddingBytes\": \"100-1000\"\r\n}"));
    b->SetSecurity(QStringLiteral("reality"));
    b->SetSni(std::nullopt); // left out of the file
    b->SetWgMtu(-1);
    b->SetLatencyMs(12); // runtime state: never stored
    return {a, b};
}

// Compares the written list with the golden file, then loads it and writes it again to prove that
// nothing stored is lost on the way.
TEST_F(SettingsServiceTest, SavedServersMatchStoredFormAndReadBack)
{
    Await(service->SaveServersAsync(sampleServers()));
    const QByteArray written = ReadBytes(SettingsService::ServersFile());
    const QString diff = CompareGolden(written, QStringLiteral("servers.json"));
    EXPECT_TRUE(diff.isEmpty()) << diff.toStdString();
    EXPECT_EQ(ModeOf(SettingsService::ServersFile()), 0600);

    const auto loaded = Await(service->LoadServersAsync());
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[1]->Name(), QString::fromUtf8("东京 <vless> & \"Москва\""));
    // The null text was left out of the file, so nothing overwrites the empty string the entry
    // starts with. Null and empty are thus not told apart after a load.
    EXPECT_EQ(loaded[1]->Sni(), QString()) << "a null text reads back as its constructor value";
    EXPECT_FALSE(loaded[1]->LatencyMs().has_value());
    // Sets the null back, since the empty string read here would be written out and make the bytes
    // differ from the first save.
    loaded[1]->SetSni(std::nullopt);
    EXPECT_EQ(AppJsonSerializerContext::Write(loaded), written);
}

// A list saved a slice at a time is the same file as the list saved at once,
// whether it fills no slice, part of one or several.
TEST_F(SettingsServiceTest, ServersSavedInSlicesAreTheSameFile)
{
    // The sizes cover an empty list, a part of one slice, exactly one full slice, and two full
    // slices with three entries left over.
    const qsizetype sizes[] = {0, 2, SettingsService::ServerSliceSize, 2 * SettingsService::ServerSliceSize + 3};
    for (const qsizetype size : sizes) {
        SettingsService::ServerList servers;
        for (qsizetype i = 0; i < size; ++i) {
            // A new pair is made in every round so that no object appears twice in the list.
            // Taking entry i % 2 alternates the sparse and the full one, and the port i makes
            // entries distinct, so a swapped or lost slice shows in the bytes. Ids do repeat, and
            // the size check below shows that loading does not merge them.
            SettingsService::ServerList pair = sampleServers();
            servers.append(pair[i % 2]);
            servers.last()->SetPort(int(i));
        }
        Await(service->SaveServersAsync(servers));
        // Both saves write to the same path, so the first result has to be read before the second
        // save replaces it.
        const QByteArray atOnce = ReadBytes(SettingsService::ServersFile());
        Await(service->SaveServersInSlicesAsync(servers));
        EXPECT_EQ(ReadBytes(SettingsService::ServersFile()), atOnce) << size;
        EXPECT_EQ(Await(service->LoadServersAsync()).size(), size);
    }
}

// A load gives missing ids to entries and writes the list back at once. The second load then finds
// them in the file; without that write each load would invent new ids and references to a server
// would break.
TEST_F(SettingsServiceTest, ServersWithoutIdsGetStableIdsStoredAtOnce)
{
    WriteBytes(SettingsService::ServersFile(), "[{\"Name\": \"a\"}, {\"Name\": \"b\"}]");
    const auto first = Await(service->LoadServersAsync());
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0]->Id().size(), 32);
    EXPECT_NE(first[0]->Id(), first[1]->Id());
    EXPECT_TRUE(ReadBytes(SettingsService::ServersFile()).contains("\"Id\": \"" + first[0]->Id().toLatin1() + "\""));

    const auto second = Await(service->LoadServersAsync());
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second[0]->Id(), first[0]->Id());
    EXPECT_EQ(second[1]->Id(), first[1]->Id());
}

TEST_F(SettingsServiceTest, EmptyOrNullServerListIsNotRewritten)
{
    // The space in "[ ]" is deliberate: a saved empty list is written as "[]", so any rewrite
    // would show. Here null counts as an empty list, unlike in the settings file, where it is
    // unreadable.
    for (const QByteArray& bytes : {QByteArray("[ ]"), QByteArray("null")}) {
        WriteBytes(SettingsService::ServersFile(), bytes);
        EXPECT_TRUE(Await(service->LoadServersAsync()).isEmpty());
        EXPECT_EQ(ReadBytes(SettingsService::ServersFile()), bytes);
    }
    // A missing file also loads as an empty list, and the load must not create it.
    QFile::remove(SettingsService::ServersFile());
    EXPECT_TRUE(Await(service->LoadServersAsync()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(SettingsService::ServersFile()));
}

TEST_F(SettingsServiceTest, LongServerListKeepsOrderAndFailsAsAWhole)
{
    // Long lists are read on several threads; the result must not show it.
    SettingsService::ServerList servers;
    // Each name is the entry's index, so a batch joined in the wrong order is found by comparing
    // names with positions.
    for (int i = 0; i < 4500; ++i) {
        auto s = std::make_shared<ServerEntry>();
        s->SetName(QString::number(i));
        servers.append(s);
    }
    Await(service->SaveServersAsync(servers));
    const auto loaded = Await(service->LoadServersAsync());
    ASSERT_EQ(loaded.size(), servers.size());
    for (int i = 0; i < loaded.size(); ++i) {
        // Fatal checks stop at the first wrong entry and avoid thousands of repeated failures.
        ASSERT_EQ(loaded[i]->Name(), QString::number(i));
        ASSERT_EQ(loaded[i]->Id(), servers[i]->Id());
        // A QObject belongs to the thread it was created on, and that thread's event loop delivers
        // its queued signals. Entries built on worker threads must therefore end up on the
        // caller's thread.
        ASSERT_EQ(loaded[i]->thread(), QThread::currentThread()) << "records belong to the thread that loaded them";
    }

    // One bad entry deep in the list fails the whole read.
    QByteArray bytes = ReadBytes(SettingsService::ServersFile());
    // The text has to match the stored layout exactly, with CR LF and four spaces of indent. The
    // check that it occurs guards the test: if the layout changed, the replacement would do
    // nothing and the list would stay readable. Quoting the port gives entry 3210 the wrong kind
    // of value.
    const QByteArray needle = "\"Name\": \"3210\",\r\n    \"Host\": \"\",\r\n    \"Port\": 0";
    ASSERT_TRUE(bytes.contains(needle));
    bytes.replace(needle, "\"Name\": \"3210\",\r\n    \"Host\": \"\",\r\n    \"Port\": \"0\"");
    WriteBytes(SettingsService::ServersFile(), bytes);
    EXPECT_TRUE(Await(service->LoadServersAsync()).isEmpty());
    EXPECT_EQ(keptCopies(SettingsService::ServersFile()).size(), 1);
}

// A read made ahead of the load is what the load hands out, unless the file
// changed after that read: then the load reads it again, exactly as a load
// without a read ahead does (a rewrite of the same size within one clock tick
// included), and a file that fails is reported and kept as always.
TEST_F(SettingsServiceTest, ServersReadAheadAreTheFileAsTheLoadFindsIt)
{
    // Turns an entry into "id name port". A null name becomes empty text, so the first sample
    // entry reads as its id, two spaces and 0.
    const auto summary = [](const SettingsService::ServerList& servers) {
        QStringList rows;
        for (const auto& s : servers)
            rows.append(QStringLiteral("%1 %2 %3").arg(s->Id(), s->nameText()).arg(s->Port()));
        return rows;
    };
    const QString a = QStringLiteral("11111111111111111111111111111111");
    const QString b = QStringLiteral("22222222222222222222222222222222 ") + QString::fromUtf8("东京 <vless> & \"Москва\"");
    const struct
    {
        const char* name;
        // Runs after the read ahead has finished and before the load, so it decides whether the
        // prepared result may still be used.
        std::function<void(SettingsService&)> change;
        QStringList expected;
        bool unreadable;
    } cases[] = {
        {"unchanged", [](SettingsService&) {}, {a + "  0", b + " 443"}, false},
        {"saved anew",
         [](SettingsService& service) {
             SettingsService::ServerList others = sampleServers();
             others[0]->SetName(QStringLiteral("other"));
             Await(service.SaveServersAsync(others));
         },
         {a + " other 0", b + " 443"},
         false},
        {"rewritten in place, same size",
         [](SettingsService&) {
             QByteArray bytes = ReadBytes(SettingsService::ServersFile());
             // 443 and 444 have the same length, so the file size alone cannot reveal this change.
             bytes.replace("\"Port\": 443", "\"Port\": 444");
             WriteBytes(SettingsService::ServersFile(), bytes);
         },
         {a + "  0", b + " 444"},
         false},
        {"removed", [](SettingsService&) { QFile::remove(SettingsService::ServersFile()); }, {}, false},
        {"made unreadable", [](SettingsService&) { WriteBytes(SettingsService::ServersFile(), "[{\"Port\": 4"); }, {}, true},
    };
    for (const auto& c : cases) {
        // Each case needs a service with no earlier read ahead. The old one is destroyed before
        // its folder is deleted, and the new constructor creates the folder that the save writes
        // into.
        service.reset();
        QDir(AppPaths::DataDirectory()).removeRecursively();
        service = std::make_unique<SettingsService>();
        Await(service->SaveServersAsync(sampleServers()));
        service->ReadServersAhead();
        QThreadPool::globalInstance()->waitForDone(); // the read ahead is done before the change
        c.change(*service);

        const auto loaded = Await(service->LoadServersAsync());
        EXPECT_EQ(summary(loaded), c.expected) << c.name;
        for (const auto& server : loaded)
            EXPECT_EQ(server->thread(), QThread::currentThread()) << c.name;
        // A removed file gives an empty list but does not count as unreadable; only the truncated
        // one does. This flag lets a caller tell the two empty results apart.
        EXPECT_EQ(service->ServersUnreadable(), c.unreadable) << c.name;
        EXPECT_EQ(keptCopies(SettingsService::ServersFile()).size(), c.unreadable ? 1 : 0) << c.name;
    }
}

// A suite of its own, so that server lists get a different set of bad contents from settings.
class UnreadableServers
    : public SettingsServiceTest
    , public ::testing::WithParamInterface<BadFile>
{};

// An unreadable list loads as empty, which a later save would make permanent. The test loads
// twice, saves a new list over the file and then checks that the original bytes survive in exactly
// one copy.
TEST_P(UnreadableServers, LoadIsEmptyButTheUsersListIsKept)
{
    const QByteArray bytes = GetParam().bytes;
    WriteBytes(SettingsService::ServersFile(), bytes);
    EXPECT_TRUE(Await(service->LoadServersAsync()).isEmpty());
    EXPECT_TRUE(Await(service->LoadServersAsync()).isEmpty());
    EXPECT_EQ(ReadBytes(SettingsService::ServersFile()), bytes) << "the load itself changes nothing";

    // The next save replaces servers.json, but the unreadable list survives beside it.
    Await(service->SaveServersAsync({std::make_shared<ServerEntry>()}));
    const QStringList copies = keptCopies(SettingsService::ServersFile());
    ASSERT_EQ(copies.size(), 1) << "kept once, not on every load";
    EXPECT_TRUE(copies.first().startsWith(QStringLiteral("servers.json.unreadable-")));
    EXPECT_EQ(ReadBytes(AppPaths::Combine(AppPaths::DataDirectory(), copies.first())), bytes);
}

// Covers a file cut off in the middle, a port of the wrong kind in otherwise valid JSON, and an
// object where an array is expected.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadableServers,
                         ::testing::Values(BadFile{"truncated", "[{\"Name\": \"my server\", \"Port\": 4"},
                                           BadFile{"wrongKind", "[{\"Name\": \"my server\", \"Port\": \"443\"}]"},
                                           BadFile{"object", "{\"Name\": \"my server\"}"}),
                         [](const auto& info) { return std::string(info.param.name); });

class ResetTest : public SettingsServiceTest
{
protected:
    // Fills the folder with the three groups a reset treats differently: files it deletes, the
    // staged update it leaves alone, and the settings and server files it rewrites.
    void fillDataFolder()
    {
        WriteBytes(AppPaths::TunProfileFile(), "{}");
        // A file inside a subfolder that is no profile, so the profiles folder can only disappear
        // if it is deleted with its whole content.
        WriteBytes(AppPaths::ProfilesDirectory() + QStringLiteral("/notes/readme.txt"), "x");
        for (const QString& f : generatedFiles())
            WriteBytes(f, "x");
        WriteBytes(AppPaths::UpdatesDirectory() + QStringLiteral("/staged.zip"), "zip");
        WriteBytes(SettingsService::SettingsFile(), "{\"LocalMixedPort\": 1}");
        WriteBytes(SettingsService::ServersFile(), "[{\"Id\": \"aaaabbbbccccddddeeeeffff00001111\"}]");
    }
    // Shared by the filling step and the check after the reset, so a file added here is both
    // created and expected to be gone.
    static QStringList generatedFiles()
    {
        return {AppPaths::XrayConfigFile(),        AppPaths::XrayConfigPreviewFile(), AppPaths::SpeedtestConfigFile(),
                AppPaths::RecentConnectionsFile(), AppPaths::LifecycleLogFile(),      AppPaths::LifecycleOldLogFile()};
    }
};

// After a successful reset the service refuses further writes. This keeps objects still held in
// memory from bringing the old data back.
TEST_F(ResetTest, ResetWritesDefaultsDeletesGeneratedFilesAndRefusesLaterWrites)
{
    // Differs from the fixture's "DE", which gives "cn", so finding "ir" in the file proves that
    // the reset inferred the region.
    SettingsService::SetHomeRegionProvider([] { return QStringLiteral("IR"); });
    fillDataFolder();
    Await(service->ResetToDefaultsAsync());

    EXPECT_FALSE(QFileInfo::exists(AppPaths::ProfilesDirectory()));
    for (const QString& f : generatedFiles())
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo::exists(AppPaths::UpdatesDirectory() + QStringLiteral("/staged.zip")));
    EXPECT_EQ(ReadBytes(SettingsService::ServersFile()), QByteArray("[]"));

    const QByteArray settingsBytes = ReadBytes(SettingsService::SettingsFile());
    AppSettings expected;
    // Apart from the region, this is the one value in which the written settings differ from a
    // newly built object.
    expected.SkipInitialImport = true;
    expected.RoutingRegion = QStringLiteral("ir");
    EXPECT_EQ(settingsBytes, AppJsonSerializerContext::Write(expected));

    auto cached = Await(service->LoadSettingsAsync());
    EXPECT_TRUE(cached->SkipInitialImport);
    // The refused settings save reports false. The refused server save below raises nothing, so
    // only the unchanged file shows it.
    EXPECT_FALSE(Await(service->SaveSettingsAsync(std::make_shared<AppSettings>())));
    Await(service->SaveServersAsync(sampleServers()));
    EXPECT_EQ(ReadBytes(SettingsService::SettingsFile()), settingsBytes);
    EXPECT_EQ(ReadBytes(SettingsService::ServersFile()), QByteArray("[]"));
}

// A reset that fails part of the way throws to the caller and does not switch on the refusal of
// later writes. Otherwise the user could save nothing after a failed attempt.
TEST_F(ResetTest, FailedResetReachesCallerAndLaterSavesWork)
{
    fillDataFolder();
    // A non-empty folder where a generated file should be cannot be deleted as a file.
    QFile::remove(AppPaths::SpeedtestConfigFile());
    WriteBytes(AppPaths::SpeedtestConfigFile() + QStringLiteral("/busy"), "x");
    EXPECT_THROW(Await(service->ResetToDefaultsAsync()), IoError);
    EXPECT_FALSE(QFileInfo::exists(AppPaths::ProfilesDirectory())) << "deletions done before the failure stay done";

    // The settings still hold their old bytes, so the failing deletion comes before the defaults
    // are written.
    EXPECT_EQ(ReadBytes(SettingsService::SettingsFile()), QByteArray("{\"LocalMixedPort\": 1}"));
    EXPECT_TRUE(Await(service->SaveSettingsAsync(std::make_shared<AppSettings>())));
    Await(service->SaveServersAsync({}));
    EXPECT_EQ(ReadBytes(SettingsService::ServersFile()), QByteArray("[]"));
}

// Uses no fixture and therefore creates the data folder itself. It writes through AtomicFile and
// checks the bytes against the golden file before reading the ids back.
TEST(RecentConnectionsFile, StoredFormIsAnIndentedListOfIds)
{
    QDir().mkpath(AppPaths::DataDirectory());
    const QList<NullableString> ids
        = {QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("fedcba9876543210fedcba9876543210")};
    Await(AtomicFile::WriteAllBytesAsync(AppPaths::RecentConnectionsFile(), AppJsonSerializerContext::Write(ids)));
    const QByteArray bytes = ReadBytes(AppPaths::RecentConnectionsFile());
    const QString diff = CompareGolden(bytes, QStringLiteral("recent-connections.json"));
    EXPECT_TRUE(diff.isEmpty()) << diff.toStdString();
    const auto back = AppJsonSerializerContext::ReadStringList(bytes);
    // Has to be fatal, because the next line dereferences the optional result.
    ASSERT_TRUE(back.Value);
    EXPECT_EQ(*back.Value, ids);
}

} // namespace
