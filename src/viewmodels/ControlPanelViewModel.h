#pragma once

#include "models/AsyncRelayCommand.h"
#include "models/ObservableObject.h"
#include "models/RelayCommand.h"
#include "models/ServerEntry.h"
#include "models/Visibility.h"
#include "system/UpdateInfo.h"
#include "util/AsyncMutex.h"
#include "util/NullableString.h"
#include "viewmodels/AsyncTasks.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class AppUpdateHandoff;
class ConfigProfileStore;
class ConfigProfileViewModel;
class CustomRulesViewModel;
class IAppUpdater;
class IDialogService;
class IEditorViewModels;
class IElevation;
class IShell;
class IThemeHelper;
class ISessionCore;
class ISystemProxy;
class ITunControl;
class SessionReapply;
class SessionRoad;
class SessionSettingsCommands;
class SettingsService;
class TunSession;
struct BuiltXrayConfig;

// The state machine of a proxy session: starts the core for one server, stops it,
// restarts it on another server or with changed settings, and keeps the desktop's
// proxy setting in step. Start, stop, switch, jump-list connect and reapply are
// serialised by SessionGate; every other way of starting or stopping a session
// ends in these operations.
//
// The panel holds the state the views bind and the operations under their known
// names; the work is done by the collaborators it owns: SessionRoad (start, stop,
// switch, failures), TunSession (TUN switch, pre-flight, route clean-up),
// SessionReapply (restart with changed settings), SessionSettingsCommands
// (settings commands, preview) and AppUpdateHandoff (the update command). They
// move the panel's state through its setters and reach each other through the
// operations below.
class ControlPanelViewModel : public ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(bool IsRunning READ IsRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool IsReapplying READ IsReapplying NOTIFY isReapplyingChanged)
    Q_PROPERTY(bool IsTunMode READ IsTunMode WRITE SetIsTunMode NOTIFY isTunModeChanged)
    Q_PROPERTY(bool IsSystemProxyEnabled READ IsSystemProxyEnabled NOTIFY isSystemProxyEnabledChanged)
    Q_PROPERTY(int LocalPort READ LocalPort NOTIFY localPortChanged)
    Q_PROPERTY(bool AllowLanConnections READ AllowLanConnections NOTIFY allowLanConnectionsChanged)
    Q_PROPERTY(QString RoutingMode READ RoutingMode NOTIFY routingModeChanged)
    Q_PROPERTY(bool IsUpdateAvailable READ IsUpdateAvailable NOTIFY isUpdateAvailableChanged)
    Q_PROPERTY(QString StartStopButtonContent READ StartStopButtonContent NOTIFY startStopButtonContentChanged)
    Q_PROPERTY(bool StartStopButtonChecked READ StartStopButtonChecked NOTIFY startStopButtonCheckedChanged)
    Q_PROPERTY(bool CanStartStop READ CanStartStop NOTIFY canStartStopChanged)
    Q_PROPERTY(QString StatusText READ StatusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool IsModeToggleEnabled READ IsModeToggleEnabled NOTIFY isModeToggleEnabledChanged)
    Q_PROPERTY(bool IsTunToggleEnabled READ IsTunToggleEnabled NOTIFY isTunToggleEnabledChanged)
    Q_PROPERTY(bool IsCustomConfigActive READ IsCustomConfigActive NOTIFY isCustomConfigActiveChanged)
    Q_PROPERTY(bool IsBuiltInConfigEnabled READ IsBuiltInConfigEnabled NOTIFY isBuiltInConfigEnabledChanged)
    Q_PROPERTY(QString RoutingModeText READ RoutingModeText NOTIFY routingModeTextChanged)
    Q_PROPERTY(bool IsGlobalProxyChecked READ IsGlobalProxyChecked NOTIFY isGlobalProxyCheckedChanged)
    Q_PROPERTY(bool IsNoTakeoverChecked READ IsNoTakeoverChecked NOTIFY isNoTakeoverCheckedChanged)
    Q_PROPERTY(bool UpdateBadgeVisibility READ isUpdateBadgeVisible NOTIFY updateBadgeVisibilityChanged)
    Q_PROPERTY(QString UpdateMenuText READ UpdateMenuText NOTIFY updateMenuTextChanged)
    Q_PROPERTY(QString ActiveLocalProxyUrl READ activeLocalProxyUrlText NOTIFY activeLocalProxyUrlChanged)
    Q_PROPERTY(AsyncRelayCommand* StartStopCommand READ StartStopCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* EditLocalPortCommand READ EditLocalPortCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* ShowDnsSettingsCommand READ ShowDnsSettingsCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* SetRoutingModeCommand READ SetRoutingModeCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* SetProxyModeCommand READ SetProxyModeCommand CONSTANT)
    Q_PROPERTY(RelayCommand* ShowLogsCommand READ ShowLogsCommand CONSTANT)
    Q_PROPERTY(RelayCommand* ShowPersonalizeCommand READ ShowPersonalizeCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* UpdateAppCommand READ UpdateAppCommand CONSTANT)
    Q_PROPERTY(RelayCommand* ShowCustomRulesCommand READ ShowCustomRulesCommand CONSTANT)
    Q_PROPERTY(RelayCommand* ShowConfigProfilesCommand READ ShowConfigProfilesCommand CONSTANT)

