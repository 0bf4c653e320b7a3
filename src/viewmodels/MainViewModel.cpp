/*
 * Joins the four page view models into one window model. The constructor wires the pages through
 * callables and signals, and InitializeAsync then loads the data in a fixed order: import,
 * servers, settings, auto-connect, subscription timer, update check. From there on the code mostly
 * reacts: a change in the control panel or the server list updates the shared active server, the
 * texts computed from it and the commands that depend on it. Coroutines test a lifetime token
 * after a wait before they touch members again, and side work is detached so that it does not hold
 * up the caller.
 */
#include "viewmodels/MainViewModel.h"

#include "models/AppSettings.h"
#include "models/AsyncRelayCommand.h"
#include "models/RelayCommand.h"
#include "storage/InitialImportService.h"
#include "storage/SettingsService.h"
#include "system/JumpListRequest.h"
#include "system/JumpListService.h"
#include "system/Loc.h"
#include "system/StartupService.h"
#include "util/DateTimeOffset.h"
#include "util/TextRules.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ControlPanelViewModel.h"
#include "viewmodels/IAppUpdater.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/IRealLatencyProber.h"
#include "viewmodels/PersonalizeViewModel.h"
#include "viewmodels/ServerDetailViewModel.h"
#include "viewmodels/ServerListViewModel.h"
#include "viewmodels/ViewModelsLog.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace {

Visibility visibleWhen(bool condition)
{
    return condition ? Visibility::Visible : Visibility::Collapsed;
}

// The jump list refreshes on its own; the service is kept alive until it is done.
QCoro::Task<void> refreshJumpList(std::shared_ptr<JumpListService> service, QList<std::shared_ptr<ServerEntry>> servers,
                                  NullableString currentId)
{
    co_await service->RefreshAsync(std::move(servers), std::move(currentId));
}

QCoro::Task<void> cleanupOldStaging(std::shared_ptr<IAppUpdater> updater)
{
    // Named before the wait: a capturing lambda may not be a temporary of a co_await.
    auto work = [updater] { updater->CleanupOldStagingDirs(); };
    co_await AsyncTasks::runOnPool(std::move(work));
}

// The guarded pointer is a parameter and so is copied into the coroutine's frame; the lambda that
// starts this may be gone before it finishes. With the page already destroyed the task completes
// without doing anything.
QCoro::Task<void> openSubscriptionsThrough(QPointer<ServerListViewModel> list)
{
    if (list)
        co_await list->OpenSubscriptionsOnManagePageAsync();
}

QCoro::Task<void> switchThrough(QPointer<ControlPanelViewModel> panel)
{
    if (panel)
        co_await panel->SwitchToSelectedServerAsync();
}

} // namespace

MainViewModel::MainViewModel(Services services, Pages pages, QObject* parent)
    : ObservableObject(parent)
    , m_services(std::move(services))
    , m_serverList(std::move(pages.ServerList))
    , m_serverDetail(std::move(pages.ServerDetail))
    , m_controlPanel(std::move(pages.ControlPanel))
    , m_personalize(std::move(pages.Personalize))
{
    // All four pages are required: the code below uses them without a null check.
    Q_ASSERT(m_serverList && m_serverDetail && m_controlPanel && m_personalize);
    SetTitle(QStringLiteral("Proxy Console"));
    WirePages();
    // The wiring reports later changes only, so a selection the list already holds is handed over
    // once by hand.
    m_serverDetail->SetSelectedServer(m_serverList->SelectedServer());
}

MainViewModel::~MainViewModel()
{
    // Stopped first, because a tick would start new work on pages that are about to go.
    StopSubscriptionRefreshScheduler();
    // The pages go after this object's own members: nothing they announce on the
    // way out may reach it.
    for (QObject* page : {static_cast<QObject*>(m_serverList.get()), static_cast<QObject*>(m_serverDetail.get()),
                          static_cast<QObject*>(m_controlPanel.get()), static_cast<QObject*>(m_personalize.get())})
        page->disconnect(this);
}

