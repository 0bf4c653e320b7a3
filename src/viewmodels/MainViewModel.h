#pragma once

#include "models/AsyncRelayCommand.h"
#include "models/ObservableObject.h"
#include "models/RelayCommand.h"
#include "models/ServerEntry.h"
#include "models/Visibility.h"
#include "util/NullableString.h"
#include "viewmodels/AsyncTasks.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class AppSettings;
class ControlPanelViewModel;
class IAppUpdater;
class IDialogService;
class IRealLatencyProber;
class JumpListRequest;
class JumpListService;
class PersonalizeViewModel;
class QTimer;
class ServerDetailViewModel;
class ServerListViewModel;
class SettingsService;
class StartupService;

// The main window's view model and the one place where the pages meet: it is handed
// the server list, the detail pane, the control panel and the settings page, built
// by the program's composition root, and connects them through provider callbacks
// and their change signals, never through references between pages. It runs the
// start-up sequence, follows the session of the control panel (active mark, tray
// and compact-window texts, jump list), keeps the subscription timer and the
// background update check, and connects jump-list requests.
//
// Lives on the UI thread; everything but StopSubscriptionRefreshScheduler must be
// called there.
class MainViewModel : public ObservableObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("viewmodels/ControlPanelViewModel.h")
    Q_MOC_INCLUDE("viewmodels/PersonalizeViewModel.h")
    Q_MOC_INCLUDE("viewmodels/ServerDetailViewModel.h")
    Q_MOC_INCLUDE("viewmodels/ServerListViewModel.h")
    Q_PROPERTY(QString Title READ Title NOTIFY titleChanged)
    Q_PROPERTY(ServerListViewModel* ServerList READ serverListObject CONSTANT)
    Q_PROPERTY(ServerDetailViewModel* ServerDetail READ serverDetailObject CONSTANT)
    Q_PROPERTY(ControlPanelViewModel* ControlPanel READ controlPanelObject CONSTANT)
    Q_PROPERTY(PersonalizeViewModel* Personalize READ personalizeObject CONSTANT)
    Q_PROPERTY(bool IsMiniMode READ IsMiniMode WRITE SetIsMiniMode NOTIFY isMiniModeChanged)
    Q_PROPERTY(int MainContentVisibility READ mainContentVisibilityValue NOTIFY mainContentVisibilityChanged)
    Q_PROPERTY(int PersonalizeVisibility READ personalizeVisibilityValue NOTIFY personalizeVisibilityChanged)
    Q_PROPERTY(int BackButtonVisibility READ backButtonVisibilityValue NOTIFY backButtonVisibilityChanged)
    Q_PROPERTY(int MiniModeVisibility READ miniModeVisibilityValue NOTIFY miniModeVisibilityChanged)
    Q_PROPERTY(int FullModeVisibility READ fullModeVisibilityValue NOTIFY fullModeVisibilityChanged)
    Q_PROPERTY(ServerEntry* DisplayedServer READ displayedServerObject NOTIFY displayedServerChanged)
    Q_PROPERTY(QString ActiveServerName READ ActiveServerName NOTIFY activeServerNameChanged)
    Q_PROPERTY(QString TrayTooltip READ TrayTooltip NOTIFY trayTooltipChanged)
    Q_PROPERTY(bool TrayShowsRunning READ TrayShowsRunning NOTIFY trayShowsRunningChanged)
    Q_PROPERTY(QString MiniStatusText READ MiniStatusText NOTIFY miniStatusTextChanged)
    Q_PROPERTY(int MiniDotVisibility READ miniDotVisibilityValue NOTIFY miniDotVisibilityChanged)
    Q_PROPERTY(bool MiniIsRunning READ MiniIsRunning NOTIFY miniIsRunningChanged)
    Q_PROPERTY(QString MiniRoutingMode READ MiniRoutingMode NOTIFY miniRoutingModeChanged)
    Q_PROPERTY(AsyncRelayCommand* SwitchToSelectedServerCommand READ SwitchToSelectedServerCommand CONSTANT)
    Q_PROPERTY(RelayCommand* GoBackCommand READ GoBackCommand CONSTANT)