public:
    using ServerPtr = std::shared_ptr<ServerEntry>;
    using ServerList = QList<ServerPtr>;

    // What the profile editor window opens with: its view model and whether the
    // TUN slot comes first.
    struct ConfigProfileRequest
    {
        ConfigProfileViewModel* ViewModel = nullptr;
        bool TunSlot = false;
        bool operator==(const ConfigProfileRequest&) const = default;
    };

    // The services the panel works through, kept for its life.
    struct Services
    {
        std::shared_ptr<IDialogService> Dialogs;
        std::shared_ptr<SettingsService> Settings;
        std::shared_ptr<ISessionCore> Core;
        std::shared_ptr<ITunControl> Tun;
        std::shared_ptr<IAppUpdater> Updater;
        std::shared_ptr<ConfigProfileStore> Profiles;
        std::shared_ptr<ISystemProxy> Proxy;
        std::shared_ptr<IElevation> Elevation;
        std::shared_ptr<IShell> Shell;
        // Only the start-up's theme application needs it.
        std::shared_ptr<IThemeHelper> Theme;
        // Makes the rules and profile editors; without it neither window opens.
        std::shared_ptr<IEditorViewModels> Editors = nullptr;
    };

    explicit ControlPanelViewModel(Services services, QObject* parent = nullptr);
    ~ControlPanelViewModel() override;

    // --- State ---
    bool IsRunning() const { return m_isRunning; }
    bool IsReapplying() const { return m_isReapplying; }
    bool IsTunMode() const { return m_isTunMode; }
    void SetIsTunMode(bool value);
    bool IsSystemProxyEnabled() const { return m_isSystemProxyEnabled; }
    void SetIsSystemProxyEnabled(bool value);
    int LocalPort() const { return m_localPort; }
    void SetLocalPort(int value);
    bool AllowLanConnections() const { return m_allowLanConnections; }
    void SetAllowLanConnections(bool value);
    QString RoutingMode() const { return m_routingMode; }
    void SetRoutingModeValue(const QString& value);
    bool IsUpdateAvailable() const { return m_isUpdateAvailable; }
    void SetIsUpdateAvailable(bool value);
    QString StartStopButtonContent() const { return m_startStopButtonContent; }
    bool StartStopButtonChecked() const { return m_startStopButtonChecked; }

    bool CanStartStop() const;
    QString StatusText() const;
    bool IsModeToggleEnabled() const;
    bool IsTunToggleEnabled() const;
    bool IsCustomConfigActive() const;
    bool IsBuiltInConfigEnabled() const;
    QString RoutingModeText() const;
    bool IsGlobalProxyChecked() const { return m_isSystemProxyEnabled; }
    bool IsNoTakeoverChecked() const { return !m_isSystemProxyEnabled; }
    Visibility UpdateBadgeVisibility() const;
    QString UpdateMenuText() const;
    NullableString ActiveLocalProxyUrl() const;

    // --- Plain fields ---
    std::function<ServerPtr()> SelectedServerProvider = [] { return ServerPtr(); };
    std::function<ServerList()> ServersProvider = [] { return ServerList(); };
    std::function<bool()> CanStartProvider = [] { return false; };