void MainViewModel::WirePages()
{
    // The pages only meet through these callables. Each holds the page it asks
    // through a guarded pointer: work a page left running may call it while the
    // pages are taken down.
    QPointer<ServerListViewModel> list = m_serverList.get();
    QPointer<ServerDetailViewModel> detail = m_serverDetail.get();
    QPointer<ControlPanelViewModel> panel = m_controlPanel.get();
    // A plain pointer is enough for this page: it is captured just in handlers of its own signals,
    // which cannot run once it is gone.
    PersonalizeViewModel* page = m_personalize.get();

    panel->SelectedServerProvider = [list] { return list ? list->SelectedServer() : ServerPtr(); };
    panel->ServersProvider = [list] { return list ? list->Servers()->items() : QList<ServerPtr>(); };
    panel->CanStartProvider = [list] { return list && list->CanRunServer(list->SelectedServer()); };
    // A change of the list refreshes the jump list without a current server id; the start of a
    // session passes one.
    connect(list, &ServerListViewModel::ServersChanged, this, [this] { RefreshJumpList(std::nullopt); });

    detail->ServersProvider = [list] { return list ? list->Servers()->items() : QList<ServerPtr>(); };
    // The port is given out only while a core runs. When stopped, the detail page gets no value
    // rather than the port of an earlier session.
    detail->LocalProxyPortProvider
        = [panel]() -> std::optional<int> { return panel && panel->IsRunning() ? panel->ActiveLocalProxyPort : std::nullopt; };
    detail->GroupNameProvider = [list](const ServerPtr& server) { return list ? list->GetGroupDisplayName(server) : QString(); };
    detail->OpenGroupAction = [list] { return openSubscriptionsThrough(list); };
    // A measurement made on the detail page is written back through the list.
    detail->LatencyResultSink = [list](const ServerPtr& server, int milliseconds) {
        if (list)
            list->ApplyLatencyResult(server, milliseconds);
    };
    connect(list, &ServerListViewModel::GroupNamesChanged, detail, [detail] { detail->RefreshGroupName(); });

    list->SetSwitchServerCallback([panel] { return switchThrough(panel); });

    page->IsProxyRunningProvider = [panel] { return panel && panel->IsRunning(); };
    // This is the server of the session, not the selected one: the user may select B while A is
    // running, and the answer stays A.
    page->ActiveServerIdProvider = [panel]() -> NullableString {
        if (panel && panel->IsRunning() && panel->ActiveServer)
            return panel->ActiveServer->Id();
        return std::nullopt;
    };

    // This prober is optional. The callable reads the panel when it is called, so a TUN session
    // started later is seen as well.
    if (m_services.RealLatencyProber)
        m_services.RealLatencyProber->SetTunSessionProvider([panel] { return panel && panel->IsRunning() && panel->IsTunMode(); });
    list->SetLocalProxyUrlProvider([panel]() -> std::optional<QString> { return panel ? panel->ActiveLocalProxyUrl() : std::nullopt; });

    connect(panel, &ControlPanelViewModel::isRunningChanged, this, &MainViewModel::OnControlPanelIsRunningChanged);
    connect(panel, &ControlPanelViewModel::isReapplyingChanged, this, &MainViewModel::OnControlPanelIsReapplyingChanged);
    // MiniRoutingMode has no storage of its own and reads the panel's text, so the panel's change
    // has to be announced again under this name.
    connect(panel, &ControlPanelViewModel::routingModeTextChanged, this, [this] { OnPropertyChanged(QStringLiteral("MiniRoutingMode")); });
    connect(list, &ServerListViewModel::selectedServerChanged, this, &MainViewModel::OnServerListSelectedServerChanged);
    // The general signal carries the property name as text; the handler picks out the one name it
    // needs.
    connect(list, &ObservableObject::propertyChanged, this, &MainViewModel::OnServerListPropertyChanged);
    connect(detail, &ServerDetailViewModel::latencyTextChanged, this, &MainViewModel::OnServerDetailLatencyTextChanged);

    // The settings page's display options take effect while it is open.
    connect(page, &PersonalizeViewModel::showLatencyInDetailsChanged, this,
            [detail, page] { detail->SetShowLatencyInDetails(page->ShowLatencyInDetails()); });
    connect(page, &PersonalizeViewModel::showAiUnlockInDetailsChanged, this,
            [detail, page] { detail->SetShowAiUnlockInDetails(page->ShowAiUnlockInDetails()); });
    connect(page, &PersonalizeViewModel::showGroupInDetailsChanged, this,
            [detail, page] { detail->SetShowGroupInDetails(page->ShowGroupInDetails()); });
    connect(page, &PersonalizeViewModel::openServerFilterPanelOnStartupChanged, this,
            [list, page] { list->SetIsFilterPanelOpen(page->OpenServerFilterPanelOnStartup()); });

    connect(panel, &ControlPanelViewModel::ShowPersonalizeRequested, this, &MainViewModel::OpenPersonalize);
    connect(page, &PersonalizeViewModel::PersonalizeCloseRequested, this, &MainViewModel::ClosePersonalize);
    // The reload is a coroutine started from a signal, so it is detached; nobody waits for its
    // result.
    connect(page, &PersonalizeViewModel::PresetImported, this,
            [this] { AsyncTasks::detach(OnPresetImported(), QStringLiteral("Reload after an import")); });
}

