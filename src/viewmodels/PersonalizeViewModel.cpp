/*
 * Holds the state of a settings page and carries its choices to where they are used. Colours,
 * theme and backdrop are applied from their setters, the start-up switches are saved in the
 * background, and WritePageChoices() stores the page as a whole for Done() and
 * ApplyPendingChangesAsync(). The Load methods go through the same setters, with flags holding
 * back side effects, and record the values the hints compare with. Start-up switches, Done() and
 * the full reset queue on m_startupWriteLock. Coroutines hold their own shared pointers and check
 * a liveness token, because the page may go while they wait.
 */
#include "viewmodels/PersonalizeViewModel.h"

#include "links/ClashConfigParser.h"
#include "models/AppSettings.h"
#include "storage/GlobalHotkeyStore.h"
#include "storage/PresetImportService.h"
#include "storage/ProtocolColorStore.h"
#include "storage/SettingsService.h"
#include "system/LanguageHelper.h"
#include "system/Loc.h"
#include "system/StartupService.h"
#include "util/TextRules.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/IThemeHelper.h"
#include "viewmodels/ViewModelsLog.h"

#include <QScopeGuard>

#include <utility>

namespace {

QString text(const char* key)
{
    return Loc::GetString(QLatin1String(key));
}

QString hexByte(quint8 value)
{
    // Padding to two digits keeps the colour text at a fixed length: 10 gives "0A", not "A".
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// "#AARRGGBB".
QString colorText(ArgbColor color)
{
    // Alpha is written even for an opaque colour, so red 0x60, green 0xA5, blue 0xFA gives
    // "#FF60A5FA". parseColorText() reads this form back.
    return u'#' + hexByte(color.A) + hexByte(color.R) + hexByte(color.G) + hexByte(color.B);
}

// "#RRGGBB" (opaque) or "#AARRGGBB", either case; nothing for anything else.
std::optional<ArgbColor> parseColorText(const QString& value)
{
    if (!value.startsWith(u'#') || (value.size() != 7 && value.size() != 9))
        return std::nullopt;
    bool ok = false;
    const quint32 number = QStringView(value).mid(1).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // Six digits leave the top byte of the number zero, which would mean fully transparent, so the
    // short form gets 255 instead. The casts below keep the low byte of each shift: "#60A5FA"
    // gives 0x60, 0xA5 and 0xFA.
    const quint8 alpha = value.size() == 9 ? quint8(number >> 24) : quint8(255);
    return ArgbColor{alpha, quint8(number >> 16), quint8(number >> 8), quint8(number)};
}

QString themeName(int index)
{
    // LoadFromStore() maps the names back to the same indexes, so both must change together. An
    // index other than 0 or 1 falls to "Default".
    switch (index) {
    case 0:
        return QStringLiteral("Light");
    case 1:
        return QStringLiteral("Dark");
    default:
        return QStringLiteral("Default");
    }
}

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// The region index of the page is a position in this list, and the first entry is also the
// fallback for an unknown or missing region. Reordering it changes what an index means.
const QStringList PersonalizeViewModel::RegionCodes = {QStringLiteral("cn"), QStringLiteral("ru"), QStringLiteral("ir")};

PersonalizeViewModel::PersonalizeViewModel(std::shared_ptr<IDialogService> dialogs, std::shared_ptr<SettingsService> settings,
                                           std::shared_ptr<StartupService> startup, std::shared_ptr<IThemeHelper> theme, QObject* parent)
    : ObservableObject(parent)
    , m_dialogs(std::move(dialogs))
    , m_settings(std::move(settings))
    , m_startup(std::move(startup))
    , m_theme(std::move(theme))
{
    // The three detail options start switched on, until LoadDisplayOptions() brings the stored
    // values.
    SetShowLatencyInDetails(true);
    SetShowAiUnlockInDetails(true);
    SetShowGroupInDetails(true);
}

PersonalizeViewModel::~PersonalizeViewModel() = default;

// ---------------------------------------------------------------- setters

void PersonalizeViewModel::SetColor(ArgbColor& field, ArgbColor value, const char* name, void (*store)(ArgbColor))
{
    const PropertyNames names(name);
    // The new colour goes into the store before the announcement, so listeners that read the store
    // find it there. The callers pair each field with the store function of the same protocol.
    SetProperty(field, value, names, [&] {
        store(value);
        ProtocolColorStore::NotifyColorsChanged();
    });
}

void PersonalizeViewModel::SetText(QString& field, const QString& value, const char* name)
{
    SetProperty(field, value, QLatin1String(name));
}

void PersonalizeViewModel::SetFlag(bool& field, bool value, const char* name)
{
    SetProperty(field, value, QLatin1String(name));
}

void PersonalizeViewModel::SetSsColor(ArgbColor value)
{
    SetColor(m_ssColor, value, "SsColor", &ProtocolColorStore::SetSs);
}

void PersonalizeViewModel::SetVlessColor(ArgbColor value)
{
    SetColor(m_vlessColor, value, "VlessColor", &ProtocolColorStore::SetVless);
}

void PersonalizeViewModel::SetVmessColor(ArgbColor value)
{
    SetColor(m_vmessColor, value, "VmessColor", &ProtocolColorStore::SetVmess);
}

void PersonalizeViewModel::SetHysteria2Color(ArgbColor value)
{
    SetColor(m_hysteria2Color, value, "Hysteria2Color", &ProtocolColorStore::SetHysteria2);
}

void PersonalizeViewModel::SetFallbackColor(ArgbColor value)
{
    SetColor(m_fallbackColor, value, "FallbackColor", &ProtocolColorStore::SetFallback);
}

void PersonalizeViewModel::SetSelectedThemeIndex(int value)
{
    static const PropertyNames names("SelectedThemeIndex");
    // The callback reads the field and not the parameter, so it relies on SetProperty having
    // assigned the new index first.
    SetProperty(m_selectedThemeIndex, value, names, [this] { m_theme->ApplyTheme(themeName(m_selectedThemeIndex)); });
}

void PersonalizeViewModel::SetSelectedBackdropIndex(int value)
{
    static const PropertyNames names("SelectedBackdropIndex");
    // Index 1 is "Acrylic" and any other index "Mica". BackdropOptions() lists its texts in the
    // same order, and LoadFromStore() maps the name back.
    SetProperty(m_selectedBackdropIndex, value, names,
                [this] { m_theme->ApplyBackdrop(m_selectedBackdropIndex == 1 ? QStringLiteral("Acrylic") : QStringLiteral("Mica")); });
}

QStringList PersonalizeViewModel::BackdropOptions()
{
    return {Loc::GetString(QStringLiteral("Personalize_BackdropPlain")), Loc::GetString(QStringLiteral("Personalize_BackdropAcrylic"))};
}

QStringList PersonalizeViewModel::LanguageOptions()
{
    QStringList names;
    // The order is that of LanguageHelper::Options(), because the position picked here is later
    // turned into a language tag by LanguageHelper::TagAt(). A language with a display key is
    // shown translated, the others under their fixed name.
    for (const LanguageInfo& language : LanguageHelper::Options())
        names << (language.DisplayKey() ? Loc::GetString(*language.DisplayKey()) : language.DisplayName());
    return names;
}

void PersonalizeViewModel::SetSelectedLanguageIndex(int value)
{
    static const PropertyNames names("SelectedLanguageIndex");
    SetProperty(m_selectedLanguageIndex, value, names, [this] {
        // While LoadLanguage() runs, LoadedLanguageIndex still holds the earlier value, and
        // comparing with it would take loading for a choice by the user.
        if (!IsLoadingLanguage)
            UpdateRestartHint();
    });
}

void PersonalizeViewModel::SetSelectedRegionIndex(int value)
{
    // SelectedRegionCode is computed from this index, so its name goes along with the index's own.
    static const PropertyNames names("SelectedRegionIndex", {"SelectedRegionCode"});
    SetProperty(m_selectedRegionIndex, value, names, [this] {
        if (!IsLoadingRegion)
            UpdateRestartHint();
    });
}

// Gives a code from RegionCodes for any index: 1 gives "ru", while -1 becomes a huge unsigned
// number, fails the range test and gives the first code, "cn".
QString PersonalizeViewModel::SelectedRegionCode() const
{
    // Compared as unsigned, so a negative index lies outside the list as well.
    if (unsigned(m_selectedRegionIndex) < unsigned(RegionCodes.size()))
        return RegionCodes.at(m_selectedRegionIndex);
    return RegionCodes.first();
}

void PersonalizeViewModel::SetShowRestartHint(bool value)
{
    SetFlag(m_showRestartHint, value, "ShowRestartHint");
}

void PersonalizeViewModel::SetShowLatencyInDetails(bool value)
{
    static const PropertyNames names("ShowLatencyInDetails");
    // The four display options do nothing else at once: they are compared with the saved values
    // for the hint, and reach the settings when the page is written.
    SetProperty(m_showLatencyInDetails, value, names, [this] { UpdateDisplayUnsavedHint(); });
}

void PersonalizeViewModel::SetShowAiUnlockInDetails(bool value)
{
    static const PropertyNames names("ShowAiUnlockInDetails");
    SetProperty(m_showAiUnlockInDetails, value, names, [this] { UpdateDisplayUnsavedHint(); });
}

void PersonalizeViewModel::SetShowGroupInDetails(bool value)
{
    static const PropertyNames names("ShowGroupInDetails");
    SetProperty(m_showGroupInDetails, value, names, [this] { UpdateDisplayUnsavedHint(); });
}

void PersonalizeViewModel::SetOpenServerFilterPanelOnStartup(bool value)
{
    static const PropertyNames names("OpenServerFilterPanelOnStartup");
    SetProperty(m_openServerFilterPanelOnStartup, value, names, [this] { UpdateDisplayUnsavedHint(); });
}

void PersonalizeViewModel::SetShowDisplaySettingsUnsavedHint(bool value)
{
    SetFlag(m_showDisplaySettingsUnsavedHint, value, "ShowDisplaySettingsUnsavedHint");
}

void PersonalizeViewModel::SetIsStartupEnabled(bool value)
{
    static const PropertyNames names("IsStartupEnabled");
    SetProperty(m_isStartupEnabled, value, names, [this, value] {
        // A property setter cannot wait, so the write runs detached. Setting the switch from
        // loaded settings, or back after a failure, comes with the flag set; without this test it
        // would start another write.
        if (!SuppressStartupSideEffects)
            AsyncTasks::detach(ApplyStartupAsync(value), QStringLiteral("Start with the system"));
    });
}

void PersonalizeViewModel::SetIsAutoConnect(bool value)
{
    static const PropertyNames names("IsAutoConnect");
    SetProperty(m_isAutoConnect, value, names, [this, value] {
        if (SuppressStartupSideEffects)
            return;
        // The change is handed over as a function and not as a changed settings object. It is
        // applied to settings loaded once the lock is held, so a write that was queued earlier is
        // not undone by an older copy.
        std::function<void(AppSettings&)> apply = [value](AppSettings& s) { s.IsAutoConnect = value; };
        AsyncTasks::detach(PersistAutoConnectAsync(std::move(apply)), QStringLiteral("Auto-connect at log-on"));
    });
}

void PersonalizeViewModel::SetIsAutoConnectOnOpen(bool value)
{
    static const PropertyNames names("IsAutoConnectOnOpen");
    SetProperty(m_isAutoConnectOnOpen, value, names, [this, value] {
        if (SuppressStartupSideEffects)
            return;
        std::function<void(AppSettings&)> apply = [value](AppSettings& s) { s.IsAutoConnectOnOpen = value; };
        AsyncTasks::detach(PersistAutoConnectAsync(std::move(apply)), QStringLiteral("Auto-connect when opened"));
    });
}

QString PersonalizeViewModel::ssColorText() const
{
    return colorText(m_ssColor);
}

QString PersonalizeViewModel::vlessColorText() const
{
    return colorText(m_vlessColor);
}

QString PersonalizeViewModel::vmessColorText() const
{
    return colorText(m_vmessColor);
}

QString PersonalizeViewModel::hysteria2ColorText() const
{
    return colorText(m_hysteria2Color);
}

QString PersonalizeViewModel::fallbackColorText() const
{
    return colorText(m_fallbackColor);
}

// Text that does not parse leaves the colour as it was, so half-typed input changes nothing. The
// other colour texts work the same way.
void PersonalizeViewModel::setSsColorText(const QString& value)
{
    if (const auto color = parseColorText(value))
        SetSsColor(*color);
}

void PersonalizeViewModel::setVlessColorText(const QString& value)
{
    if (const auto color = parseColorText(value))
        SetVlessColor(*color);
}

void PersonalizeViewModel::setVmessColorText(const QString& value)
{
    if (const auto color = parseColorText(value))
        SetVmessColor(*color);
}

void PersonalizeViewModel::setHysteria2ColorText(const QString& value)
{
    if (const auto color = parseColorText(value))
        SetHysteria2Color(*color);
}

void PersonalizeViewModel::setFallbackColorText(const QString& value)
{
    if (const auto color = parseColorText(value))
        SetFallbackColor(*color);
}

// ---------------------------------------------------------------- hints

void PersonalizeViewModel::UpdateRestartHint()
{
    // A negative loaded index counts as not loaded yet and raises no hint. With 0 loaded, choosing
    // 2 shows the hint and going back to 0 hides it, since the comparison is with the loaded value
    // and not with the previous choice.
    const bool language = LoadedLanguageIndex >= 0 && LoadedLanguageIndex != m_selectedLanguageIndex;
    const bool region = LoadedRegionIndex >= 0 && LoadedRegionIndex != m_selectedRegionIndex;
    SetShowRestartHint(language || region);
}

void PersonalizeViewModel::UpdateDisplayUnsavedHint()
{
    const bool changed = m_showLatencyInDetails != SavedShowLatencyInDetails || m_showAiUnlockInDetails != SavedShowAiUnlockInDetails
        || m_showGroupInDetails != SavedShowGroupInDetails || m_openServerFilterPanelOnStartup != SavedOpenServerFilterPanelOnStartup;
    // Before the options are loaded or saved there is nothing meaningful to compare with, so a
    // difference alone does not show the hint.
    SetShowDisplaySettingsUnsavedHint(DisplayOptionsLoaded && changed);
}

// ---------------------------------------------------------------- loading

void PersonalizeViewModel::LoadDisplayOptions(const AppSettings& settings)
{
    SetShowLatencyInDetails(settings.ShowLatencyInDetails);
    SetShowAiUnlockInDetails(settings.ShowAiUnlockInDetails);
    SetShowGroupInDetails(settings.ShowGroupInDetails);
    SetOpenServerFilterPanelOnStartup(settings.OpenServerFilterPanelOnStartup);
    DisplayOptionsLoaded = true;
    SavedShowLatencyInDetails = m_showLatencyInDetails;
    SavedShowAiUnlockInDetails = m_showAiUnlockInDetails;
    SavedShowGroupInDetails = m_showGroupInDetails;
    SavedOpenServerFilterPanelOnStartup = m_openServerFilterPanelOnStartup;
}

void PersonalizeViewModel::LoadLanguage(const AppSettings& settings)
{
    const int index = LanguageHelper::IndexOf(settings.Language);
    // The flag is up just for the setter call, and the loaded index is recorded afterwards. From
    // then on a different choice counts as a change that needs a restart.
    IsLoadingLanguage = true;
    SetSelectedLanguageIndex(index);
    IsLoadingLanguage = false;
    LoadedLanguageIndex = index;
}

void PersonalizeViewModel::LoadRegion(const AppSettings& settings)
{
    // A missing region and a code that is not in the list both end as index 0; "ir" gives 2. The
    // index that was settled on is recorded as loaded, so the fallback itself does not ask for a
    // restart.
    int index = settings.RoutingRegion ? int(RegionCodes.indexOf(*settings.RoutingRegion)) : -1;
    if (index < 0)
        index = 0;
    IsLoadingRegion = true;
    SetSelectedRegionIndex(index);
    IsLoadingRegion = false;
    LoadedRegionIndex = index;
}

void PersonalizeViewModel::LoadStartup(const AppSettings& settings)
{
    // The values come from the settings, so the setters must not write them back or touch the
    // system's start-up entry.
    SetStartupInternal([&] {
        SetIsStartupEnabled(settings.IsStartupEnabled);
        SetIsAutoConnect(settings.IsAutoConnect);
        SetIsAutoConnectOnOpen(settings.IsAutoConnectOnOpen);
    });
}

void PersonalizeViewModel::ApplyExternalStartupState(bool enabled)
{
    // The state has already changed elsewhere; the switch follows it without applying it a second
    // time.
    SetStartupInternal([&] { SetIsStartupEnabled(enabled); });
}

void PersonalizeViewModel::LoadFromStore()
{
    SetSsColor(ProtocolColorStore::Ss());
    SetVlessColor(ProtocolColorStore::Vless());
    SetVmessColor(ProtocolColorStore::Vmess());
    SetHysteria2Color(ProtocolColorStore::Hysteria2());
    SetFallbackColor(ProtocolColorStore::Fallback());

    const QString theme = m_theme->AppliedTheme();
    // The reverse of themeName(): "Light" is 0, "Dark" is 1 and anything else 2.
    SetSelectedThemeIndex(theme == QLatin1String("Light") ? 0 : theme == QLatin1String("Dark") ? 1 : 2);
    SetSelectedBackdropIndex(m_theme->AppliedBackdrop() == QLatin1String("Acrylic") ? 1 : 0);

    RefreshDisplay(1);
    RefreshDisplay(2);
    RefreshDisplay(3);
}

// Shows the stored hotkey of slot 1, 2 or 3 through the two fields and property names picked
// below; any other slot number is ignored.
void PersonalizeViewModel::RefreshDisplay(int slot)
{
    QString* display = nullptr;
    bool* isSet = nullptr;
    const char* displayName = nullptr;
    const char* isSetName = nullptr;
    switch (slot) {
    case 1:
        display = &m_hotkeyToggleDisplay;
        isSet = &m_hotkeyToggleIsSet;
        displayName = "HotkeyToggleDisplay";
        isSetName = "HotkeyToggleIsSet";
        break;
    case 2:
        display = &m_hotkeyRestoreDisplay;
        isSet = &m_hotkeyRestoreIsSet;
        displayName = "HotkeyRestoreDisplay";
        isSetName = "HotkeyRestoreIsSet";
        break;
    case 3:
        display = &m_hotkeyRoutingDisplay;
        isSet = &m_hotkeyRoutingIsSet;
        displayName = "HotkeyRoutingDisplay";
        isSetName = "HotkeyRoutingIsSet";
        break;
    default:
        return;
    }
    const HotkeyCombo combo = GlobalHotkeyStore::GetCombo(slot);
    QString shown = GlobalHotkeyStore::FormatDisplay(combo.Modifiers, combo.Key);
    // Whether a hotkey is set is read from the formatted text being non-empty. This has to happen
    // before the placeholder is put in, or an empty slot would count as set.
    const bool set = !shown.isEmpty();
    if (!set)
        shown = text("Personalize_HotkeyNotSet");
    SetFlag(*isSet, set, isSetName);
    SetText(*display, shown, displayName);
}

// ---------------------------------------------------------------- building blocks

QCoro::Task<void> PersonalizeViewModel::WithStartupWriteLockAsync(std::function<QCoro::Task<void>()> work)
{
    // The token is taken before the wait, while the page surely exists. The local copy of the lock
    // keeps the mutex alive if the page goes while this call is queued, and the guard, declared
    // after it, is released first.
    const auto alive = m_lifetime.alive();
    std::shared_ptr<AsyncMutex> lock = m_startupWriteLock;
    AsyncMutex::Guard guard = co_await lock->lockAsync();
    // The work is the page's own: it does not start once the page has gone.
    if (!alive)
        co_return;
    // Awaited and not just started, so the guard is held until the work has finished. The work
    // function is a by-value parameter and lives in this coroutine for as long.
    co_await work();
}

void PersonalizeViewModel::SetStartupInternal(const std::function<void()>& action)
{
    // Covers only what the action does before it returns; work it leaves running later is not
    // suppressed. The flag is cleared, not put back to its former value, so calls must not be
    // nested. The scope guard clears it even when the action throws.
    SuppressStartupSideEffects = true;
    const auto restore = qScopeGuard([this] { SuppressStartupSideEffects = false; });
    action();
}

// Gives settings that may be changed and saved, or null when the load produced a fallback; the
// user has then been told, and the caller must write nothing. After the waits it touches local
// copies, not members, so it may outlive the page.
QCoro::Task<std::shared_ptr<AppSettings>> PersonalizeViewModel::LoadWritableSettingsAsync(bool reload)
{
    std::shared_ptr<SettingsService> store = m_settings;
    std::shared_ptr<IDialogService> dialogs = m_dialogs;
    std::shared_ptr<AppSettings> settings;
    if (reload)
        settings = co_await store->ReloadAsync();
    else
        settings = co_await store->LoadSettingsAsync();
    if (!settings || !settings->IsFailedLoadFallback)
        co_return settings;
    // The file on disk could not be read: writing now would replace it with defaults.
    qCWarning(lcViewModels) << "settings.json could not be read; the settings page writes nothing";
    co_await dialogs->ShowErrorAsync(text("Settings_InvalidTitle"), text("Settings_InvalidMsg"), nullptr);
    co_return std::shared_ptr<AppSettings>();
}

// ---------------------------------------------------------------- start-up switches

QCoro::Task<void> PersonalizeViewModel::ApplyStartupAsync(bool enabled)
{
    // The lambda uses the page through its captured pointer. That holds because
    // WithStartupWriteLockAsync() checks that the page is alive right before calling it.
    std::function<QCoro::Task<void>()> work = [this, enabled] { return ApplyStartupCoreAsync(enabled); };
    co_await WithStartupWriteLockAsync(std::move(work));
}

QCoro::Task<void> PersonalizeViewModel::ApplyStartupCoreAsync(bool enabled)
{
    const auto alive = m_lifetime.alive();
    std::shared_ptr<StartupService> startup = m_startup;
    std::shared_ptr<SettingsService> store = m_settings;
    std::shared_ptr<IDialogService> dialogs = m_dialogs;

    // C++ does not allow co_await inside a catch block, so the message is carried out of it and
    // the dialog shown afterwards.
    std::optional<QString> failure;
    try {
        co_await startup->SetStartupEnabledAsync(enabled);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure) {
        qCWarning(lcViewModels) << "Start with the system could not be changed:" << *failure;
        co_await dialogs->ShowErrorAsync(text("Startup_SetFailed"), *failure, nullptr);
        // The system kept its old state, so the switch goes back to it, with side effects
        // suppressed so that this does not start another attempt. The page may have been closed
        // while the dialog was open, hence the check.
        if (alive)
            SetStartupInternal([&] { SetIsStartupEnabled(!enabled); });
        co_return;
    }

    std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
    if (!alive)
        co_return;
    // The setting is written after the system accepted the change; a failure has returned above
    // and leaves the settings untouched.
    settings->IsStartupEnabled = enabled;
    if (!enabled) {
        // Auto-connect at log-on goes off together with starting at log-on. The switch is changed
        // under suppression, because its setter would otherwise queue a second write for what is
        // saved below.
        SetStartupInternal([this] {
            if (m_isAutoConnect)
                SetIsAutoConnect(false);
        });
        settings->IsAutoConnect = false;
        // Connecting when the program is opened is a separate choice and may still need the
        // remembered server, so the id is dropped only when no option wants it.
        if (!settings->WantsAutoConnectTarget())
            settings->LastAutoConnectServerId = std::nullopt;
    }
    co_await store->SaveSettingsAsync(settings);
}

QCoro::Task<void> PersonalizeViewModel::PersistAutoConnectAsync(std::function<void(AppSettings&)> apply)
{
    std::function<QCoro::Task<void>()> work = [this, apply] { return PersistAutoConnectCoreAsync(apply); };
    co_await WithStartupWriteLockAsync(std::move(work));
}

QCoro::Task<void> PersonalizeViewModel::PersistAutoConnectCoreAsync(std::function<void(AppSettings&)> apply)
{
    const auto alive = m_lifetime.alive();
    std::shared_ptr<SettingsService> store = m_settings;
    std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
    if (!alive)
        co_return;
    apply(*settings);
    // Decided after the change was applied, so the new switch value counts. If a target is wanted
    // but no server is active, the id stored earlier stays; if none is wanted, it is cleared.
    if (settings->WantsAutoConnectTarget()) {
        if (ActiveServerIdProvider) {
            const NullableString id = ActiveServerIdProvider();
            if (!TextRules::IsNullOrEmpty(id))
                settings->LastAutoConnectServerId = id;
        }
    } else {
        settings->LastAutoConnectServerId = std::nullopt;
    }
    co_await store->SaveSettingsAsync(settings);
}

// ---------------------------------------------------------------- Done and the restart button

QCoro::Task<void> PersonalizeViewModel::Done()
{
    // Closing takes the same lock as the start-up switches, so a switch flipped just before is
    // written first and the page then saves on top of it.
    std::function<QCoro::Task<void>()> work = [this] { return SaveAndCloseAsync(); };
    co_await WithStartupWriteLockAsync(std::move(work));
}

QCoro::Task<void> PersonalizeViewModel::SaveAndCloseAsync()
{
    const auto alive = m_lifetime.alive();
    std::shared_ptr<SettingsService> store = m_settings;
    // Asks for a reload because the whole set of page choices is about to be laid over these
    // settings. A null result means an error was shown, and the page stays open.
    std::shared_ptr<AppSettings> settings = co_await LoadWritableSettingsAsync(true);
    if (!alive || !settings)
        co_return;

    WritePageChoices(*settings);
    // What is being written becomes the new baseline for the unsaved hint, as after loading.
    DisplayOptionsLoaded = true;
    SavedShowLatencyInDetails = m_showLatencyInDetails;
    SavedShowAiUnlockInDetails = m_showAiUnlockInDetails;
    SavedShowGroupInDetails = m_showGroupInDetails;
    SavedOpenServerFilterPanelOnStartup = m_openServerFilterPanelOnStartup;
    SetShowDisplaySettingsUnsavedHint(false);

    co_await store->SaveSettingsAsync(settings);
    if (alive)
        emit PersonalizeCloseRequested();
}

// Copies the page's state into the given settings without saving them. The fields are written
// whether or not they were loaded, so the Load methods need to have run before. Settings that the
// page does not cover keep the values they came with.
void PersonalizeViewModel::WritePageChoices(AppSettings& settings) const
{
    ProtocolColorStore::SaveTo(settings);
    GlobalHotkeyStore::SaveTo(settings);
    // Theme and backdrop come from the helper that applied them and not from the indexes, so the
    // settings hold what is really in effect.
    settings.ThemeSetting = m_theme->AppliedTheme();
    settings.BackdropSetting = m_theme->AppliedBackdrop();
    settings.IsStartupEnabled = m_isStartupEnabled;
    settings.IsAutoConnect = m_isAutoConnect;
    settings.IsAutoConnectOnOpen = m_isAutoConnectOnOpen;

    settings.ShowLatencyInDetails = m_showLatencyInDetails;
    settings.ShowAiUnlockInDetails = m_showAiUnlockInDetails;
    settings.ShowGroupInDetails = m_showGroupInDetails;
    settings.OpenServerFilterPanelOnStartup = m_openServerFilterPanelOnStartup;

    settings.Language = LanguageHelper::TagAt(m_selectedLanguageIndex);
    settings.RoutingRegion = SelectedRegionCode();
}

// Gives false when the page has gone or the settings could not be read, and otherwise the result
// of the save, so the caller can tell whether a restart would keep the choices.
QCoro::Task<bool> PersonalizeViewModel::ApplyPendingChangesAsync()
{
    const auto alive = m_lifetime.alive();
    std::shared_ptr<SettingsService> store = m_settings;
    std::shared_ptr<AppSettings> settings = co_await LoadWritableSettingsAsync(false);
    if (!alive || !settings)
        co_return false;
    // The restart ends this run: the choices applied on the page so far (theme,
    // colours, hotkeys, display options) would be lost with it unless stored
    // now, as Done would.
    WritePageChoices(*settings);
    co_return co_await store->SaveSettingsAsync(settings);
}

// ---------------------------------------------------------------- colours

void PersonalizeViewModel::ResetColors()
{
    // Goes through the setters, so the store and its listeners get the standard colours the same
    // way as picked ones.
    SetSsColor(ArgbColor::FromRgb(0x60, 0xA5, 0xFA));
    SetVlessColor(ArgbColor::FromRgb(0x34, 0xD3, 0x99));
    SetVmessColor(ArgbColor::FromRgb(0xA7, 0x8B, 0xFA));
    SetHysteria2Color(ArgbColor::FromRgb(0xFB, 0x92, 0x3C));
    SetFallbackColor(ArgbColor::FromRgb(0x94, 0xA3, 0xB8));
}

// ---------------------------------------------------------------- imports and reset

QCoro::Task<std::optional<PresetImportResult>> PersonalizeViewModel::ConfirmAndImportPresetAsync()
{
    const auto alive = m_lifetime.alive();
    std::shared_ptr<SettingsService> store = m_settings;
    std::shared_ptr<IDialogService> dialogs = m_dialogs;
    const bool confirmed = co_await dialogs->ShowConfirmationAsync(text("Confirm_ReplaceTitle"), text("Confirm_ReplaceMsg"),
                                                                   text("Dialog_Replace"), text("Dialog_Cancel"), true, nullptr);
    if (!confirmed)
        co_return std::nullopt;
    // The importer works on a reference to the service; the local shared pointer keeps it valid
    // while the import waits, even without the page. Only the signal needs the page to be alive.
    PresetImportService importer(*store);
    const PresetImportResult result = co_await importer.ApplyAsync();
    if (alive)
        emit PresetImported();
    co_return result;
}

QCoro::Task<PersonalizeViewModel::ClashImportCounts> PersonalizeViewModel::ImportClashConfigAsync(QString yaml)
{
    const auto alive = m_lifetime.alive();
    std::shared_ptr<SettingsService> store = m_settings;
    const ClashParseResult parsed = ClashConfigParser::Parse(yaml);
    // Taken before the list is touched, so a text with no usable nodes still reports how many were
    // skipped. It then returns without rewriting the servers or sending the signal.
    const ClashImportCounts counts{int(parsed.Nodes.size()), parsed.Skipped};
    if (parsed.Nodes.isEmpty())
        co_return counts;
    SettingsService::ServerList servers = co_await store->LoadServersAsync();
    // The nodes go behind the servers already stored. They are not compared with them here, so
    // importing the same text twice adds them twice.
    servers.append(parsed.Nodes);
    co_await store->SaveServersAsync(servers);
    if (alive)
        emit PresetImported();
    co_return counts;
}

QCoro::Task<PersonalizeViewModel::ClearDataResult> PersonalizeViewModel::ConfirmAndResetAllDataAsync()
{
    const auto alive = m_lifetime.alive();
    std::shared_ptr<IDialogService> dialogs = m_dialogs;
    const bool confirmed
        = co_await dialogs->ShowConfirmationAsync(text("Personalize_ClearDataConfirmTitle"), text("Personalize_ClearDataConfirmMsg"),
                                                  text("Personalize_ClearDataConfirmBtn"), text("Dialog_Cancel"), true, nullptr);
    if (!confirmed || !alive)
        co_return ClearDataResult::Cancelled;
    // Asked after the confirmation, because the proxy may have been started while the dialog was
    // open. Without a provider the proxy counts as not running.
    if (IsProxyRunningProvider && IsProxyRunningProvider())
        co_return ClearDataResult::BlockedByProxy;
    co_await ResetAllDataAsync();
    co_return ClearDataResult::Cleared;
}

QCoro::Task<void> PersonalizeViewModel::ResetAllDataAsync()
{
    // Queues behind start-up writes already under way; otherwise one of them could save its older
    // settings after the reset.
    std::function<QCoro::Task<void>()> work = [this] { return ResetAllDataCoreAsync(); };
    co_await WithStartupWriteLockAsync(std::move(work));
}

QCoro::Task<void> PersonalizeViewModel::ResetAllDataCoreAsync()
{
    std::shared_ptr<StartupService> startup = m_startup;
    std::shared_ptr<SettingsService> store = m_settings;
    // A start-up entry that cannot be removed ends the reset before anything is deleted.
    co_await startup->SetStartupEnabledAsync(false);
    co_await store->ResetToDefaultsAsync();
}

// ---------------------------------------------------------------- commands

RelayCommand* PersonalizeViewModel::ResetColorsCommand()
{
    // Created on first use and then handed out again, so callers share one object. The page is its
    // parent and deletes it.
    if (!m_resetColorsCommand)
        m_resetColorsCommand = new RelayCommand(RelayCommand::Action([this] { ResetColors(); }), RelayCommand::Predicate(), this);
    return m_resetColorsCommand;
}

AsyncRelayCommand* PersonalizeViewModel::DoneCommand()
{
    // Made once like the command above. The action returns the task of Done(), so the command can
    // follow it until the save has ended.
    if (!m_doneCommand)
        m_doneCommand = new AsyncRelayCommand([this] { return Done(); }, AsyncRelayCommand::Predicate(), this);
    return m_doneCommand;
}