private:
    // Shared with the coroutines that hold or await the gate, so that one that
    // finds the panel gone can still give the gate back.
    std::shared_ptr<AsyncMutex> m_sessionGate = std::make_shared<AsyncMutex>();

public:
    AsyncMutex& SessionGate = *m_sessionGate;
    ServerPtr ActiveServer;
    QString RunningStatusText;
    std::optional<int> ActiveLocalProxyPort;
    NullableString CurrentTunServerHost;
    bool SuppressTunToggle = false;
    bool IsTunProfileActive = false;
    bool IsProxyProfileActive = false;
    std::optional<UpdateInfo> AvailableUpdate;
    QStringList Changelog;

    // --- Commands (made on first use, owned by the panel) ---
    AsyncRelayCommand* StartStopCommand();
    AsyncRelayCommand* EditLocalPortCommand();
    AsyncRelayCommand* ShowDnsSettingsCommand();
    AsyncRelayCommand* SetRoutingModeCommand();
    AsyncRelayCommand* SetProxyModeCommand();
    RelayCommand* ShowLogsCommand();
    RelayCommand* ShowPersonalizeCommand();
    AsyncRelayCommand* UpdateAppCommand();
    RelayCommand* ShowCustomRulesCommand();
    RelayCommand* ShowConfigProfilesCommand();

    // --- Session road (SessionRoad) ---
    QCoro::Task<void> StartStop();
    QCoro::Task<bool> StartSelectedServerAsync(ServerPtr server = nullptr);
    QCoro::Task<void> StopCurrentSessionAsync();
    QCoro::Task<void> SwitchToSelectedServerAsync();
    QCoro::Task<void> ConnectFromJumpListAsync(QString targetId, std::function<bool()> selectTarget, bool forceSystemProxy);
    QCoro::Task<void> HandleStartStopFailureAsync(std::exception_ptr error);
    void ApplyLiveSessionState(AppSettings& settings, std::optional<bool> tunOverride) const;
    QCoro::Task<void> ApplySystemProxy(std::optional<int> port);
    QCoro::Task<BuiltXrayConfig> BuildForNextStartAsync(ServerPtr server, std::shared_ptr<AppSettings> settings, bool tunMode);
    QCoro::Task<void> TrySaveSettingsAsync(std::shared_ptr<AppSettings> settings);

    // --- TUN mode and clean-up (TunSession), reapply (SessionReapply) ---
    QCoro::Task<void> HandleTunToggleAsync(bool newValue);
    // Completes only when the relaunch did not start (the user declined the
    // password prompt, or it failed); otherwise the process ends. A second call
    // while the prompt is open is ignored.
    QCoro::Task<void> RestartAsAdmin(NullableString extraArguments);
    QCoro::Task<bool> RunTunPreflightAsync();
    QCoro::Task<void> CleanupPersistedTunRoutesAsync(std::shared_ptr<AppSettings> settings);
    QCoro::Task<void> CleanupTunStateAsync();
    void CleanupTunOnExit(bool currentSessionOnly);
    QCoro::Task<void> ReapplyRoutingAsync();
    QCoro::Task<void> ReapplyTunSessionAsync(ServerPtr server);
    QCoro::Task<void> HandleReapplyFailureAsync(QString message);

    // The arguments of the elevated relaunch for an extra-arguments text.
    static QStringList RelaunchArguments(const NullableString& extraArguments, qint64 processId);

    // --- Settings commands and preview (SessionSettingsCommands), update (AppUpdateHandoff) ---
    QCoro::Task<void> EditLocalPort();
    QCoro::Task<void> ShowDnsSettings();
    QCoro::Task<void> SetRoutingMode(QString mode);
    QCoro::Task<void> SetProxyMode(QString mode);
    void ShowLogs();
    void ShowPersonalize();
    // The editors are children of the panel until the window that shows them takes
    // them over (setParent) or deletes them.
    void ShowCustomRules();
    void ShowConfigProfiles();
    QCoro::Task<NullableString> BuildSelectedConfigPreviewAsync(NullableString region);
    void InitializePersonalize(const AppSettings& settings);
    QCoro::Task<void> UpdateAppAsync();