ServerListViewModel* MainViewModel::serverListObject() const
{
    return m_serverList.get();
}

ServerDetailViewModel* MainViewModel::serverDetailObject() const
{
    return m_serverDetail.get();
}

ControlPanelViewModel* MainViewModel::controlPanelObject() const
{
    return m_controlPanel.get();
}

PersonalizeViewModel* MainViewModel::personalizeObject() const
{
    return m_personalize.get();
}

// ---------------------------------------------------------------- setters and computed

void MainViewModel::SetTitle(const QString& value)
{
    static const PropertyNames names("Title");
    SetProperty(m_title, value, names);
}

void MainViewModel::SetIsMiniMode(bool value)
{
    // Both visibilities are computed from this flag, so their names go along with its change.
    static const PropertyNames names("IsMiniMode", {"MiniModeVisibility", "FullModeVisibility"});
    SetProperty(m_isMiniMode, value, names);
}

Visibility MainViewModel::MainContentVisibility() const
{
    return visibleWhen(!m_isPersonalizeOpen);
}

Visibility MainViewModel::PersonalizeVisibility() const
{
    return visibleWhen(m_isPersonalizeOpen);
}

Visibility MainViewModel::BackButtonVisibility() const
{
    return visibleWhen(m_isPersonalizeOpen);
}

Visibility MainViewModel::MiniModeVisibility() const
{
    return visibleWhen(m_isMiniMode);
}

Visibility MainViewModel::FullModeVisibility() const
{
    return visibleWhen(!m_isMiniMode);
}

MainViewModel::ServerPtr MainViewModel::DisplayedServer() const
{
    // With A running and B selected, A is shown; once stopped, B is. After an import during a
    // session the active server is null, so this returns null although the core still runs, and
    // ActiveServerName falls back to the no-selection text.
    return m_controlPanel->IsRunning() ? m_activeServer : m_serverList->SelectedServer();
}

QString MainViewModel::ActiveServerName() const
{
    const ServerPtr server = DisplayedServer();
    if (server && server->Name())
        return *server->Name();
    return Loc::GetString(QStringLiteral("Main_NoSelection"));
}

QString MainViewModel::TrayTooltip() const
{
    if (TrayShowsRunning())
        return Loc::Format(QStringLiteral("Tray_TooltipRunning"), {ActiveServerName()});
    return Loc::GetString(QStringLiteral("Tray_TooltipIdle"));
}

bool MainViewModel::TrayShowsRunning() const
{
    // Reapplying counts as running, so the tray keeps its running look during that time even if
    // IsRunning is false. Both flags' handlers therefore announce this property.
    return m_controlPanel->IsRunning() || m_controlPanel->IsReapplying();
}

QString MainViewModel::MiniStatusText() const
{
    // The text is a stored copy of the active server's latency, not the detail page's current
    // text, so selecting another server does not change what the mini view shows.
    return m_controlPanel->IsRunning() ? m_activeServerLatencyText : Loc::GetString(QStringLiteral("Main_NotConnected"));
}

Visibility MainViewModel::MiniDotVisibility() const
{
    return visibleWhen(m_controlPanel->IsRunning());
}

bool MainViewModel::MiniIsRunning() const
{
    return m_controlPanel->IsRunning();
}

QString MainViewModel::MiniRoutingMode() const
{
    return m_controlPanel->RoutingModeText();
}

// ---------------------------------------------------------------- commands

AsyncRelayCommand* MainViewModel::SwitchToSelectedServerCommand()
{
    // Created on first access and owned by this object through its parent. Until then the member
    // is null, and that null is also what the handlers below pass to RequeryCommands.
    if (!m_switchToSelectedServerCommand)
        m_switchToSelectedServerCommand
            = new AsyncRelayCommand([this] { return SwitchToSelectedServer(); }, [this] { return CanSwitchToSelectedServer(); }, this);
    return m_switchToSelectedServerCommand;
}

RelayCommand* MainViewModel::GoBackCommand()
{
    // The empty predicate sets no condition on the command; GoBack itself does nothing when the
    // settings page is closed.
    if (!m_goBackCommand)
        m_goBackCommand = new RelayCommand(RelayCommand::Action([this] { GoBack(); }), RelayCommand::Predicate(), this);
    return m_goBackCommand;
}

// ---------------------------------------------------------------- start-up

