#pragma once

#include "models/AsyncRelayCommand.h"
#include "models/ObservableObject.h"
#include "models/RelayCommand.h"
#include "storage/ArgbColor.h"
#include "storage/PresetImportResult.h"
#include "util/AsyncMutex.h"
#include "util/NullableString.h"
#include "viewmodels/AsyncTasks.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class IDialogService;
class IThemeHelper;
class SettingsService;
class StartupService;

// The settings page. Its choices take effect in three ways: colours, theme,
// backdrop, display options and hotkeys apply at once and are stored by Done;
// start with the system and the two auto-connect switches are stored the moment
// they change; language and routing region take effect after a restart (stored
// by Done or by the restart button). The bulk operations (preset and Clash
// import, reset of all data) are run by the view and report back to it.
//
// StartupWriteLock serialises the page's read-modify-write operations on
// settings.json and the start-up entry, so a Done that follows a switch writes
// after the switch's own save, and a reset cannot interleave with either.
class PersonalizeViewModel : public ObservableObject
{
    Q_OBJECT
    // Colours reach QML as "#AARRGGBB" and are written back as "#RRGGBB" or "#AARRGGBB".
    Q_PROPERTY(QString SsColor READ ssColorText WRITE setSsColorText NOTIFY ssColorChanged)
    Q_PROPERTY(QString VlessColor READ vlessColorText WRITE setVlessColorText NOTIFY vlessColorChanged)
    Q_PROPERTY(QString VmessColor READ vmessColorText WRITE setVmessColorText NOTIFY vmessColorChanged)
    Q_PROPERTY(QString Hysteria2Color READ hysteria2ColorText WRITE setHysteria2ColorText NOTIFY hysteria2ColorChanged)
    Q_PROPERTY(QString FallbackColor READ fallbackColorText WRITE setFallbackColorText NOTIFY fallbackColorChanged)
    Q_PROPERTY(int SelectedThemeIndex READ SelectedThemeIndex WRITE SetSelectedThemeIndex NOTIFY selectedThemeIndexChanged)
    Q_PROPERTY(int SelectedBackdropIndex READ SelectedBackdropIndex WRITE SetSelectedBackdropIndex NOTIFY selectedBackdropIndexChanged)
    // The backdrop box's entries, in the order of SelectedBackdropIndex.
    Q_PROPERTY(QStringList BackdropOptions READ BackdropOptions CONSTANT)
    // The language box's entries, in the order of SelectedLanguageIndex.
    Q_PROPERTY(QStringList LanguageOptions READ LanguageOptions CONSTANT)
    Q_PROPERTY(int SelectedLanguageIndex READ SelectedLanguageIndex WRITE SetSelectedLanguageIndex NOTIFY selectedLanguageIndexChanged)
    Q_PROPERTY(int SelectedRegionIndex READ SelectedRegionIndex WRITE SetSelectedRegionIndex NOTIFY selectedRegionIndexChanged)
    Q_PROPERTY(QString SelectedRegionCode READ SelectedRegionCode NOTIFY selectedRegionCodeChanged)
    Q_PROPERTY(bool ShowRestartHint READ ShowRestartHint WRITE SetShowRestartHint NOTIFY showRestartHintChanged)
    Q_PROPERTY(bool ShowLatencyInDetails READ ShowLatencyInDetails WRITE SetShowLatencyInDetails NOTIFY showLatencyInDetailsChanged)
    Q_PROPERTY(bool ShowAiUnlockInDetails READ ShowAiUnlockInDetails WRITE SetShowAiUnlockInDetails NOTIFY showAiUnlockInDetailsChanged)
    Q_PROPERTY(bool ShowGroupInDetails READ ShowGroupInDetails WRITE SetShowGroupInDetails NOTIFY showGroupInDetailsChanged)
    Q_PROPERTY(bool OpenServerFilterPanelOnStartup READ OpenServerFilterPanelOnStartup WRITE SetOpenServerFilterPanelOnStartup NOTIFY
                   openServerFilterPanelOnStartupChanged)
    Q_PROPERTY(bool ShowDisplaySettingsUnsavedHint READ ShowDisplaySettingsUnsavedHint WRITE SetShowDisplaySettingsUnsavedHint NOTIFY
                   showDisplaySettingsUnsavedHintChanged)
    Q_PROPERTY(bool IsStartupEnabled READ IsStartupEnabled WRITE SetIsStartupEnabled NOTIFY isStartupEnabledChanged)
    Q_PROPERTY(bool IsAutoConnect READ IsAutoConnect WRITE SetIsAutoConnect NOTIFY isAutoConnectChanged)
    Q_PROPERTY(bool IsAutoConnectOnOpen READ IsAutoConnectOnOpen WRITE SetIsAutoConnectOnOpen NOTIFY isAutoConnectOnOpenChanged)
    Q_PROPERTY(QString HotkeyToggleDisplay READ HotkeyToggleDisplay NOTIFY hotkeyToggleDisplayChanged)
    Q_PROPERTY(QString HotkeyRestoreDisplay READ HotkeyRestoreDisplay NOTIFY hotkeyRestoreDisplayChanged)
    Q_PROPERTY(QString HotkeyRoutingDisplay READ HotkeyRoutingDisplay NOTIFY hotkeyRoutingDisplayChanged)
    Q_PROPERTY(bool HotkeyToggleIsSet READ HotkeyToggleIsSet NOTIFY hotkeyToggleIsSetChanged)
    Q_PROPERTY(bool HotkeyRestoreIsSet READ HotkeyRestoreIsSet NOTIFY hotkeyRestoreIsSetChanged)
    Q_PROPERTY(bool HotkeyRoutingIsSet READ HotkeyRoutingIsSet NOTIFY hotkeyRoutingIsSetChanged)
    Q_PROPERTY(RelayCommand* ResetColorsCommand READ ResetColorsCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* DoneCommand READ DoneCommand CONSTANT)

public:
    // What a reset of all data ended in.
    enum class ClearDataResult
    {
        Cancelled = 0,
        BlockedByProxy = 1,
        Cleared = 2
    };
    Q_ENUM(ClearDataResult)

