/*
 * Drives preset export and import against real files: tests place or produce files in the Import
 * folder of a temporary install folder, run a service, then compare what is stored. Two kinds of
 * import are covered: ApplyAsync replaces what the user has and throws on a broken preset, while
 * ImportAsync fills only what is empty and gets past a broken part. The fixture's settings service
 * is handed to the services under test, so its view and the files on disk can both be checked.
 * Where only the stored state may count, a test makes a second service or calls ReloadAsync. The
 * install path override is process-wide, so it must be set before each test and cleared after it.
 */
#include "models/AppJsonSerializerContext.h"
#include "storage/AppPaths.h"
#include "storage/ConfigProfileStore.h"
#include "storage/InitialImportService.h"
#include "storage/PresetExportService.h"
#include "storage/PresetFileError.h"
#include "storage/PresetImportService.h"
#include "storage/PresetPaths.h"
#include "storage/SettingsService.h"

#include "StorageTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace StorageTest;

namespace {

// Two entries in a known order: tests count on the number 2 and on the names coming back in this
// sequence.
const QByteArray kPresetServers = R"([
  {"Name": "preset one", "Host": "a.example", "Port": 443, "Protocol": "trojan", "Id": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
  {"Name": "preset two", "Host": "b.example", "Port": 8443, "Protocol": "vless", "Id": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}
])";

// One subscription, one custom rule and one routing object, so the import results read 1, 1 and
// true. The port is written as 1.0 to show that the number keeps its form through an import, and
// the key "Unknown" must not make the import fail.
const QByteArray kPresetSettings = R"({
  "Subscriptions": [{"Id": "cccccccccccccccccccccccccccccccc", "Name": "Sub", "Url": "https://sub.example/s"}],
  "CustomRules": [{"Type": "domain", "domain": ["example.org"], "OutboundTag": "direct", "IsEnabled": true}],
  "AdvancedRouting": {"domainStrategy": "IPIfNonMatch", "rules": [{"outboundTag": "proxy", "port": 1.0}]},
  "Unknown": true
})";

class PresetTest : public ::testing::Test
{
protected:
    // The data folder is emptied before the service is created, so that it can't pick up settings,
    // servers or profiles left behind by an earlier test or an aborted run.
    void SetUp() override
    {
        AppPaths::SetInstallDirectoryForTesting(install.path());
        QDir(AppPaths::DataDirectory()).removeRecursively();
        service = std::make_unique<SettingsService>();
    }
    void TearDown() override
    {
        // The service goes first, while the files it works with are still there.
        service.reset();
        AppPaths::SetInstallDirectoryForTesting({});
        QDir(AppPaths::DataDirectory()).removeRecursively();
    }

    // Each part can be left out to build a partial preset. A false flag only skips the writing; it
    // doesn't remove a file that is already there. With profiles on, both the proxy and the tun
    // file are written, which gives a profile count of 2.
    void writePreset(bool servers = true, bool settings = true, bool profiles = true)
    {
        if (servers)
            WriteBytes(PresetPaths::ImportServersFile(), kPresetServers);
        if (settings)
            WriteBytes(PresetPaths::ImportSettingsFile(), kPresetSettings);
        if (profiles) {
            WriteBytes(PresetPaths::ImportProfilesDirectory() + QStringLiteral("/proxy.json"), "preset proxy");
            WriteBytes(PresetPaths::ImportProfilesDirectory() + QStringLiteral("/tun.json"), "preset tun");
        }
    }

    // Names in list order, as the fixture's service reports them. An entry without a name gives an
    // empty string, so it still counts in the size.
    QStringList serverNames()
    {
        QStringList names;
        for (const auto& s : Await(service->LoadServersAsync()))
            names.append(s->Name().value_or(QString()));
        return names;
    }

    // GoogleTest builds a new fixture for each test, so this folder starts empty and no preset
    // exists until a test writes one.
    QTemporaryDir install;
    std::unique_ptr<SettingsService> service;
};

// The expected paths are spelled out, because tests that write and check through the same
// PresetPaths calls would still pass if a folder or file were renamed.
TEST_F(PresetTest, PathsLieBesideTheExecutable)
{
    EXPECT_EQ(PresetPaths::ImportDirectory(), install.path() + QStringLiteral("/Import"));
    EXPECT_EQ(PresetPaths::ImportServersFile(), install.path() + QStringLiteral("/Import/servers.json"));
    EXPECT_EQ(PresetPaths::ImportSettingsFile(), install.path() + QStringLiteral("/Import/settings.json"));
    EXPECT_EQ(PresetPaths::ImportProfilesDirectory(), install.path() + QStringLiteral("/Import/profiles"));
}