QCoro::Task<void> MainViewModel::InitializeAsync(int launchMode)
{
    // This object may be destroyed during any wait below. The token is a local copy, so it can be
    // tested afterwards without touching a member.
    const auto alive = m_lifetime.alive();
    // A local share keeps the store alive through the waits, independently of this object.
    std::shared_ptr<SettingsService> store = m_services.Settings;

    {
        // The import is finished before the list is read, so whatever it stores is part of the
        // first load. The object is a local because it has to live until its task completes.
        InitialImportService import(*store);
        co_await import.ImportAsync();
    }
    if (!alive)
        co_return;
    co_await m_serverList->LoadServersAsync();
    if (!alive)
        co_return;
    // The load has changed the list, so the selection, active flags and running state are brought
    // in line with it before anything can connect.
    ResetSessionMarks();

    std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
    if (!alive)
        co_return;
    // The stored TUN flag is left out on purpose: TUN mode is only ever switched on
    // by the user or by an elevated relaunch.
    CopySettingsIntoControlPanel(*settings);
    m_controlPanel->InitializePersonalize(*settings);
    m_personalize->LoadDisplayOptions(*settings);
    m_personalize->LoadLanguage(*settings);
    m_personalize->LoadRegion(*settings);
    m_serverDetail->SetShowLatencyInDetails(settings->ShowLatencyInDetails);
    m_serverDetail->SetShowAiUnlockInDetails(settings->ShowAiUnlockInDetails);
    m_serverDetail->SetShowGroupInDetails(settings->ShowGroupInDetails);
    m_serverList->SetIsFilterPanelOpen(settings->OpenServerFilterPanelOnStartup);
    m_personalize->LoadStartup(*settings);

    // Start-up does not wait for this query. It shares the settings object with the code below, so
    // a change made by one is seen by the other and is contained in its save.
    AsyncTasks::detach(ReconcileStartupTaskAsync(settings, launchMode == StartedAtLogOn), QStringLiteral("Start-up task reconciliation"));

    // Older files named the auto-connect server by name.
    if (TextRules::IsNullOrEmpty(settings->LastAutoConnectServerId) && !TextRules::IsNullOrEmpty(settings->LastAutoConnectServerName)) {
        // The first match wins and case is ignored: a stored "tokyo" finds a server named "Tokyo",
        // whose id is then kept. The name is copied because the field is cleared below.
        const QString name = *settings->LastAutoConnectServerName;
        for (const ServerPtr& server : *m_serverList->Servers()) {
            if (server->Name() && TextRules::EqualsIgnoreCase(*server->Name(), name)) {
                settings->LastAutoConnectServerId = server->Id();
                break;
            }
        }
        // Cleared even when no server matched, so the search is not repeated at the next start
        // once the save has succeeded. Auto-connect then falls back to the first server.
        settings->LastAutoConnectServerName = std::nullopt;
        co_await store->SaveSettingsAsync(settings);
        if (!alive)
            co_return;
    }

    // Each kind of launch obeys its own switch. A launch at log-on with IsAutoConnect off does not
    // connect even if IsAutoConnectOnOpen is on, and a launch mode other than these two does not
    // connect here at all.
    if ((launchMode == StartedAtLogOn && settings->IsAutoConnect) || (launchMode == Ordinary && settings->IsAutoConnectOnOpen)) {
        co_await TryAutoConnectAsync(settings);
        if (!alive)
            co_return;
    }

    // The schedules have to be in place before the timer starts, because starting it runs a check
    // at once.
    co_await m_serverList->InitializeSubscriptionRefreshSchedulesAsync(DateTimeOffset::UtcNow());
    if (!alive)
        co_return;
    StartSubscriptionRefreshScheduler();

    AsyncTasks::detach(cleanupOldStaging(m_services.Updater), QStringLiteral("Clean-up of old update folders"));

    // Placed after auto-connect so that the check can use the proxy of a core that has just
    // started. If the start of that core has already queued a check that is still pending, this
    // call does nothing.
    QueueUpdateCheck(m_controlPanel->ActiveLocalProxyUrl());
}