    // What a Clash import gave: the servers appended and the entries no server came of.
    struct ClashImportCounts
    {
        int Imported = 0;
        int Skipped = 0;
        bool operator==(const ClashImportCounts&) const = default;
    };

    // "cn", "ru", "ir", in the order of the region list.
    static const QStringList RegionCodes;

    PersonalizeViewModel(std::shared_ptr<IDialogService> dialogs, std::shared_ptr<SettingsService> settings,
                         std::shared_ptr<StartupService> startup, std::shared_ptr<IThemeHelper> theme, QObject* parent = nullptr);
    ~PersonalizeViewModel() override;

    // --- Colours: applied to the badge colour store at once ---
    ArgbColor SsColor() const { return m_ssColor; }
    void SetSsColor(ArgbColor value);
    ArgbColor VlessColor() const { return m_vlessColor; }
    void SetVlessColor(ArgbColor value);
    ArgbColor VmessColor() const { return m_vmessColor; }
    void SetVmessColor(ArgbColor value);
    ArgbColor Hysteria2Color() const { return m_hysteria2Color; }
    void SetHysteria2Color(ArgbColor value);
    ArgbColor FallbackColor() const { return m_fallbackColor; }
    void SetFallbackColor(ArgbColor value);

    // --- Theme and backdrop: applied at once ---
    int SelectedThemeIndex() const { return m_selectedThemeIndex; }
    void SetSelectedThemeIndex(int value);
    int SelectedBackdropIndex() const { return m_selectedBackdropIndex; }
    void SetSelectedBackdropIndex(int value);
    // The desktop composes no window materials here, so the first entry is the
    // plain surface, which the stored name "Mica" (and any unknown name) gives;
    // the name itself stays as it is stored.
    static QStringList BackdropOptions();

    // --- Language and region: after a restart ---
    // Comes with the view model, so a language box bound to both never gets its
    // entries after its index (a box whose entries change resets its index).
    static QStringList LanguageOptions();
    int SelectedLanguageIndex() const { return m_selectedLanguageIndex; }
    void SetSelectedLanguageIndex(int value);
    int SelectedRegionIndex() const { return m_selectedRegionIndex; }
    void SetSelectedRegionIndex(int value);
    QString SelectedRegionCode() const;
    bool ShowRestartHint() const { return m_showRestartHint; }
    void SetShowRestartHint(bool value);