// Nothing is stored, yet both JSON files must be written. The old tun.json has no stored profile
// behind it and must go, or a later import would bring back a profile that was not part of this
// export.
TEST_F(PresetTest, ExportOfNothingWritesEmptyObjectAndListAndDropsStaleProfile)
{
    WriteBytes(PresetPaths::ImportProfilesDirectory() + QStringLiteral("/tun.json"), "stale");
    PresetExportService exporter(*service);
    EXPECT_EQ(Await(exporter.ExportAsync()), PresetPaths::ImportDirectory());
    EXPECT_EQ(ReadBytes(PresetPaths::ImportSettingsFile()), QByteArray("{}"));
    EXPECT_EQ(ReadBytes(PresetPaths::ImportServersFile()), QByteArray("[]"));
    EXPECT_FALSE(QFileInfo::exists(PresetPaths::ImportProfilesDirectory() + QStringLiteral("/tun.json")));
}

TEST_F(PresetTest, ExportWritesThePresetPartOfTheSettings)
{
    auto settings = Await(service->LoadSettingsAsync());
    auto sub = std::make_shared<SubscriptionEntry>();
    sub->SetId(QStringLiteral("cccccccccccccccccccccccccccccccc"));
    // Non-ASCII letters and the characters & < > are ones that JSON writers may escape, so the
    // golden file pins how they are written.
    sub->SetName(QString::fromUtf8("订阅 & <1>"));
    sub->SetUrl(QStringLiteral("https://sub.example/s?token=1"));
    sub->SetLastError(QStringLiteral("not exported"));
    settings->Subscriptions = QList<std::shared_ptr<SubscriptionEntry>>{sub};
    CustomRoutingRule rule;
    rule.SetMatchValues({QStringLiteral("example.org")});
    settings->CustomRules = QList<CustomRoutingRule>{rule};
    JsonObject routing;
    routing.set(QStringLiteral("domainStrategy"), QStringLiteral("AsIs"));
    settings->AdvancedRouting = routing;
    ASSERT_TRUE(Await(service->SaveSettingsAsync(settings)));
    auto server = std::make_shared<ServerEntry>();
    server->SetId(QStringLiteral("dddddddddddddddddddddddddddddddd"));
    Await(service->SaveServersAsync({server}));
    // The flag picks the profile: false stores the proxy one, which is checked below as
    // proxy.json, and true stores the tun one.
    Await(ConfigProfileStore().WriteAsync(false, QStringLiteral("my proxy")));

    PresetExportService exporter(*service);
    Await(exporter.ExportAsync());
    // The comparison gives a description of the difference, and an empty string when there is
    // none.
    const QString diff = CompareGolden(ReadBytes(PresetPaths::ImportSettingsFile()), QStringLiteral("preset-settings.json"));
    EXPECT_TRUE(diff.isEmpty()) << diff.toStdString();
    // The server list is exported whole: its bytes equal those of the stored file, unlike the
    // settings, of which only a part goes out.
    EXPECT_EQ(ReadBytes(PresetPaths::ImportServersFile()), ReadBytes(SettingsService::ServersFile()));
    EXPECT_EQ(ReadBytes(PresetPaths::ImportProfilesDirectory() + QStringLiteral("/proxy.json")), QByteArray("my proxy"));
}

TEST_F(PresetTest, PresetExists)
{
    EXPECT_FALSE(PresetImportService::PresetExists());
    QDir().mkpath(PresetPaths::ImportProfilesDirectory());
    EXPECT_FALSE(PresetImportService::PresetExists()) << "an empty profiles folder is no preset";
    WriteBytes(PresetPaths::ImportProfilesDirectory() + QStringLiteral("/tun.json"), "{}");
    EXPECT_TRUE(PresetImportService::PresetExists());
    // Starts over without the profile, so that the settings file has to count as a preset on its
    // own.
    QDir(PresetPaths::ImportDirectory()).removeRecursively();
    WriteBytes(PresetPaths::ImportSettingsFile(), "{}");
    EXPECT_TRUE(PresetImportService::PresetExists());
}

