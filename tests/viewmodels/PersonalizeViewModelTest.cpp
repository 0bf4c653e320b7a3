/*
 * Drives the settings page's view model with the real settings store and the static colour and
 * hotkey stores, while dialogs, the autostart entry and the theme are fakes. Colours, theme and
 * backdrop take effect at once but reach the settings file through Done or the restart button; the
 * start-up switches save themselves in the background under StartupWriteLock. A test therefore
 * awaits Done or calls settle() before it reads the result back through a second SettingsService.
 * The fixture empties the data folder and resets the static stores first, since these outlive a
 * single test.
 */
#include "viewmodels/PersonalizeViewModel.h"

#include "ViewModelTestSupport.h"

#include "../fakes/FakeAutostartEntry.h"
#include "../fakes/FakeDialogService.h"
#include "../fakes/FakeThemeHelper.h"

#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "storage/AppPaths.h"
#include "storage/GlobalHotkeyStore.h"
#include "storage/ProtocolColorStore.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "system/StartupService.h"
#include "viewmodels/AsyncTasks.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A missing file and an empty one both give an empty array, so a caller that must tell them apart
// has to check QFile::exists as well.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a void function and leaves only this helper: after a failed open the calling
// test goes on. The bytes reach the disk when the local QFile is destroyed at the return.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // QFile::open creates the file but not its folders, and SetUp has just removed the data
    // folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The fakes and the store are shared with the page, so a test can change them or read their
// records while the page works. The two counters stand in for the window that would listen to the
// page's signals.
class PersonalizeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This comes before the store is built, so nothing from an earlier test can be loaded.
        // Several tests also rely on the settings file not existing until something saves it.
        QDir(AppPaths::DataDirectory()).removeRecursively();
        ProtocolColorStore::ResetToDefaults();
        GlobalHotkeyStore::ResetToDefaults();
        store = std::make_shared<SettingsService>();
        makePage(QStringLiteral("/opt/pelagon/Pelagon-dev"));
    }

    // The order matters: a save still in flight uses the page and its lock, so settle() comes
    // before the page is destroyed. The static stores are reset last, when no page is left to
    // react to them.
    void TearDown() override
    {
        settle();
        page.reset();
        QCoreApplication::processEvents();
        ProtocolColorStore::ResetToDefaults();
        GlobalHotkeyStore::ResetToDefaults();
    }

    // Can be called again to replace the page, for instance with an empty executable path or after
    // the store was replaced. The counters are not set back, so they run on across pages within
    // one test. The connections end when the page is destroyed.
    void makePage(const QString& executable)
    {
        startup = std::make_shared<StartupService>(entry, executable);
        page = std::make_unique<PersonalizeViewModel>(dialogs, store, startup, theme);
        QObject::connect(page.get(), &PersonalizeViewModel::PersonalizeCloseRequested, [this] { ++closed; });
        QObject::connect(page.get(), &PersonalizeViewModel::PresetImported, [this] { ++imported; });
    }

    // Lets the switches' saves (started without waiting) finish.
    void settle()
    {
        // A pending answer counts as unfinished work, because a dialog has yet to take it. An
        // answer queued but not used therefore makes this fail after 5000 ms. EXPECT lets TearDown
        // carry on with its clean-up after such a failure.
        EXPECT_TRUE(
            TestAwait::spinUntil([this] { return !page || (!page->StartupWriteLock.isLocked() && dialogs->pendingAnswers() == 0); }, 5000));
        QCoreApplication::processEvents();
    }

    // The stored settings as a fresh store reads them.
    std::shared_ptr<AppSettings> stored()
    {
        SettingsService reader;
        return TestAwait::run(reader.LoadSettingsAsync());
    }

    // Goes through the fixture's own store, the one the page uses, and changes only the fields the
    // callback touches. A refused save is reported here rather than as a puzzling mismatch later.
    void saveSettings(const std::function<void(AppSettings&)>& edit)
    {
        auto settings = TestAwait::run(store->LoadSettingsAsync());
        edit(*settings);
        ASSERT_TRUE(TestAwait::run(store->SaveSettingsAsync(settings)));
    }

    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<FakeAutostartEntry> entry = std::make_shared<FakeAutostartEntry>();
    std::shared_ptr<FakeThemeHelper> theme = std::make_shared<FakeThemeHelper>();
    std::shared_ptr<SettingsService> store;
    std::shared_ptr<StartupService> startup;
    std::unique_ptr<PersonalizeViewModel> page;
    // Number of close requests and of finished imports signalled since the test began.
    int closed = 0;
    int imported = 0;
};

} // namespace

// ---------------------------------------------------------------- applied at once