    // --- Display options ---
    bool ShowLatencyInDetails() const { return m_showLatencyInDetails; }
    void SetShowLatencyInDetails(bool value);
    bool ShowAiUnlockInDetails() const { return m_showAiUnlockInDetails; }
    void SetShowAiUnlockInDetails(bool value);
    bool ShowGroupInDetails() const { return m_showGroupInDetails; }
    void SetShowGroupInDetails(bool value);
    bool OpenServerFilterPanelOnStartup() const { return m_openServerFilterPanelOnStartup; }
    void SetOpenServerFilterPanelOnStartup(bool value);
    bool ShowDisplaySettingsUnsavedHint() const { return m_showDisplaySettingsUnsavedHint; }
    void SetShowDisplaySettingsUnsavedHint(bool value);

    // --- Start-up switches: stored when they change ---
    bool IsStartupEnabled() const { return m_isStartupEnabled; }
    void SetIsStartupEnabled(bool value);
    bool IsAutoConnect() const { return m_isAutoConnect; }
    void SetIsAutoConnect(bool value);
    bool IsAutoConnectOnOpen() const { return m_isAutoConnectOnOpen; }
    void SetIsAutoConnectOnOpen(bool value);

    // --- Hotkey texts ---
    QString HotkeyToggleDisplay() const { return m_hotkeyToggleDisplay; }
    QString HotkeyRestoreDisplay() const { return m_hotkeyRestoreDisplay; }
    QString HotkeyRoutingDisplay() const { return m_hotkeyRoutingDisplay; }
    bool HotkeyToggleIsSet() const { return m_hotkeyToggleIsSet; }
    bool HotkeyRestoreIsSet() const { return m_hotkeyRestoreIsSet; }
    bool HotkeyRoutingIsSet() const { return m_hotkeyRoutingIsSet; }

    // --- Provider callbacks (none until the coordinator sets them) ---
    std::function<bool()> IsProxyRunningProvider;
    // The Id of the running session's server; null while none runs.
    std::function<NullableString()> ActiveServerIdProvider;

    // --- Plain state ---
private:
    // Shared with the waits that hold it: a guard let go after the page has gone
    // still lets go of a live lock.
    std::shared_ptr<AsyncMutex> m_startupWriteLock = std::make_shared<AsyncMutex>();

public:
    AsyncMutex& StartupWriteLock = *m_startupWriteLock;
    // While set, the three start-up setters change only the page.
    bool SuppressStartupSideEffects = false;
    int LoadedLanguageIndex = -1;
    int LoadedRegionIndex = -1;
    bool IsLoadingLanguage = false;
    bool IsLoadingRegion = false;
    bool DisplayOptionsLoaded = false;
    bool SavedShowLatencyInDetails = false;
    bool SavedShowAiUnlockInDetails = false;
    bool SavedShowGroupInDetails = false;
    bool SavedOpenServerFilterPanelOnStartup = false;

    // --- Commands (made on first use, owned by the page) ---
    RelayCommand* ResetColorsCommand();
    AsyncRelayCommand* DoneCommand();

    // --- Loading ---
    void LoadDisplayOptions(const AppSettings& settings);
    void LoadLanguage(const AppSettings& settings);
    void LoadRegion(const AppSettings& settings);
    void LoadStartup(const AppSettings& settings);
    // The real start-up entry differs from the stored switch: show it without side effects.
    void ApplyExternalStartupState(bool enabled);
    // Each time the page opens: colours, theme, backdrop and hotkey texts from where they live.
    void LoadFromStore();
    // Slot 1 toggle connection, 2 show window, 3 switch routing; others change nothing.
    void RefreshDisplay(int slot);

    // --- Actions ---
    void ResetColors();
    QCoro::Task<void> Done();
    // The restart button: stores language and region with the page's other
    // choices; false when nothing was stored.
    QCoro::Task<bool> ApplyPendingChangesAsync();
    // Null when the user declined; failures reach the caller.
    QCoro::Task<std::optional<PresetImportResult>> ConfirmAndImportPresetAsync();
    // Failures reach the caller.
    QCoro::Task<ClashImportCounts> ImportClashConfigAsync(QString yaml);
    // Failures reach the caller; a failed removal of the start-up entry deletes nothing.
    QCoro::Task<ClearDataResult> ConfirmAndResetAllDataAsync();

    // --- Building blocks ---
    QCoro::Task<void> WithStartupWriteLockAsync(std::function<QCoro::Task<void>()> work);
    void SetStartupInternal(const std::function<void()>& action);
    // The settings to write into; null (after telling the user) when settings.json
    // could not be read, so that nothing is written over it.
    QCoro::Task<std::shared_ptr<AppSettings>> LoadWritableSettingsAsync(bool reload);

signals:
    void PresetImported();
    void PersonalizeCloseRequested();