public:
    using ServerPtr = std::shared_ptr<ServerEntry>;

    // How the program was started (the integer the shell hands over).
    enum LaunchMode
    {
        Relaunch = 0,       // a jump-list request, "--tun" or a parent process id
        StartedAtLogOn = 1, // "--startup-minimized"
        Ordinary = 2
    };

    static constexpr int SubscriptionRefreshIntervalMs = 60 * 1000;

    // The services the coordinator itself works through, made once by the
    // composition root. Only the real-latency prober (no TUN-session question
    // then) and the jump list (no launcher list then) may be null.
    struct Services
    {
        std::shared_ptr<IDialogService> Dialogs;
        std::shared_ptr<SettingsService> Settings;
        std::shared_ptr<StartupService> Startup;
        std::shared_ptr<IAppUpdater> Updater;
        std::shared_ptr<JumpListService> JumpList;
        std::shared_ptr<IRealLatencyProber> RealLatencyProber;
    };

    // The pages, built by the composition root over the same services and handed
    // over whole: the coordinator owns them from then on and wires them. None may
    // be null. What the pages were built over must outlive the coordinator.
    struct Pages
    {
        std::unique_ptr<ServerListViewModel> ServerList;
        std::unique_ptr<ServerDetailViewModel> ServerDetail;
        std::unique_ptr<ControlPanelViewModel> ControlPanel;
        std::unique_ptr<PersonalizeViewModel> Personalize;
    };

    MainViewModel(Services services, Pages pages, QObject* parent = nullptr);
    ~MainViewModel() override;

    // --- Pages ---
    ServerListViewModel* ServerList() const { return m_serverList.get(); }
    ServerDetailViewModel* ServerDetail() const { return m_serverDetail.get(); }
    ControlPanelViewModel* ControlPanel() const { return m_controlPanel.get(); }
    PersonalizeViewModel* Personalize() const { return m_personalize.get(); }

    // --- State ---
    const QString& Title() const { return m_title; }
    bool IsPersonalizeOpen() const { return m_isPersonalizeOpen; }
    bool IsMiniMode() const { return m_isMiniMode; }
    void SetIsMiniMode(bool value);
    const ServerPtr& ActiveServer() const { return m_activeServer; }
    const QString& ActiveServerLatencyText() const { return m_activeServerLatencyText; }
    bool UpdateCheckQueued() const { return m_updateCheckQueued.load(); }
    // Null until the start-up sequence started it, and again once stopped.
    QTimer* SubscriptionRefreshTimer() const { return m_subscriptionRefreshTimer.load(); }

    Visibility MainContentVisibility() const;
    Visibility PersonalizeVisibility() const;
    Visibility BackButtonVisibility() const;
    Visibility MiniModeVisibility() const;
    Visibility FullModeVisibility() const;
    ServerPtr DisplayedServer() const;
    QString ActiveServerName() const;
    QString TrayTooltip() const;
    bool TrayShowsRunning() const;
    QString MiniStatusText() const;
    Visibility MiniDotVisibility() const;
    bool MiniIsRunning() const;
    QString MiniRoutingMode() const;

    // --- Commands (made on first use, kept) ---
    AsyncRelayCommand* SwitchToSelectedServerCommand();
    RelayCommand* GoBackCommand();

    // --- Start-up and page wiring ---
    QCoro::Task<void> InitializeAsync(int launchMode);
    QCoro::Task<void> TryAutoConnectAsync(std::shared_ptr<AppSettings> settings);
    // InitializeAsync starts it and does not wait; it never fails.
    QCoro::Task<void> ReconcileStartupTaskAsync(std::shared_ptr<AppSettings> settings, bool launchedAtLogOn);
    void OpenPersonalize();
    void ClosePersonalize();
    void GoBack();
    // After the settings page imported a preset or Clash file; never fails.
    QCoro::Task<void> OnPresetImported();

    // --- Session reactions ---
    void UpdateActiveServer(const ServerPtr& server);
    void ClearActiveServerFlags();
    bool CanSwitchToSelectedServer() const;
    QCoro::Task<void> SwitchToSelectedServer();

    // --- Subscription timer and update check ---
    void StartSubscriptionRefreshScheduler();
    // Callable from any thread; a second call does nothing.
    void StopSubscriptionRefreshScheduler();
    QCoro::Task<void> OnSubscriptionRefreshTimerTick();
    QCoro::Task<void> RunSubscriptionRefreshCheckAsync();
    void QueueUpdateCheck(NullableString proxyUrl);

    // --- Jump list ---
    QCoro::Task<void> ConnectFromJumpListAsync(JumpListRequest request, bool CheckSettingsFirst);