TEST_F(PresetTest, ImportReplacesEverythingAndCounts)
{
    writePreset();
    auto settings = Await(service->LoadSettingsAsync());
    // A setting the preset doesn't mention, together with a server and a proxy profile that the
    // preset does replace, so that both keeping and replacing show.
    settings->LocalMixedPort = 1234;
    ASSERT_TRUE(Await(service->SaveSettingsAsync(settings)));
    Await(service->SaveServersAsync({std::make_shared<ServerEntry>()}));
    Await(ConfigProfileStore().WriteAsync(false, QStringLiteral("mine")));

    PresetImportService importer(*service);
    // In the result, 2 is the servers, the two ones are the subscription and the custom rule, true
    // is the routing object and the last 2 is the profiles.
    EXPECT_EQ(Await(importer.ApplyAsync()), (PresetImportResult{2, 1, 1, true, 2}));
    EXPECT_EQ(serverNames(), (QStringList{QStringLiteral("preset one"), QStringLiteral("preset two")}));
    // A second service has nothing loaded yet, so these values come from what the import stored.
    SettingsService fresh;
    auto stored = Await(fresh.LoadSettingsAsync());
    EXPECT_EQ(stored->LocalMixedPort, 1234) << "other settings stay";
    ASSERT_TRUE(stored->Subscriptions && stored->Subscriptions->size() == 1);
    EXPECT_EQ(stored->Subscriptions->at(0)->Url(), QStringLiteral("https://sub.example/s"));
    ASSERT_TRUE(stored->AdvancedRouting);
    // Compared as text, since a comparison of numbers would not tell 1.0 from 1.
    EXPECT_EQ(AppJsonSerializerContext::Write(*stored->AdvancedRouting, AppJsonSerializerContext::DefaultOptions()),
              QByteArray("{\r\n  \"domainStrategy\": \"IPIfNonMatch\",\r\n  \"rules\": [\r\n    {\r\n      \"outboundTag\": \"proxy\",\r\n"
                         "      \"port\": 1.0\r\n    }\r\n  ]\r\n}"));
    EXPECT_EQ(ReadBytes(AppPaths::ProxyProfileFile()), QByteArray("preset proxy"));
}

// Lists that are present but empty, and keys that are absent, both clear: "[]" removes the stored
// server, and the missing CustomRules key leaves the setting with no value, not with an empty
// list.
TEST_F(PresetTest, ImportOfPartialPresetClearsWhatItLacks)
{
    WriteBytes(PresetPaths::ImportServersFile(), "[]");
    WriteBytes(PresetPaths::ImportSettingsFile(), "{\"Subscriptions\": []}");
    auto settings = Await(service->LoadSettingsAsync());
    CustomRoutingRule rule;
    settings->CustomRules = QList<CustomRoutingRule>{rule};
    ASSERT_TRUE(Await(service->SaveSettingsAsync(settings)));
    Await(service->SaveServersAsync({std::make_shared<ServerEntry>()}));

    PresetImportService importer(*service);
    EXPECT_EQ(Await(importer.ApplyAsync()), (PresetImportResult{0, 0, 0, false, 0}));
    EXPECT_TRUE(serverNames().isEmpty());
    auto after = Await(service->ReloadAsync());
    EXPECT_FALSE(after->CustomRules.has_value());
}

// Absent servers and settings files are no error; they count as 0 and false, and the single
// profile as 1.
TEST_F(PresetTest, ImportOfProfilesOnly)
{
    WriteBytes(PresetPaths::ImportProfilesDirectory() + QStringLiteral("/tun.json"), "preset tun");
    PresetImportService importer(*service);
    EXPECT_EQ(Await(importer.ApplyAsync()), (PresetImportResult{0, 0, 0, false, 1}));
}

TEST_F(PresetTest, ImportOverUnreadableSettingsWritesDefaultsPlusPreset)
{
    writePreset(false, true, false);
    WriteBytes(SettingsService::SettingsFile(), "{broken");
    PresetImportService importer(*service);
    EXPECT_EQ(Await(importer.ApplyAsync()), (PresetImportResult{0, 1, 1, true, 0}));
    // The fallback flag being off shows that the import left a readable settings file in place of
    // the broken one. The port is the default, as nothing could be taken from the old content.
    auto stored = Await(SettingsService().LoadSettingsAsync());
    EXPECT_FALSE(stored->IsFailedLoadFallback);
    EXPECT_EQ(stored->LocalMixedPort, 16890);
    EXPECT_TRUE(stored->AdvancedRouting.has_value());
    // The end of the kept file's name varies, hence the wildcard; exactly one such file may
    // appear.
    EXPECT_EQ(QDir(AppPaths::DataDirectory()).entryList({QStringLiteral("settings.json.unreadable-*")}).size(), 1)
        << "the unreadable file's content is kept";
}