    void ssColorChanged();
    void vlessColorChanged();
    void vmessColorChanged();
    void hysteria2ColorChanged();
    void fallbackColorChanged();
    void selectedThemeIndexChanged();
    void selectedBackdropIndexChanged();
    void selectedLanguageIndexChanged();
    void selectedRegionIndexChanged();
    void selectedRegionCodeChanged();
    void showRestartHintChanged();
    void showLatencyInDetailsChanged();
    void showAiUnlockInDetailsChanged();
    void showGroupInDetailsChanged();
    void openServerFilterPanelOnStartupChanged();
    void showDisplaySettingsUnsavedHintChanged();
    void isStartupEnabledChanged();
    void isAutoConnectChanged();
    void isAutoConnectOnOpenChanged();
    void hotkeyToggleDisplayChanged();
    void hotkeyRestoreDisplayChanged();
    void hotkeyRoutingDisplayChanged();
    void hotkeyToggleIsSetChanged();
    void hotkeyRestoreIsSetChanged();
    void hotkeyRoutingIsSetChanged();

private:
    // Each of these takes StartupWriteLock around its work.
    QCoro::Task<void> ApplyStartupAsync(bool enabled);
    QCoro::Task<void> PersistAutoConnectAsync(std::function<void(AppSettings&)> apply);
    QCoro::Task<void> ResetAllDataAsync();
    // The work inside the lock.
    QCoro::Task<void> ApplyStartupCoreAsync(bool enabled);
    QCoro::Task<void> PersistAutoConnectCoreAsync(std::function<void(AppSettings&)> apply);
    QCoro::Task<void> SaveAndCloseAsync();
    QCoro::Task<void> ResetAllDataCoreAsync();
    // Everything Done stores, written into the settings to be saved.
    void WritePageChoices(AppSettings& settings) const;
    void UpdateRestartHint();
    void UpdateDisplayUnsavedHint();
    void SetColor(ArgbColor& field, ArgbColor value, const char* name, void (*store)(ArgbColor));
    void SetText(QString& field, const QString& value, const char* name);
    void SetFlag(bool& field, bool value, const char* name);

    QString ssColorText() const;
    void setSsColorText(const QString& text);
    QString vlessColorText() const;
    void setVlessColorText(const QString& text);
    QString vmessColorText() const;
    void setVmessColorText(const QString& text);
    QString hysteria2ColorText() const;
    void setHysteria2ColorText(const QString& text);
    QString fallbackColorText() const;
    void setFallbackColorText(const QString& text);

    std::shared_ptr<IDialogService> m_dialogs;
    std::shared_ptr<SettingsService> m_settings;
    std::shared_ptr<StartupService> m_startup;
    std::shared_ptr<IThemeHelper> m_theme;

    ArgbColor m_ssColor{0, 0, 0, 0};
    ArgbColor m_vlessColor{0, 0, 0, 0};
    ArgbColor m_vmessColor{0, 0, 0, 0};
    ArgbColor m_hysteria2Color{0, 0, 0, 0};
    ArgbColor m_fallbackColor{0, 0, 0, 0};
    int m_selectedThemeIndex = 0;
    int m_selectedBackdropIndex = 0;
    int m_selectedLanguageIndex = 0;
    int m_selectedRegionIndex = 0;
    bool m_showRestartHint = false;
    bool m_showLatencyInDetails = false;
    bool m_showAiUnlockInDetails = false;
    bool m_showGroupInDetails = false;
    bool m_openServerFilterPanelOnStartup = false;
    bool m_showDisplaySettingsUnsavedHint = false;
    bool m_isStartupEnabled = false;
    bool m_isAutoConnect = false;
    bool m_isAutoConnectOnOpen = false;
    QString m_hotkeyToggleDisplay;
    QString m_hotkeyRestoreDisplay;
    QString m_hotkeyRoutingDisplay;
    bool m_hotkeyToggleIsSet = false;
    bool m_hotkeyRestoreIsSet = false;
    bool m_hotkeyRoutingIsSet = false;

    RelayCommand* m_resetColorsCommand = nullptr;
    AsyncRelayCommand* m_doneCommand = nullptr;
    AsyncTasks::Lifetime m_lifetime;
};