signals:
    void titleChanged();
    void isMiniModeChanged();
    void mainContentVisibilityChanged();
    void personalizeVisibilityChanged();
    void backButtonVisibilityChanged();
    void miniModeVisibilityChanged();
    void fullModeVisibilityChanged();
    void displayedServerChanged();
    void activeServerNameChanged();
    void trayTooltipChanged();
    void trayShowsRunningChanged();
    void miniStatusTextChanged();
    void miniDotVisibilityChanged();
    void miniIsRunningChanged();
    void miniRoutingModeChanged();

private:
    void SetTitle(const QString& value);
    void WirePages();
    // The pages' change signals this coordinator follows.
    void OnControlPanelIsRunningChanged();
    void OnControlPanelIsReapplyingChanged();
    void OnServerListSelectedServerChanged();
    // "CanRunSelectedServer" has no property behind it: it only exists by name.
    void OnServerListPropertyChanged(const QString& propertyName);
    void OnServerListCanRunSelectedServerChanged();
    void OnServerDetailLatencyTextChanged();
    void RaisePersonalizeVisibilities();
    void RaiseSelectionTexts();
    // Steps 3 and 4 of the start-up, shared with the reload after an import.
    void ResetSessionMarks();
    void CopySettingsIntoControlPanel(const AppSettings& settings);
    void RefreshJumpList(NullableString currentId);
    QCoro::Task<void> RunUpdateCheckAsync(NullableString proxyUrl);
    ServerPtr FindServerById(const QString& id) const;

    int mainContentVisibilityValue() const { return int(MainContentVisibility()); }
    int personalizeVisibilityValue() const { return int(PersonalizeVisibility()); }
    int backButtonVisibilityValue() const { return int(BackButtonVisibility()); }
    int miniModeVisibilityValue() const { return int(MiniModeVisibility()); }
    int fullModeVisibilityValue() const { return int(FullModeVisibility()); }
    int miniDotVisibilityValue() const { return int(MiniDotVisibility()); }
    ServerEntry* displayedServerObject() const { return DisplayedServer().get(); }
    ServerListViewModel* serverListObject() const;
    ServerDetailViewModel* serverDetailObject() const;
    ControlPanelViewModel* controlPanelObject() const;
    PersonalizeViewModel* personalizeObject() const;

    Services m_services;

    QString m_title;
    bool m_isPersonalizeOpen = false;
    bool m_isMiniMode = false;
    ServerPtr m_activeServer;
    QString m_activeServerLatencyText;
    std::atomic<bool> m_updateCheckQueued = false;
    std::atomic<QTimer*> m_subscriptionRefreshTimer = nullptr;

    // The pages go before the services they were given.
    std::unique_ptr<ServerListViewModel> m_serverList;
    std::unique_ptr<ServerDetailViewModel> m_serverDetail;
    std::unique_ptr<ControlPanelViewModel> m_controlPanel;
    std::unique_ptr<PersonalizeViewModel> m_personalize;

    AsyncRelayCommand* m_switchToSelectedServerCommand = nullptr;
    RelayCommand* m_goBackCommand = nullptr;

    // Last: says "gone" to this object's coroutines before anything else goes.
    AsyncTasks::Lifetime m_lifetime;
};