QCoro::Task<void> MainViewModel::TryAutoConnectAsync(std::shared_ptr<AppSettings> settings)
{
    // The stored id is tried first, and an empty or unknown id leads to the first server of the
    // list. With an empty list there is nothing to connect.
    ServerPtr target;
    if (!TextRules::IsNullOrEmpty(settings->LastAutoConnectServerId))
        target = FindServerById(*settings->LastAutoConnectServerId);
    if (!target) {
        if (m_serverList->Servers()->isEmpty())
            co_return;
        target = m_serverList->Servers()->first();
    }
    // The selection has to come before the command: the panel asks the list for the selected
    // server, both to decide whether it can start and to know what to start.
    m_serverList->SetSelectedServer(target);
    AsyncRelayCommand* command = m_controlPanel->StartStopCommand();
    // If the command refuses, for example because the server cannot be run, the attempt ends
    // without a message from here.
    if (command->CanExecute())
        co_await command->ExecuteAsync();
}

QCoro::Task<void> MainViewModel::ReconcileStartupTaskAsync(std::shared_ptr<AppSettings> settings, bool launchedAtLogOn)
{
    const auto alive = m_lifetime.alive();
    try {
        // Kept from before the wait, so that a change the user makes during the query can be
        // noticed afterwards.
        const bool remembered = settings->IsStartupEnabled;
        std::shared_ptr<StartupService> startup = m_services.Startup;
        const bool exists = co_await startup->IsStartupEnabledAsync();
        if (!alive)
            co_return;
        // At log-on the task that started us may be hidden from the query.
        if (launchedAtLogOn && !exists)
            co_return;
        // If the setting changed during the query, the answer is out of date and the user's choice
        // stands. Otherwise only a difference counts: remembered true with no task found stores
        // false, while equal values need no write.
        if (settings->IsStartupEnabled != remembered || remembered == exists)
            co_return;
        settings->IsStartupEnabled = exists;
        m_personalize->ApplyExternalStartupState(exists);
        std::shared_ptr<SettingsService> store = m_services.Settings;
        co_await store->SaveSettingsAsync(settings);
    } catch (const std::exception& e) {
        // The task runs detached, so a failure is logged here and start-up goes on unaffected.
        qCWarning(lcViewModels) << "Cannot reconcile the start-up task:" << e.what();
    }
}

void MainViewModel::CopySettingsIntoControlPanel(const AppSettings& settings)
{
    ControlPanelViewModel* panel = m_controlPanel.get();
    panel->SetLocalPort(settings.LocalMixedPort);
    panel->SetAllowLanConnections(settings.AllowLanConnections);
    // A file without a routing mode gives "smart".
    panel->SetRoutingModeValue(settings.RoutingMode.value_or(QStringLiteral("smart")));
    panel->SetIsSystemProxyEnabled(settings.IsSystemProxyEnabled);
    // These two are plain fields that announce nothing when written. The names computed from them
    // are therefore raised by hand, after both have their new values.
    panel->IsTunProfileActive = settings.UseTunConfigProfile;
    panel->IsProxyProfileActive = settings.UseProxyConfigProfile;
    panel->RaisePropertyChanged(QStringLiteral("IsCustomConfigActive"));
    panel->RaisePropertyChanged(QStringLiteral("IsBuiltInConfigEnabled"));
    panel->RaisePropertyChanged(QStringLiteral("RoutingModeText"));
}

void MainViewModel::ResetSessionMarks()
{
    // Used at start-up and after an import, when the list may hold new server objects. The old
    // active server is dropped and flags are cleared in the whole list, but the list is still told
    // the panel's real running state, which may be true after an import.
    m_serverDetail->SetSelectedServer(m_serverList->SelectedServer());
    ClearActiveServerFlags();
    UpdateActiveServer(nullptr);
    m_serverList->SetIsProxyRunning(m_controlPanel->IsRunning());
}

// ---------------------------------------------------------------- settings page

void MainViewModel::OpenPersonalize()
{
    // The stored values are loaded before the page is shown, so it does not open with old ones.
    m_personalize->LoadFromStore();
    m_isPersonalizeOpen = true;
    RaisePersonalizeVisibilities();
}

void MainViewModel::ClosePersonalize()
{
    m_isPersonalizeOpen = false;
    RaisePersonalizeVisibilities();
}

void MainViewModel::GoBack()
{
    if (m_isPersonalizeOpen)
        ClosePersonalize();
}

void MainViewModel::RaisePersonalizeVisibilities()
{
    // The flag is written directly rather than through SetProperty, so the three properties
    // computed from it are announced here. A new property based on the flag has to be added to
    // this list.
    OnPropertyChanged(QStringLiteral("MainContentVisibility"));
    OnPropertyChanged(QStringLiteral("PersonalizeVisibility"));
    OnPropertyChanged(QStringLiteral("BackButtonVisibility"));
}