// The other preset parts are valid here, so an import that wrote each part as it read it would
// leave a tun profile behind. Its absence and the unchanged servers file show that the broken file
// stops the import before either is touched.
TEST_F(PresetTest, BrokenPresetServersFailNamingTheFileAndChangeNothing)
{
    writePreset();
    WriteBytes(PresetPaths::ImportServersFile(), "[{\"Port\": ");
    // Gives the servers file some content, so that an overwrite or a removal would show in the
    // byte comparison.
    Await(service->SaveServersAsync({std::make_shared<ServerEntry>()}));
    const QByteArray before = ReadBytes(SettingsService::ServersFile());
    PresetImportService importer(*service);
    try {
        Await(importer.ApplyAsync());
        FAIL() << "expected a preset error";
    } catch (const PresetFileError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Failed to import preset file 'servers.json'. Please check that it contains valid JSON."));
        EXPECT_FALSE(e.Cause().isEmpty());
    }
    EXPECT_EQ(ReadBytes(SettingsService::ServersFile()), before);
    EXPECT_FALSE(QFileInfo::exists(AppPaths::TunProfileFile()));

    // Valid JSON, but not a list. Unlike "[]", which clears the servers, it must be refused.
    WriteBytes(PresetPaths::ImportServersFile(), "null");
    EXPECT_THROW(Await(importer.ApplyAsync()), PresetFileError) << "a null preset is an error";
}

// The steps build on each other and must stay in this order: no preset, first fill, unchanged
// restart, refill of an emptied list, and a reset that ends importing for good.
TEST_F(PresetTest, FirstRunFillsOnlyWhatIsEmpty)
{
    InitialImportService initial(*service);
    Await(initial.ImportAsync()); // no Import folder: nothing happens
    // Without a preset not even a settings file with defaults may be written.
    EXPECT_FALSE(QFileInfo::exists(SettingsService::SettingsFile()));

    writePreset();
    Await(initial.ImportAsync());
    EXPECT_EQ(serverNames().size(), 2);
    auto settings = Await(service->ReloadAsync());
    ASSERT_TRUE(settings->Subscriptions && settings->CustomRules && settings->AdvancedRouting);
    EXPECT_EQ(ReadBytes(AppPaths::TunProfileFile()), QByteArray("preset tun"));

    // The next start changes nothing.
    const QByteArray settingsBytes = ReadBytes(SettingsService::SettingsFile());
    const QByteArray serversBytes = ReadBytes(SettingsService::ServersFile());
    // The edited text differs from the preset's, so an import that overwrote an existing profile
    // would be caught.
    Await(ConfigProfileStore().WriteAsync(true, QStringLiteral("edited tun")));
    Await(initial.ImportAsync());
    EXPECT_EQ(ReadBytes(SettingsService::SettingsFile()), settingsBytes);
    EXPECT_EQ(ReadBytes(SettingsService::ServersFile()), serversBytes);
    EXPECT_EQ(ReadBytes(AppPaths::TunProfileFile()), QByteArray("edited tun"));

    // After the user deleted every server, the preset's servers come back.
    Await(service->SaveServersAsync({}));
    Await(initial.ImportAsync());
    EXPECT_EQ(serverNames().size(), 2);

    // After a reset, never again.
    Await(service->ResetToDefaultsAsync());
    // A new service stands in for the restart, so whatever stops the import must outlast the old
    // service's memory. The Import folder is still full and the stored data empty, which without
    // the reset would trigger a fill.
    SettingsService restarted;
    InitialImportService afterReset(restarted);
    Await(afterReset.ImportAsync());
    EXPECT_TRUE(Await(restarted.LoadServersAsync()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(AppPaths::TunProfileFile()));
}

// Each part is handled by itself here: the unreadable servers file leaves the list empty,
// ImportAsync doesn't throw, and the settings and profiles still arrive. ApplyAsync would refuse
// the same preset.
TEST_F(PresetTest, FirstRunWithBrokenPresetServersStillImportsTheRest)
{
    writePreset();
    WriteBytes(PresetPaths::ImportServersFile(), "not json");
    InitialImportService initial(*service);
    Await(initial.ImportAsync());
    EXPECT_TRUE(serverNames().isEmpty());
    auto settings = Await(service->ReloadAsync());
    EXPECT_TRUE(settings->Subscriptions.has_value());
    EXPECT_TRUE(QFileInfo::exists(AppPaths::ProxyProfileFile()));
}

} // namespace