TEST_F(PersonalizeTest, ColoursGoToTheBadgeStoreAtOnceButToDiskOnlyOnDone)
{
    int repaints = 0;
    const auto subscription = ProtocolColorStore::ColorsChanged.Subscribe([&] { ++repaints; });
    // ColorsChanged is static and outlives the test, while the handler refers to a local counter.
    // Without the guard, the colour reset in TearDown could call into a variable that no longer
    // exists.
    const auto unsubscribe = qScopeGuard([&] { ProtocolColorStore::ColorsChanged.Unsubscribe(subscription); });

    page->SetVmessColor(ArgbColor::FromRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(ProtocolColorStore::Vmess(), ArgbColor::FromRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(repaints, 1);
    page->SetVmessColor(ArgbColor::FromRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(repaints, 1) << "an equal colour changes nothing";

    // QML reads and writes the colours as texts.
    EXPECT_EQ(page->property("VmessColor").toString(), QStringLiteral("#FF123456"));
    // Six digits mean an opaque colour and eight put alpha first: "#80a1b2c3" becomes alpha 0x80,
    // red 0xA1, green 0xB2, blue 0xC3. Either case of the hex digits is accepted.
    page->setProperty("SsColor", QStringLiteral("#a1b2c3"));
    EXPECT_EQ(ProtocolColorStore::Ss(), ArgbColor::FromRgb(0xA1, 0xB2, 0xC3));
    page->setProperty("SsColor", QStringLiteral("#80a1b2c3"));
    EXPECT_EQ(page->SsColor(), (ArgbColor{0x80, 0xA1, 0xB2, 0xC3}));
    page->setProperty("SsColor", QStringLiteral("red"));
    EXPECT_EQ(page->SsColor(), (ArgbColor{0x80, 0xA1, 0xB2, 0xC3})) << "a text that is no colour is ignored";
    // Several colours have been changed by now, yet no settings file exists: the setters reach the
    // store in memory and go no further.
    EXPECT_FALSE(QFile::exists(SettingsService::SettingsFile()));

    // Reset acts on the store at once, like a setter, and also covers colours that the test never
    // touched.
    page->ResetColorsCommand()->Execute();
    EXPECT_EQ(ProtocolColorStore::Ss(), ArgbColor::FromRgb(0x60, 0xA5, 0xFA));
    EXPECT_EQ(ProtocolColorStore::Vless(), ArgbColor::FromRgb(0x34, 0xD3, 0x99));
    EXPECT_EQ(ProtocolColorStore::Vmess(), ArgbColor::FromRgb(0xA7, 0x8B, 0xFA));
    EXPECT_EQ(ProtocolColorStore::Hysteria2(), ArgbColor::FromRgb(0xFB, 0x92, 0x3C));
    EXPECT_EQ(ProtocolColorStore::Fallback(), ArgbColor::FromRgb(0x94, 0xA3, 0xB8));

    page->SetHysteria2Color(ArgbColor::FromRgb(1, 2, 3));
    TestAwait::run(page->Done());
    // On disk a colour has six digits and no alpha, unlike the property text with its leading FF.
    // The components 1, 2, 3 are padded to "010203". ColorSs shows that Done also writes colours
    // still at their default.
    EXPECT_EQ(stored()->ColorHysteria2, QStringLiteral("#010203"));
    EXPECT_EQ(stored()->ColorSs, QStringLiteral("#60A5FA"));
}

// The fake theme helper holds the current theme and backdrop. The setters translate an index into
// a name there, and LoadFromStore translates the name back into an index.
TEST_F(PersonalizeTest, ThemeAndBackdropIndexesApplyAtOnceAndReadBack)
{
    struct Case
    {
        int index;
        // The backdrop loop below reuses this struct, and there the field holds the expected
        // backdrop name.
        QString theme;
    };
    // An index without an entry falls back instead of failing: 7 gives "Default" here, and 5 gives
    // "Mica" in the backdrop loop.
    for (const Case& c : {Case{1, "Dark"}, Case{0, "Light"}, Case{2, "Default"}, Case{7, "Default"}}) {
        page->SetSelectedThemeIndex(c.index);
        EXPECT_EQ(theme->theme, c.theme) << c.index;
    }
    for (const Case& c : {Case{1, "Acrylic"}, Case{0, "Mica"}, Case{5, "Mica"}}) {
        page->SetSelectedBackdropIndex(c.index);
        EXPECT_EQ(theme->backdrop, c.theme) << c.index;
    }

    struct Loaded
    {
        QString theme, backdrop;
        int themeIndex, backdropIndex;
    };
    // An empty backdrop name loads as index 0, the same entry as "Mica".
    for (const Loaded& c : {Loaded{"Light", "Acrylic", 0, 1}, Loaded{"Dark", "Mica", 1, 0}, Loaded{"Default", "", 2, 0}}) {
        theme->theme = c.theme;
        theme->backdrop = c.backdrop;
        page->LoadFromStore();
        EXPECT_EQ(page->SelectedThemeIndex(), c.themeIndex) << c.theme.toStdString();
        EXPECT_EQ(page->SelectedBackdropIndex(), c.backdropIndex) << c.backdrop.toStdString();
    }

    // The helper is changed without telling the page, whose indexes still stand at 2 and 0 from
    // the last case. Done stores "Dark" and "Acrylic" all the same, so it takes the names from the
    // helper and not from the indexes.
    theme->theme = QStringLiteral("Dark");
    theme->backdrop = QStringLiteral("Acrylic");
    TestAwait::run(page->Done());
    EXPECT_EQ(stored()->ThemeSetting, QStringLiteral("Dark"));
    EXPECT_EQ(stored()->BackdropSetting, QStringLiteral("Acrylic"));
}

// The desktop composes no "Mica" material: the box offers the plain surface in
// its place, and a stored "Mica" shows as that entry and is stored back unchanged.
TEST_F(PersonalizeTest, TheBackdropBoxOffersThePlainSurfaceWhereMicaIsStored)
{
    const QStringList options = PersonalizeViewModel::BackdropOptions();
    ASSERT_EQ(options.size(), 2);
    // Joining the entries lets one search cover both. It ignores case, so no spelling of the name
    // can slip into the box.
    EXPECT_FALSE(options.join(u'|').contains(QStringLiteral("Mica"), Qt::CaseInsensitive));
    EXPECT_EQ(options[0], Loc::GetString(QStringLiteral("Personalize_BackdropPlain")));
    EXPECT_EQ(options[1], Loc::GetString(QStringLiteral("Personalize_BackdropAcrylic")));

    theme->backdrop = QStringLiteral("Mica");
    page->LoadFromStore();
    EXPECT_EQ(page->SelectedBackdropIndex(), 0);
    TestAwait::run(page->Done());
    EXPECT_EQ(stored()->BackdropSetting, QStringLiteral("Mica"));
}

// Hotkeys are addressed by a number: 1 is the toggle pair of properties and 3 the routing pair.
// The page keeps no way to edit them here; it shows what GlobalHotkeyStore holds and Done writes
// that to the settings.
TEST_F(PersonalizeTest, HotkeyTextsComeFromTheStore)
{
    GlobalHotkeyStore::SetCombo(1, GlobalHotkeyStore::ModCtrl | GlobalHotkeyStore::ModShift, 0x4B);
    ProtocolColorStore::SetVless(ArgbColor::FromRgb(9, 8, 7));
    page->LoadFromStore();
    EXPECT_EQ(page->VlessColor(), ArgbColor::FromRgb(9, 8, 7));
    EXPECT_TRUE(page->HotkeyToggleIsSet());
    EXPECT_EQ(page->HotkeyToggleDisplay(), QStringLiteral("Ctrl+Shift+K"));
    EXPECT_FALSE(page->HotkeyRestoreIsSet());
    EXPECT_EQ(page->HotkeyRestoreDisplay(), text("Personalize_HotkeyNotSet"));

    // Modifiers 0 with key 0 stand for "not set", which Done later stores as no value instead of
    // "0:0".
    GlobalHotkeyStore::SetCombo(1, 0, 0);
    GlobalHotkeyStore::SetCombo(3, GlobalHotkeyStore::ModAlt, 0x52);
    QStringList seen;
    QObject::connect(page.get(), &ObservableObject::propertyChanged, [&](const QString& name) { seen << name; });
    // RefreshDisplay announces just the two properties of the given hotkey, IsSet before Display.
    // Number 4 has no pair on this page and announces nothing, which is why the list ends after
    // four names.
    page->RefreshDisplay(1);
    page->RefreshDisplay(3);
    page->RefreshDisplay(4);
    EXPECT_EQ(seen, (QStringList{"HotkeyToggleIsSet", "HotkeyToggleDisplay", "HotkeyRoutingIsSet", "HotkeyRoutingDisplay"}));
    EXPECT_EQ(page->HotkeyRoutingDisplay(), QStringLiteral("Alt+R"));

    TestAwait::run(page->Done());
    EXPECT_EQ(stored()->HotkeyToggleCombo, std::nullopt);
    // The stored form is modifiers, a colon and the key, both in decimal: ModAlt is 1 and 0x52 is
    // 5 * 16 + 2 = 82.
    EXPECT_EQ(stored()->HotkeyRoutingCombo, QStringLiteral("1:82"));
}

// ---------------------------------------------------------------- hints

TEST_F(PersonalizeTest, RestartHintShowsWhileLanguageOrRegionDifferFromTheLoadedOnes)
{
    const auto owned = std::make_shared<AppSettings>();
    AppSettings& settings = *owned;
    settings.Language = QStringLiteral("en-US");
    settings.RoutingRegion = QStringLiteral("ru");
    // Loading sets the selected index and also the loaded one it is later compared with, so the
    // hint is off right after a load.
    page->LoadLanguage(settings);
    page->LoadRegion(settings);
    EXPECT_EQ(page->SelectedLanguageIndex(), 2);
    EXPECT_EQ(page->SelectedRegionIndex(), 1);
    EXPECT_EQ(page->SelectedRegionCode(), QStringLiteral("ru"));
    EXPECT_FALSE(page->ShowRestartHint());

    page->SetSelectedLanguageIndex(1);
    EXPECT_TRUE(page->ShowRestartHint());
    // The hint compares indexes and does not remember that something was touched: going back to
    // the loaded index 2 clears it.
    page->SetSelectedLanguageIndex(2);
    EXPECT_FALSE(page->ShowRestartHint());
    page->SetSelectedRegionIndex(2);
    EXPECT_TRUE(page->ShowRestartHint());

    // Done stores them but the program still runs with the loaded ones.
    TestAwait::run(page->Done());
    EXPECT_TRUE(page->ShowRestartHint());
    EXPECT_EQ(stored()->Language, QStringLiteral("en-US"));
    EXPECT_EQ(stored()->RoutingRegion, QStringLiteral("ir"));
}

// A value that matches no entry selects index 0. Languages are matched without regard to case, so
// "zh-cn" gives 1, but regions are matched exactly, so "IR" falls back to 0 while "ir" gives 2.
TEST_F(PersonalizeTest, LoadedIndexesFallBackToTheFirstChoice)
{
    struct Case
    {
        NullableString language, region;
        int languageIndex, regionIndex;
        QString code;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0, 0, "cn"},
        {QStringLiteral("zh-cn"), QStringLiteral("IR"), 1, 0, "cn"},
        {QStringLiteral("fr-FR"), QStringLiteral("ir"), 0, 2, "ir"},
    };
    for (const Case& c : cases) {
        const auto owned = std::make_shared<AppSettings>();
        AppSettings& settings = *owned;
        settings.Language = c.language;
        settings.RoutingRegion = c.region;
        page->LoadLanguage(settings);
        page->LoadRegion(settings);
        EXPECT_EQ(page->SelectedLanguageIndex(), c.languageIndex);
        EXPECT_EQ(page->SelectedRegionIndex(), c.regionIndex);
        EXPECT_EQ(page->SelectedRegionCode(), c.code);
        // The loaded index takes the fallback too. If it kept some other mark for an unknown
        // value, the restart hint would show before the user had chosen anything.
        EXPECT_EQ(page->LoadedLanguageIndex, c.languageIndex);
        EXPECT_EQ(page->LoadedRegionIndex, c.regionIndex);
        EXPECT_FALSE(page->ShowRestartHint());
    }
}

// The order of the entries and the tag-to-index mapping must agree, or the box would show one
// language while another is loaded. Anyone who adds or moves an entry has to change both.
TEST_F(PersonalizeTest, TheLanguageBoxEntriesMatchTheLoadedIndex)
{
    const QStringList options = page->property("LanguageOptions").toStringList();
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options.at(0), Loc::GetString(QStringLiteral("Language_FollowSystem")));
    const auto owned = std::make_shared<AppSettings>();
    for (const auto& [tag, shown] :
         {std::pair{QStringLiteral("zh-CN"), QStringLiteral("简体中文")}, std::pair{QStringLiteral("en-US"), QStringLiteral("English")}}) {
        owned->Language = tag;
        page->LoadLanguage(*owned);
        // QStringList::value gives an empty string for an index out of range, so a wrong index
        // fails the comparison instead of stopping the whole test program.
        EXPECT_EQ(options.value(page->SelectedLanguageIndex()), shown) << tag.toStdString();
    }
}

TEST_F(PersonalizeTest, AnIndexOutsideTheRegionListSavesTheFirstRegion)
{
    // The regions have indexes 0 to 2, so these values lie just below and just above the range.
    // Both save "cn", not an empty code. The language is still at index 0, which is stored as no
    // value, so the system's language is followed.
    for (int index : {-1, 3}) {
        page->SetSelectedRegionIndex(index);
        EXPECT_EQ(page->SelectedRegionCode(), QStringLiteral("cn"));
        EXPECT_TRUE(TestAwait::run(page->ApplyPendingChangesAsync()));
        EXPECT_EQ(stored()->RoutingRegion, QStringLiteral("cn"));
        EXPECT_EQ(stored()->Language, std::nullopt);
    }
}

// The page keeps the display options as last loaded or saved and shows the hint while a current
// value differs from them. Setting a value back therefore clears the hint without a save.
TEST_F(PersonalizeTest, DisplayOptionsHintUntilDoneSavesThem)
{
    const auto owned = std::make_shared<AppSettings>();
    AppSettings& settings = *owned;
    settings.ShowLatencyInDetails = false;
    settings.OpenServerFilterPanelOnStartup = true;
    page->LoadDisplayOptions(settings);
    EXPECT_FALSE(page->ShowLatencyInDetails());
    EXPECT_TRUE(page->OpenServerFilterPanelOnStartup());
    EXPECT_FALSE(page->ShowDisplaySettingsUnsavedHint());

    page->SetShowGroupInDetails(false);
    EXPECT_TRUE(page->ShowDisplaySettingsUnsavedHint());
    page->SetShowGroupInDetails(true);
    EXPECT_FALSE(page->ShowDisplaySettingsUnsavedHint());

    page->SetShowAiUnlockInDetails(false);
    EXPECT_TRUE(page->ShowDisplaySettingsUnsavedHint());
    TestAwait::run(page->Done());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(page->ShowDisplaySettingsUnsavedHint());
    const auto saved = stored();
    // Latency was changed only in the loaded settings, never on the page or on disk. Finding it in
    // the file shows that Done writes the page's whole set of display options, not just the ones
    // the user switched.
    EXPECT_FALSE(saved->ShowLatencyInDetails);
    EXPECT_FALSE(saved->ShowAiUnlockInDetails);
    EXPECT_TRUE(saved->ShowGroupInDetails);
    EXPECT_TRUE(saved->OpenServerFilterPanelOnStartup);

    // What Done saved is the new reference.
    page->SetShowAiUnlockInDetails(true);
    EXPECT_TRUE(page->ShowDisplaySettingsUnsavedHint());
}

// ---------------------------------------------------------------- start-up switches

TEST_F(PersonalizeTest, StartWithTheSystemIsStoredWhenItChanges)
{
    // The setter returns before the entry and the settings are written. Without settle() the
    // checks below would race with that work.
    page->SetIsStartupEnabled(true);
    settle();
    EXPECT_TRUE(entry->Content.has_value());
    EXPECT_TRUE(stored()->IsStartupEnabled);

    page->SetIsStartupEnabled(false);
    settle();
    EXPECT_FALSE(entry->Content.has_value());
    EXPECT_FALSE(stored()->IsStartupEnabled);
    EXPECT_TRUE(dialogs->calls().isEmpty());
}

// Auto-connect at log-on depends on the program starting with the system, so switching start-up
// off clears it as well. The remembered server survives only while auto-connect on opening still
// needs it.
TEST_F(PersonalizeTest, SwitchingStartUpOffEndsAutoConnectAtLogOn)
{
    struct Case
    {
        const char* name;
        bool onOpen;
        NullableString keptId;
    };
    const Case cases[] = {
        {"no other auto-connect", false, std::nullopt},
        {"auto-connect when opened stays", true, QStringLiteral("old-id")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveSettings([&](AppSettings& s) {
            s.IsStartupEnabled = true;
            s.IsAutoConnect = true;
            s.IsAutoConnectOnOpen = c.onOpen;
            s.LastAutoConnectServerId = QStringLiteral("old-id");
        });
        // Something must be there to remove, as it would be on a desktop where start-up is on.
        entry->Content = QByteArray("[Desktop Entry]\n");
        page->LoadStartup(*TestAwait::run(store->LoadSettingsAsync()));
        // A session runs; only an auto-connect switch may store its server.
        page->ActiveServerIdProvider = [] { return NullableString(QStringLiteral("running-id")); };

        page->SetIsStartupEnabled(false);
        settle();
        EXPECT_FALSE(page->IsAutoConnect());
        EXPECT_EQ(page->IsAutoConnectOnOpen(), c.onOpen);
        const auto saved = stored();
        EXPECT_FALSE(saved->IsStartupEnabled);
        EXPECT_FALSE(saved->IsAutoConnect);
        // With no auto-connect left the id is dropped. With the one on opening left it stays
        // "old-id" and does not become "running-id", because the switch that was moved is not an
        // auto-connect switch.
        EXPECT_EQ(saved->LastAutoConnectServerId, c.keptId);
    }
}

TEST_F(PersonalizeTest, AStartUpEntryThatCannotBeMadeShowsTheErrorAndTurnsTheSwitchBack)
{
    // An empty executable path leaves StartupService with nothing to put into the entry, which
    // forces the failure under test.
    page.reset();
    makePage(QString());
    // The queued answer has no content because an error dialog returns nothing of use. settle()
    // waits until the dialog has taken it, so the checks run after the error was shown.
    dialogs->answer(std::any());
    page->SetIsStartupEnabled(true);
    settle();
    ASSERT_EQ(dialogs->operations(), QStringList{"ShowErrorAsync"});
    EXPECT_EQ(dialogs->calls()[0].title, text("Startup_SetFailed"));
    EXPECT_EQ(dialogs->calls()[0].message, QStringLiteral("Cannot resolve exe path."));
    // Turning the switch back must not count as a user's change. If it did, the settings file
    // would appear, and the check below rules that out.
    EXPECT_FALSE(page->IsStartupEnabled());
    EXPECT_FALSE(entry->Content.has_value());
    EXPECT_FALSE(QFile::exists(SettingsService::SettingsFile())) << "nothing is saved";
}

// Exactly one switch changes in each case. Turning one on stores the running session's server if
// there is one, else the old target stays. When both end up off the target is forgotten, even
// though a session runs in that case.
TEST_F(PersonalizeTest, AutoConnectSwitchesStoreTheRunningServer)
{
    struct Case
    {
        const char* name;
        bool onOpenBefore;
        bool atLogOn, onOpen;
        NullableString running;
        NullableString storedId;
    };
    const Case cases[] = {
        {"on while no session runs keeps the target", false, true, false, std::nullopt, QStringLiteral("old-id")},
        {"on while a session runs stores its server", false, false, true, QStringLiteral("running-id"), QStringLiteral("running-id")},
        {"both off forget the target", true, false, false, QStringLiteral("running-id"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveSettings([&](AppSettings& s) {
            s.IsAutoConnect = false;
            s.IsAutoConnectOnOpen = c.onOpenBefore;
            s.LastAutoConnectServerId = QStringLiteral("old-id");
        });
        page->LoadStartup(*TestAwait::run(store->LoadSettingsAsync()));
        // The provider stays in the page after this round of the loop, so it gets its own copy of
        // the value.
        const NullableString running = c.running;
        page->ActiveServerIdProvider = [running] { return running; };
        page->SetIsAutoConnect(c.atLogOn);
        page->SetIsAutoConnectOnOpen(c.onOpen);
        settle();
        const auto saved = stored();
        EXPECT_EQ(saved->IsAutoConnect, c.atLogOn);
        EXPECT_EQ(saved->IsAutoConnectOnOpen, c.onOpen);
        EXPECT_EQ(saved->LastAutoConnectServerId, c.storedId);
    }
}

// Loading and outside changes move the same switches as the user does, but must not write the
// entry or the settings. Unlike a user's switch-off, an outside one also leaves auto-connect on.
TEST_F(PersonalizeTest, LoadingAndOutsideChangesOfTheSwitchesHaveNoSideEffects)
{
    const auto owned = std::make_shared<AppSettings>();
    AppSettings& settings = *owned;
    settings.IsStartupEnabled = true;
    settings.IsAutoConnect = true;
    page->LoadStartup(settings);
    page->ApplyExternalStartupState(false);
    settle();
    EXPECT_FALSE(page->IsStartupEnabled());
    EXPECT_TRUE(page->IsAutoConnect());
    // The flag must be down again afterwards, or the user's next click would be swallowed without
    // being stored.
    EXPECT_FALSE(page->SuppressStartupSideEffects);
    EXPECT_EQ(entry->WriteCount, 0);
    EXPECT_FALSE(QFile::exists(SettingsService::SettingsFile()));
}

// These operations load the settings, change them and save them. If two overlapped, the later save
// would undo the earlier one, so they queue on StartupWriteLock. The test holds the lock itself
// and checks that an operation finishes only after the release.
TEST_F(PersonalizeTest, ReadModifyWriteOperationsWaitForTheStartUpLock)
{
    struct Case
    {
        const char* name;
        std::function<void()> start;
        std::function<bool()> done;
    };
    bool resetDone = false;
    // The reset has to stay last: once it has run, the store refuses saves, and the cases that
    // wait for one would never be done.
    const Case cases[] = {
        {"Done", [&] { page->DoneCommand()->Execute(); }, [&] { return closed == 1; }},
        {"start-up switch", [&] { page->SetIsStartupEnabled(true); }, [&] { return entry->Content.has_value(); }},
        {"auto-connect switch", [&] { page->SetIsAutoConnectOnOpen(true); },
         [&] { return QFile::exists(SettingsService::SettingsFile()) && stored()->IsAutoConnectOnOpen; }},
        {"reset of all data",
         [&] {
             dialogs->answer(true);
             // The coroutine gets its pointers as parameters because these are copied into its
             // frame. Captures would live in the lambda object, which is gone before the coroutine
             // resumes.
             auto reset = [](PersonalizeViewModel* target, bool* finished) -> QCoro::Task<void> {
                 co_await target->ConfirmAndResetAllDataAsync();
                 *finished = true;
             };
             // Started without waiting: the test itself holds the lock, so waiting here could not
             // end.
             AsyncTasks::detach(reset(page.get(), &resetDone), QStringLiteral("test reset"));
         },
         [&] { return resetDone; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        std::optional<AsyncMutex::Guard> held = page->StartupWriteLock.tryLock();
        ASSERT_TRUE(held.has_value());
        c.start();
        // This wait is meant to run out, so each case costs the full 200 ms. The wait after the
        // release ends as soon as the operation is done.
        EXPECT_FALSE(TestAwait::spinUntil(c.done, 200));
        held.reset();
        EXPECT_TRUE(TestAwait::spinUntil(c.done, 5000));
    }

    // The restart button does not take the lock.
    settle();
    // Only this test can release the lock. If ApplyPendingChangesAsync waited for it, the call
    // below could not come back with an answer.
    std::optional<AsyncMutex::Guard> held = page->StartupWriteLock.tryLock();
    page->SetSelectedLanguageIndex(1);
    EXPECT_FALSE(TestAwait::run(page->ApplyPendingChangesAsync())) << "after the reset every save is refused";
    held.reset();
}

// ---------------------------------------------------------------- Done

TEST_F(PersonalizeTest, DoneStoresThePageIntoTheFileOnDisk)
{
    // Puts 20000 into the store's cache, so a later 30000 can have come only from the file.
    saveSettings([](AppSettings& s) { s.LocalMixedPort = 20000; });
    // Someone edited the file since it was cached: Done starts from the file.
    writeFile(SettingsService::SettingsFile(), "{\"LocalMixedPort\": 30000}");
    const auto owned = std::make_shared<AppSettings>();
    AppSettings& startupState = *owned;
    startupState.IsAutoConnectOnOpen = true;
    page->LoadStartup(startupState);
    page->SetSelectedLanguageIndex(1);

    TestAwait::run(page->Done());
    EXPECT_EQ(closed, 1);
    const auto saved = stored();
    EXPECT_EQ(saved->LocalMixedPort, 30000);
    // The switch was set only in the settings object loaded into the page and is absent from the
    // file, so this value came from the page. The region was in neither and is written as the
    // first choice, "cn".
    EXPECT_TRUE(saved->IsAutoConnectOnOpen);
    EXPECT_EQ(saved->Language, QStringLiteral("zh-CN"));
    EXPECT_EQ(saved->RoutingRegion, QStringLiteral("cn"));
}

// ApplyPendingChangesAsync saves the whole page like Done, but it reports success as a bool and
// does not ask for the page to be closed. The caller needs that bool to decide whether a restart
// makes sense.
TEST_F(PersonalizeTest, TheRestartButtonStoresTheChoicesAppliedOnThePageWithTheLanguage)
{
    // Dark is applied at once; a restart for a new language must not lose it.
    page->SetSelectedThemeIndex(1);
    page->SetSelectedBackdropIndex(1);
    page->SetShowGroupInDetails(false);
    page->SetSelectedLanguageIndex(1);

    EXPECT_TRUE(TestAwait::run(page->ApplyPendingChangesAsync()));
    EXPECT_EQ(closed, 0) << "the page stays open until the program restarts";
    const auto saved = stored();
    EXPECT_EQ(saved->ThemeSetting, QStringLiteral("Dark"));
    EXPECT_EQ(saved->BackdropSetting, QStringLiteral("Acrylic"));
    EXPECT_FALSE(saved->ShowGroupInDetails);
    EXPECT_EQ(saved->Language, QStringLiteral("zh-CN"));
}

// Saving starts from the file's content, so a file that cannot be read must stop the save: writing
// defaults over it would destroy what the user could still repair by hand.
TEST_F(PersonalizeTest, AnUnreadableSettingsFileBlocksDoneAndTheRestartButton)
{
    // Three ways to be unreadable: JSON cut off in the middle, a number given as text, and valid
    // JSON that is not an object.
    const QByteArray files[] = {"{\"TunMtu\": 15", "{\"TunMtu\": \"1500\"}", "null"};
    for (const QByteArray& bytes : files) {
        SCOPED_TRACE(bytes.toStdString());
        writeFile(SettingsService::SettingsFile(), bytes);
        // Moves the language from 0 to 1, then 2, then 1 again, so each round has a new choice
        // waiting to be saved.
        page->SetSelectedLanguageIndex(page->SelectedLanguageIndex() == 1 ? 2 : 1);
        dialogs->clearCalls();

        TestAwait::run(page->Done());
        EXPECT_FALSE(TestAwait::run(page->ApplyPendingChangesAsync()));

        // One error comes from Done and one from the restart button. clearCalls above keeps the
        // dialogs of earlier rounds out of the count.
        ASSERT_EQ(dialogs->operations(), (QStringList{"ShowErrorAsync", "ShowErrorAsync"}));
        EXPECT_EQ(dialogs->calls()[0].title, text("Settings_InvalidTitle"));
        EXPECT_EQ(dialogs->calls()[0].message, text("Settings_InvalidMsg"));
        EXPECT_EQ(readFile(SettingsService::SettingsFile()), bytes) << "nothing is written over it";
        EXPECT_EQ(closed, 0) << "the page stays open";
    }
}

// ---------------------------------------------------------------- imports and reset

TEST_F(PersonalizeTest, PresetImportAsksBeforeItReplaces)
{
    QTemporaryDir install(TestEnvironment::Root() + QStringLiteral("/install-XXXXXX"));
    AppPaths::SetInstallDirectoryForTesting(install.path());
    // The install folder override is static and would leak into later tests. The guard is declared
    // after the temporary folder, so it runs before that folder is deleted.
    const auto restore = qScopeGuard([] { AppPaths::SetInstallDirectoryForTesting({}); });
    writeFile(install.path() + QStringLiteral("/Import/servers.json"),
              "[{\"Id\": \"0123456789abcdef0123456789abcdef\", \"Name\": \"Preset 1\", \"Host\": \"198.51.100.1\", \"Port\": 443, "
              "\"Protocol\": \"trojan\", \"Password\": \"pw\"}]");

    // Declining gives no result at all, which differs from an import that found zero servers.
    // Neither the servers file nor the signal may appear.
    dialogs->answer(false);
    EXPECT_EQ(TestAwait::run(page->ConfirmAndImportPresetAsync()), std::nullopt);
    ASSERT_EQ(dialogs->calls().size(), 1);
    EXPECT_EQ(dialogs->calls()[0].title, text("Confirm_ReplaceTitle"));
    EXPECT_EQ(dialogs->calls()[0].message, text("Confirm_ReplaceMsg"));
    EXPECT_EQ(dialogs->calls()[0].primaryText, text("Dialog_Replace"));
    EXPECT_EQ(dialogs->calls()[0].closeText, text("Dialog_Cancel"));
    EXPECT_TRUE(dialogs->calls()[0].danger);
    EXPECT_FALSE(QFile::exists(SettingsService::ServersFile()));
    EXPECT_EQ(imported, 0);

    dialogs->answer(true);
    const std::optional<PresetImportResult> result = TestAwait::run(page->ConfirmAndImportPresetAsync());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->ImportedServers, 1);
    EXPECT_EQ(imported, 1);
    const auto servers = TestAwait::run(store->LoadServersAsync());
    ASSERT_EQ(servers.size(), 1);
    EXPECT_EQ(servers[0]->Name(), QStringLiteral("Preset 1"));
}

// Unlike the preset import this one adds to the list and asks nothing first. Entries that cannot
// be read are counted and skipped, so one bad entry does not cost the user the good ones.
TEST_F(PersonalizeTest, ClashImportAppendsTheServersItCouldRead)
{
    auto mine = std::make_shared<ServerEntry>();
    mine->SetName(QStringLiteral("Mine"));
    TestAwait::run(store->SaveServersAsync({mine}));
    const QByteArray before = readFile(SettingsService::ServersFile());

    // Valid YAML without a proxies list counts as nothing found. The servers file must then stay
    // the same byte for byte, and no import is signalled.
    const auto none = TestAwait::run(page->ImportClashConfigAsync(QStringLiteral("port: 7890\nrules: []\n")));
    EXPECT_EQ(none, (PersonalizeViewModel::ClashImportCounts{0, 0}));
    EXPECT_EQ(readFile(SettingsService::ServersFile()), before);
    EXPECT_EQ(imported, 0);

    const QString yaml = QStringLiteral("proxies:\n"
                                        "  - {name: a, type: ss, server: h1, port: 8388, cipher: aes-256-gcm, password: p}\n"
                                        "  - {name: bad1, type: ss, server: h, port: 0}\n"
                                        "  - {name: b, type: socks5, server: h2, port: 1080}\n"
                                        "  - {name: bad2, type: trojan, server: h, port: 1}\n"
                                        "  - {name: c, type: vmess, server: h3, port: 443, uuid: 0b7d3f7c-5c39-4b2f-9c54-0f3a2d6e7b11}\n");
    const auto counts = TestAwait::run(page->ImportClashConfigAsync(yaml));
    // a, b and c are read. bad1 has port 0 and bad2 is a trojan entry without a password, which
    // makes 3 imported and 2 skipped.
    EXPECT_EQ(counts, (PersonalizeViewModel::ClashImportCounts{3, 2}));
    // The signal is the same one the preset import uses, and it comes once for the whole batch,
    // not once per server.
    EXPECT_EQ(imported, 1);
    const auto servers = TestAwait::run(store->LoadServersAsync());
    QStringList names;
    for (const auto& s : servers)
        names << s->nameText();
    EXPECT_EQ(names, (QStringList{"Mine", "a", "b", "c"}));
}

// Two conditions guard the deletion: the user's consent and no running session. The dialog appears
// in the blocked case too, so a running session is refused even after the user has agreed.
TEST_F(PersonalizeTest, ResetOfAllData)
{
    struct Case
    {
        const char* name;
        bool confirm;
        bool running;
        PersonalizeViewModel::ClearDataResult result;
        bool deleted;
    };
    const Case cases[] = {
        {"declined", false, false, PersonalizeViewModel::ClearDataResult::Cancelled, false},
        {"a session runs", true, true, PersonalizeViewModel::ClearDataResult::BlockedByProxy, false},
        {"confirmed", true, false, PersonalizeViewModel::ClearDataResult::Cleared, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(AppPaths::DataDirectory()).removeRecursively();
        // A store refuses saves once it has been reset, so each case gets a new one. The page
        // holds on to its store and has to be rebuilt with it.
        store = std::make_shared<SettingsService>();
        page.reset();
        makePage(QStringLiteral("/opt/pelagon/Pelagon-dev"));
        saveSettings([](AppSettings& s) { s.LocalMixedPort = 20000; });
        auto server = std::make_shared<ServerEntry>();
        TestAwait::run(store->SaveServersAsync({server}));
        entry->Content = QByteArray("[Desktop Entry]\n");
        const bool running = c.running;
        page->IsProxyRunningProvider = [running] { return running; };
        dialogs->clearCalls();
        dialogs->answer(c.confirm);

        EXPECT_EQ(TestAwait::run(page->ConfirmAndResetAllDataAsync()), c.result);
        ASSERT_EQ(dialogs->calls().size(), 1);
        EXPECT_EQ(dialogs->calls()[0].title, text("Personalize_ClearDataConfirmTitle"));
        EXPECT_EQ(dialogs->calls()[0].primaryText, text("Personalize_ClearDataConfirmBtn"));
        EXPECT_TRUE(dialogs->calls()[0].danger);
        // One flag drives the three checks: servers, settings and autostart entry must go together
        // or stay together.
        EXPECT_EQ(TestAwait::run(store->LoadServersAsync()).isEmpty(), c.deleted);
        EXPECT_EQ(stored()->LocalMixedPort == 20000, !c.deleted);
        EXPECT_EQ(entry->Content.has_value(), !c.deleted);
    }
}

// The autostart entry is removed before the data. In the other order a failure would leave an
// entry that starts the program at log-on although its data is already gone.
TEST_F(PersonalizeTest, AStartUpEntryThatCannotBeRemovedEndsTheResetBeforeAnythingIsDeleted)
{
    auto server = std::make_shared<ServerEntry>();
    TestAwait::run(store->SaveServersAsync({server}));
    entry->Content = QByteArray("[Desktop Entry]\n");
    entry->FailWrites = true;
    dialogs->answer(true);
    // The failure reaches the caller as an exception and not as a ClearDataResult, so whoever
    // calls this must be ready to catch it.
    EXPECT_THROW(TestAwait::run(page->ConfirmAndResetAllDataAsync()), std::exception);
    EXPECT_EQ(TestAwait::run(store->LoadServersAsync()).size(), 1);
    // A lock left held after the exception would block Done and the switches for as long as the
    // page lives.
    EXPECT_FALSE(page->StartupWriteLock.isLocked());
}