QCoro::Task<void> MainViewModel::OnPresetImported()
{
    const auto alive = m_lifetime.alive();
    try {
        // The selection is dropped before the list is emptied, so nothing goes on pointing at a
        // server that has left the list.
        if (m_serverList->SelectedServer())
            m_serverList->SetSelectedServer(nullptr);
        m_serverList->Servers()->clear();
        co_await m_serverList->LoadServersAsync();
        if (!alive)
            co_return;
        // A running session keeps running, but its server object is gone from the
        // list: nothing is marked until the next start.
        ResetSessionMarks();
        // During a session the displayed server changes from the active one to null without a
        // selection signal that would say so, hence the explicit announcement.
        RaiseSelectionTexts();
        std::shared_ptr<SettingsService> store = m_services.Settings;
        std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
        if (!alive)
            co_return;
        // The panel is refreshed from the imported file. As at start-up, the stored TUN flag is
        // not among the copied values.
        CopySettingsIntoControlPanel(*settings);
        m_serverList->SetIsFilterPanelOpen(settings->OpenServerFilterPanelOnStartup);
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Cannot reload after an import:" << e.what();
    }
}

// ---------------------------------------------------------------- session reactions

void MainViewModel::RaiseSelectionTexts()
{
    OnPropertyChanged(QStringLiteral("DisplayedServer"));
    OnPropertyChanged(QStringLiteral("ActiveServerName"));
    OnPropertyChanged(QStringLiteral("TrayTooltip"));
}

void MainViewModel::OnControlPanelIsReapplyingChanged()
{
    // Switching is refused while the panel reapplies, so the command's state has to be asked for
    // again at both ends of that phase.
    RequeryCommands({m_switchToSelectedServerCommand});
    OnPropertyChanged(QStringLiteral("TrayTooltip"));
    OnPropertyChanged(QStringLiteral("TrayShowsRunning"));
}

void MainViewModel::OnControlPanelIsRunningChanged()
{
    const bool running = m_controlPanel->IsRunning();
    // Comes before the announcements: listeners read DisplayedServer in response, and while
    // running it returns the active server set here.
    UpdateActiveServer(running ? m_controlPanel->ActiveServer : nullptr);
    // Only a start refreshes the jump list here, so a stop leaves its last content in place. A
    // session without a known server passes a null id.
    if (running)
        RefreshJumpList(m_activeServer ? NullableString(m_activeServer->Id()) : NullableString());
    m_serverList->SetIsProxyRunning(running);
    OnPropertyChanged(QStringLiteral("DisplayedServer"));
    OnPropertyChanged(QStringLiteral("ActiveServerName"));
    OnPropertyChanged(QStringLiteral("TrayTooltip"));
    OnPropertyChanged(QStringLiteral("TrayShowsRunning"));
    OnPropertyChanged(QStringLiteral("MiniIsRunning"));
    OnPropertyChanged(QStringLiteral("MiniStatusText"));
    OnPropertyChanged(QStringLiteral("MiniDotVisibility"));
    RequeryCommands({m_switchToSelectedServerCommand});
    m_serverDetail->OnProxyRunningChanged(running);
    if (running) {
        // A check that failed or found nothing at start-up is tried again, now
        // through the running core.
        if (!m_controlPanel->IsUpdateAvailable())
            QueueUpdateCheck(m_controlPanel->ActiveLocalProxyUrl());
        // A start of the core also triggers a check, so due subscriptions do not have to wait for
        // the next timer tick.
        AsyncTasks::detach(RunSubscriptionRefreshCheckAsync(), QStringLiteral("Due subscription check"));
    }
}

void MainViewModel::OnServerListSelectedServerChanged()
{
    // The detail page gets the new server first, so listeners of the texts announced next find
    // both pages in agreement.
    m_serverDetail->SetSelectedServer(m_serverList->SelectedServer());
    RaiseSelectionTexts();
    OnServerListCanRunSelectedServerChanged();
}

void MainViewModel::OnServerListPropertyChanged(const QString& propertyName)
{
    if (propertyName == QLatin1String("CanRunSelectedServer"))
        OnServerListCanRunSelectedServerChanged();
}

void MainViewModel::OnServerListCanRunSelectedServerChanged()
{
    // Whether the panel can start depends on the list, which it asks through a callable and cannot
    // watch. It has to be told here, and both commands that rely on the answer are asked again.
    m_controlPanel->RaisePropertyChanged(QStringLiteral("CanStartStop"));
    RequeryCommands({m_controlPanel->StartStopCommand(), m_switchToSelectedServerCommand});
}