signals:
    void ShowLogsRequested();
    void ShowPersonalizeRequested();
    void ShowCustomRulesRequested(CustomRulesViewModel* viewModel);
    void ShowConfigProfilesRequested(ControlPanelViewModel::ConfigProfileRequest request);

    void isRunningChanged();
    void isReapplyingChanged();
    void isTunModeChanged();
    void isSystemProxyEnabledChanged();
    void localPortChanged();
    void allowLanConnectionsChanged();
    void routingModeChanged();
    void isUpdateAvailableChanged();
    void startStopButtonContentChanged();
    void startStopButtonCheckedChanged();
    void canStartStopChanged();
    void statusTextChanged();
    void isModeToggleEnabledChanged();
    void isTunToggleEnabledChanged();
    void isCustomConfigActiveChanged();
    void isBuiltInConfigEnabledChanged();
    void routingModeTextChanged();
    void isGlobalProxyCheckedChanged();
    void isNoTakeoverCheckedChanged();
    void updateBadgeVisibilityChanged();
    void updateMenuTextChanged();
    void activeLocalProxyUrlChanged();

private:
    // The collaborators move the state that only the session may change.
    friend class SessionRoad;
    friend class SessionReapply;
    friend class ReapplyingScope;

    void SetIsRunning(bool value);
    void SetIsReapplying(bool value);
    void SetStartStopButtonContent(const QString& value);
    void SetStartStopButtonChecked(bool value);
    void OnIsRunningChanged(bool value);
    void OnIsTunModeChanged(bool value);
    void RaiseProfileDependents();
    // The synchronous clean-up steps under their names; TunSession runs them on
    // the pool and at exit.
    void CleanupTunRoutesSafely();
    NullableString ResolveTunServerHostForCleanup();
    void CleanupCurrentTunRoutesWithoutElevation();
    void RequeryStartStop();

    bool isUpdateBadgeVisible() const { return UpdateBadgeVisibility() == Visibility::Visible; }
    QString activeLocalProxyUrlText() const { return ActiveLocalProxyUrl().value_or(QString()); }

    Services m_services;

    bool m_isRunning = false;
    bool m_isReapplying = false;
    bool m_isTunMode = false;
    bool m_isSystemProxyEnabled = false;
    int m_localPort = 0;
    bool m_allowLanConnections = false;
    QString m_routingMode;
    bool m_isUpdateAvailable = false;
    QString m_startStopButtonContent;
    bool m_startStopButtonChecked = false;

    AsyncRelayCommand* m_startStopCommand = nullptr;
    AsyncRelayCommand* m_editLocalPortCommand = nullptr;
    AsyncRelayCommand* m_showDnsSettingsCommand = nullptr;
    AsyncRelayCommand* m_setRoutingModeCommand = nullptr;
    AsyncRelayCommand* m_setProxyModeCommand = nullptr;
    RelayCommand* m_showLogsCommand = nullptr;
    RelayCommand* m_showPersonalizeCommand = nullptr;
    AsyncRelayCommand* m_updateAppCommand = nullptr;
    RelayCommand* m_showCustomRulesCommand = nullptr;
    RelayCommand* m_showConfigProfilesCommand = nullptr;

    // Made in the constructor; they take the panel's lifetime, so a coroutine of
    // theirs that finds the panel gone touches neither the panel nor them.
    std::unique_ptr<SessionRoad> m_road;
    std::unique_ptr<TunSession> m_tun;
    std::unique_ptr<SessionReapply> m_reapply;
    std::unique_ptr<SessionSettingsCommands> m_settingsCommands;
    std::unique_ptr<AppUpdateHandoff> m_updateHandoff;

    // Last: says "gone" before any other member is destroyed.
    AsyncTasks::Lifetime m_lifetime;
};