void MainViewModel::OnServerDetailLatencyTextChanged()
{
    // The detail page shows the selected server, so its text counts only when that is also the
    // active one. With A active and B selected, a new result for B leaves the mini view alone.
    if (!m_controlPanel->IsRunning() || !m_activeServer || m_serverDetail->SelectedServer() != m_activeServer)
        return;
    m_activeServerLatencyText = m_serverDetail->LatencyText();
    OnPropertyChanged(QStringLiteral("MiniStatusText"));
}

void MainViewModel::UpdateActiveServer(const ServerPtr& server)
{
    // The old server loses its mark before it is let go; afterwards this object could no longer
    // reach it.
    if (server != m_activeServer) {
        if (m_activeServer && m_activeServer->IsActive())
            m_activeServer->SetIsActive(false);
        m_activeServer = server;
    }
    m_activeServerLatencyText = server ? m_serverDetail->LatencyText() : QString();
    m_serverDetail->SetActiveServer(server);
    // Outside the comparison above on purpose: the same server passed again gets its mark back if
    // it was cleared in between.
    if (server && !server->IsActive())
        server->SetIsActive(true);
}

void MainViewModel::ClearActiveServerFlags()
{
    // Goes through the whole list rather than just the remembered server, so a mark on an object
    // this class does not know as active is removed too.
    for (const ServerPtr& server : *m_serverList->Servers()) {
        if (server->IsActive())
            server->SetIsActive(false);
    }
}

bool MainViewModel::CanSwitchToSelectedServer() const
{
    // The comparison is by object, not by id. After an import the active server is null, so any
    // runnable selected server passes, including the new object for the server that is still
    // running.
    const ServerPtr& selected = m_serverList->SelectedServer();
    return m_controlPanel->IsRunning() && !m_controlPanel->IsReapplying() && selected && m_serverList->CanRunServer(selected)
        && selected != m_activeServer;
}

QCoro::Task<void> MainViewModel::SwitchToSelectedServer()
{
    // Tested again at execution, because the state may have changed since the command was last
    // asked.
    if (!CanSwitchToSelectedServer())
        co_return;
    co_await m_controlPanel->SwitchToSelectedServerAsync();
}

void MainViewModel::RefreshJumpList(NullableString currentId)
{
    if (!m_services.JumpList)
        return;
    // The refresh gets its own list of the servers and a share of the service, so it can finish
    // after the list has changed.
    AsyncTasks::detach(refreshJumpList(m_services.JumpList, m_serverList->Servers()->items(), std::move(currentId)),
                       QStringLiteral("Jump-list refresh"));
}

// ---------------------------------------------------------------- subscription timer

void MainViewModel::StartSubscriptionRefreshScheduler()
{
    // A second call changes nothing: it neither adds a timer nor runs another check.
    if (m_subscriptionRefreshTimer.load())
        return;
    auto* timer = new QTimer(this);
    timer->setInterval(SubscriptionRefreshIntervalMs);
    timer->setSingleShot(false);
    connect(timer, &QTimer::timeout, this,
            [this] { AsyncTasks::detach(OnSubscriptionRefreshTimerTick(), QStringLiteral("Subscription timer")); });
    m_subscriptionRefreshTimer.store(timer);
    timer->start();
    // The timer first fires after a full interval, so subscriptions already due are checked now.
    AsyncTasks::detach(RunSubscriptionRefreshCheckAsync(), QStringLiteral("Due subscription check"));
}

void MainViewModel::StopSubscriptionRefreshScheduler()
{
    // The exchange takes the pointer in one step, so of two callers on different threads only one
    // gets the timer and the other returns.
    QTimer* timer = m_subscriptionRefreshTimer.exchange(nullptr);
    if (!timer)
        return;
    // A QTimer may be stopped only from the thread it lives in. On that thread it is stopped at
    // once, and deleteLater leaves the deletion to the event loop.
    if (QThread::currentThread() == timer->thread()) {
        timer->stop();
        timer->disconnect(this);
        timer->deleteLater();
        return;
    }
    // The timer belongs to the UI thread: it is stopped there.
    QMetaObject::invokeMethod(
        timer,
        [timer] {
            // The call captures only the timer, which is also its context: this object may be gone
            // by then, and if the timer is destroyed first, Qt drops the call.
            timer->stop();
            timer->disconnect();
            timer->deleteLater();
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> MainViewModel::OnSubscriptionRefreshTimerTick()
{
    co_await RunSubscriptionRefreshCheckAsync();
}

QCoro::Task<void> MainViewModel::RunSubscriptionRefreshCheckAsync()
{
    // Failures end here, so the timer keeps running and the next tick tries again.
    try {
        co_await m_serverList->RefreshDueSubscriptionsAsync(DateTimeOffset::UtcNow());
    } catch (const std::exception& e) {
        qCInfo(lcViewModels) << "Due subscription refresh failed:" << e.what();
    }
}

// ---------------------------------------------------------------- update check

void MainViewModel::QueueUpdateCheck(NullableString proxyUrl)
{
    // The flag lets one check through at a time. It is released when a check finds nothing and
    // stays set once an update is found, so later starts of the core do not check again.
    if (m_updateCheckQueued.exchange(true))
        return;
    AsyncTasks::detach(RunUpdateCheckAsync(std::move(proxyUrl)), QStringLiteral("Update check"));
}

QCoro::Task<void> MainViewModel::RunUpdateCheckAsync(NullableString proxyUrl)
{
    // The token is taken before the first wait; the flag and the panel below may be used only
    // while it holds.
    const auto alive = m_lifetime.alive();
    // The update service outlives the check even when the window goes first.
    std::shared_ptr<IAppUpdater> updater = m_services.Updater;
    std::optional<UpdateInfo> update;
    QStringList changelog;
    try {
        // Both requests use the proxy address given when the check was queued, even if the session
        // changes meanwhile.
        update = co_await updater->CheckAsync(proxyUrl);
        if (update)
            changelog
                = co_await updater->FetchChangelogAsync(*update, Loc::GetString(QStringLiteral("Update_ChangelogLanguage")), proxyUrl);
    } catch (const std::exception& e) {
        qCInfo(lcViewModels) << "Update check failed:" << e.what();
        // A failed changelog request ends here too, so an update already found is dropped as well
        // and a later check starts from the beginning.
        update.reset();
    }
    if (!alive)
        co_return;
    if (!update) {
        // Released so that the next start of a core can try again through its proxy.
        m_updateCheckQueued.store(false);
        co_return;
    }
    // The details are stored before the flag is raised, because listeners to the flag may read
    // them at once.
    m_controlPanel->AvailableUpdate = *update;
    m_controlPanel->Changelog = changelog;
    m_controlPanel->SetIsUpdateAvailable(true);
}

// ---------------------------------------------------------------- jump list

MainViewModel::ServerPtr MainViewModel::FindServerById(const QString& id) const
{
    // The ids are compared exactly, case included, and the first match is returned. Callers have
    // to expect null, since a stored or requested id may belong to a server that has been deleted.
    for (const ServerPtr& server : *m_serverList->Servers()) {
        if (server->Id() == id)
            return server;
    }
    return nullptr;
}

QCoro::Task<void> MainViewModel::ConnectFromJumpListAsync(JumpListRequest request, bool CheckSettingsFirst)
{
    const auto alive = m_lifetime.alive();
    // Done before any check, so the settings page is closed even when the request is then refused.
    ClosePersonalize();
    // A request without an id becomes an empty text and gets the same message as an unknown
    // server.
    const QString id = request.ServerId.value_or(QString());
    std::shared_ptr<IDialogService> dialogs = m_services.Dialogs;
    if (id.isEmpty() || !FindServerById(id)) {
        qCInfo(lcViewModels) << "Jump-list request for a server that is not in the list";
        co_await dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("JumpList_Title")),
                                         Loc::GetString(QStringLiteral("JumpList_Unavailable")), nullptr);
        co_return;
    }
    // The settings are read afresh just when the caller asks for it; otherwise the request goes
    // straight to the panel.
    if (CheckSettingsFirst) {
        std::shared_ptr<SettingsService> store = m_services.Settings;
        std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
        if (!alive)
            co_return;
        // The flag marks settings handed out although the file could not be read. The request ends
        // with a message instead of connecting on them.
        if (settings->IsFailedLoadFallback) {
            qCInfo(lcViewModels) << "Jump-list connect refused: settings.json could not be read";
            co_await dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("Settings_InvalidTitle")),
                                             Loc::GetString(QStringLiteral("Settings_InvalidMsg")), nullptr);
            co_return;
        }
    }
    // The server is looked up again by id when the panel calls this, because the list may have
    // been reloaded since the first check. False means that the window or the server is gone, and
    // nothing is revealed then.
    auto selectTarget = [this, alive, id]() {
        if (!alive)
            return false;
        const ServerPtr target = FindServerById(id);
        if (!target)
            return false;
        m_serverList->RevealServer(target);
        return true;
    };
    // The panel receives the lookup as a callable and so decides itself when the target is
    // revealed.
    co_await m_controlPanel->ConnectFromJumpListAsync(id, selectTarget, CheckSettingsFirst);
}
