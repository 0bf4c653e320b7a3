/*
 * Wires the view models of the main window to each other, to the services and to the shell. The
 * constructor first makes the objects that several pages share, then the pages, then the
 * coordinator that takes the pages over, then the tray panel's view model, which refers to the
 * coordinator. Calls from the window come in through the lambdas of Hooks. Requests from the
 * control panel open secondary windows, and changes in the coordinator are copied into the shell's
 * status. The destructor takes this apart in an order of its own, because several parts hold plain
 * pointers to others.
 */
#include "app/MainComposition.h"

#include "app/App.h"
#include "app/AppLog.h"
#include "app/AppServices.h"
#include "app/ConfigProfileWindowController.h"
#include "app/CustomRulesWindowController.h"
#include "app/DialogService.h"
#include "app/EditorViewModels.h"
#include "app/ExitCleanup.h"
#include "app/HotkeyDispatch.h"
#include "app/LogWindowController.h"
#include "app/PersonalizePageController.h"
#include "app/ShellAdapter.h"
#include "app/ShellStatus.h"
#include "app/ThemeHelperAdapter.h"
#include "app/TrayPanelController.h"
#include "app/WindowPlacement.h"
#include "models/AsyncRelayCommand.h"
#include "models/CustomRoutingRule.h"
#include "storage/SettingsService.h"
#include "system/XrayService.h"
#include "viewmodels/AiUnlockChecker.h"
#include "viewmodels/AppUpdater.h"
#include "viewmodels/ConfigProfileViewModel.h"
#include "viewmodels/ControlPanelViewModel.h"
#include "viewmodels/CustomRulesViewModel.h"
#include "viewmodels/DesktopSystemProxy.h"
#include "viewmodels/LatencyProber.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PersonalizeViewModel.h"
#include "viewmodels/PkexecElevation.h"
#include "viewmodels/RealLatencyServiceProber.h"
#include "viewmodels/SaveFailureNotice.h"
#include "viewmodels/ServerDetailViewModel.h"
#include "viewmodels/ServerListViewModel.h"
#include "viewmodels/TrayPanelViewModel.h"
#include "viewmodels/TunServiceControl.h"
#include "viewmodels/XraySessionCore.h"

#include <QCoreApplication>

namespace {
// The main window as the application object holds it; null before it exists
// and in tests that run the composition without one.
MainWindowController* mainWindow()
{
    // Looked up afresh on each call and never stored. A main window of another type fails the cast
    // and counts as no window, so callers have one null case to handle.
    App* app = App::Current();
    return app ? dynamic_cast<MainWindowController*>(app->MainWindow()) : nullptr;
}

QQuickWindow* mainQuickWindow()
{
    MainWindowController* window = mainWindow();
    return window ? window->Window() : nullptr;
}
} // namespace

MainComposition::MainComposition(AppServices& services, const ShellMain::Context& context)
    : Restart([] { App::Restart(); })
    , m_context(context)
    , m_services(services)
{
    // The shared_ptr built from this pointer has an empty owner: its use count is 0 and no copy of
    // it deletes the service. It does not keep the service alive either, so whatever receives a
    // copy must be gone before the shell's stack unwinds.
    DialogService* dialogs = context.Dialogs;
    // The dialog service lives on the shell's stack for the whole run.
    auto dialogService = std::shared_ptr<IDialogService>(std::shared_ptr<void>(), dialogs);
    // One updater serves both the control panel and the coordinator, and one theme adapter serves
    // both the control panel and the personalisation page, so each pair works on the same object.
    auto updater = std::make_shared<AppUpdater>(services.updateService());
    auto theme = std::make_shared<ThemeHelperAdapter>();
    auto latencyProber = std::make_shared<LatencyProber>(services.latencyProbeService());
    auto realLatencyProber = std::make_shared<RealLatencyServiceProber>(services.realLatencyProbeService());
    // The pages hold the probers by plain pointer or reference: this object keeps
    // them until the pages are gone.
    m_pageServices = {latencyProber, realLatencyProber};

    auto elevation = std::make_shared<PkexecElevation>(services.privilege(), services.detachedLauncher(), services.processWatch(),
                                                       QCoreApplication::applicationFilePath());
    // Another exit road has begun: the answer to the password prompt no longer matters.
    elevation->StopWaiting = [] { return ExitCleanup::IsExiting(); };

    // Every save of the store reports to one notice, so that a change that was
    // not stored reaches the user however its page saved it.
    m_saveFailures = std::make_unique<SaveFailureNotice>(dialogService);
    // The observer holds a plain pointer to the notice while the settings service may outlive this
    // object. The destructor therefore clears the observer before the notice is freed.
    services.settings()->SetWriteObserver(
        [notice = m_saveFailures.get()](const QString& path, const std::optional<QString>& failure) { notice->Report(path, failure); });

    // The same core goes to the control panel and to the editors, so both work on one session
    // object.
    auto core = std::make_shared<XraySessionCore>(services.xrayShared());
    // The editors the pages open are made over the same services as the pages.
    auto editors
        = std::make_shared<EditorViewModels>(EditorViewModels::Services{dialogService, services.settings(), core, services.profileStore()});

    // The pages are collected here and moved into the coordinator below. After that move they are
    // reached through m_main, as the ControlPanel() call further down does.
    MainViewModel::Pages pages;
    pages.ServerList = std::make_unique<ServerListViewModel>(*dialogService, *services.settings(), latencyProber.get(),
                                                             realLatencyProber.get(), editors);
    pages.ServerDetail
        = std::make_unique<ServerDetailViewModel>(latencyProber, std::make_shared<AiUnlockChecker>(services.aiUnlockCheckService()));
    pages.ControlPanel = std::make_unique<ControlPanelViewModel>(
        ControlPanelViewModel::Services{dialogService, services.settings(), core, std::make_shared<TunServiceControl>(services.tunShared()),
                                        updater, services.profileStore(), std::make_shared<DesktopSystemProxy>(), std::move(elevation),
                                        std::make_shared<ShellAdapter>(), theme, editors});
    pages.Personalize = std::make_unique<PersonalizeViewModel>(dialogService, services.settings(), services.startupShared(), theme);

    m_main = std::make_unique<MainViewModel>(MainViewModel::Services{dialogService, services.settings(), services.startupShared(), updater,
                                                                     services.jumpListShared(), realLatencyProber},
                                             std::move(pages));

    // The main window is built later, from the hooks of this object, so the two callbacks look it
    // up when they run. With no window yet they do nothing.
    m_trayPanel = std::make_unique<TrayPanelViewModel>(
        *m_main,
        [] {
            if (MainWindowController* window = mainWindow()) {
                if (window->TrayPanel())
                    window->TrayPanel()->HidePanel();
                // Called after the panel is hidden. It also leaves the compact mode, so the user
                // gets the full window.
                window->OpenMainWindow();
            }
        },
        [] {
            if (MainWindowController* window = mainWindow())
                window->ExitApplication();
        });

    // The page belongs to m_main. The plain pointer, here and in the lambdas that capture it, is
    // good only until m_main is reset.
    ControlPanelViewModel* panel = m_main->ControlPanel();
    connect(panel, &ControlPanelViewModel::ShowLogsRequested, this, &MainComposition::OpenLogWindow);
    connect(panel, &ControlPanelViewModel::ShowCustomRulesRequested, this, &MainComposition::OpenCustomRules);
    // The request carries a plain view model pointer, and OpenConfigProfiles takes charge of it on
    // every path: it either gets a window as its parent or is deleted.
    connect(panel, &ControlPanelViewModel::ShowConfigProfilesRequested, this,
            [this](ControlPanelViewModel::ConfigProfileRequest request) { OpenConfigProfiles(request.ViewModel, request.TunSlot); });

    for (auto signal :
         {&MainViewModel::trayTooltipChanged, &MainViewModel::trayShowsRunningChanged, &MainViewModel::miniStatusTextChanged,
          &MainViewModel::miniIsRunningChanged, &MainViewModel::activeServerNameChanged, &MainViewModel::miniRoutingModeChanged})
        connect(m_main.get(), signal, this, &MainComposition::FeedStatus);
    // The connections above report only later changes, so the values that hold at the start are
    // copied once by hand.
    FeedStatus();
    if (m_context.Status)
        m_context.Status->setViewModels(m_main.get(), m_trayPanel.get());
}

MainComposition::~MainComposition()
{
    // Comes first: a save made during the teardown would otherwise report to a notice about to be
    // freed.
    m_services.settings()->SetWriteObserver({});
    // The windows are children of this object. Left to the QObject destructor they would be
    // deleted after the members, and the log window's callback would by then hold a pointer to a
    // deleted control panel.
    CloseSecondaryWindows();
    // The status lets go of both view models before they are deleted, so the views bound to it are
    // not left with dangling pointers.
    if (m_context.Status)
        m_context.Status->setViewModels(nullptr, nullptr);
    // The flyout follows the coordinator: it goes first.
    m_trayPanel.reset();
    m_main.reset();
}

// The plain pointers are captured beside the shared one: they point into the composition, which
// lives as long as any copy of a hook does. A caller that runs a hook as a coroutine must keep a
// copy of it until the task is done.
MainWindowController::ViewModelHooks MainComposition::Hooks(std::shared_ptr<MainComposition> composition)
{
    MainWindowController::ViewModelHooks hooks;
    MainViewModel* main = composition->m_main.get();
    ControlPanelViewModel* panel = main->ControlPanel();
    hooks.Initialize = [composition, main](LaunchMode mode) -> QCoro::Task<void> {
        // The shell's launch modes carry the coordinator's numbers.
        return main->InitializeAsync(int(mode));
    };
    hooks.StopSubscriptionRefreshScheduler = [composition, main] { main->StopSubscriptionRefreshScheduler(); };
    hooks.StopCoreForShutdown = [composition] { composition->m_services.xray().StopForShutdown(); };
    hooks.CleanupTunOnExit = [composition, panel](bool tun) { panel->CleanupTunOnExit(tun); };
    // Runs the page's own command, so a hotkey, the tray panel and the compact window's button all
    // start or stop the connection the same way.
    hooks.ToggleConnection = [composition, panel] { panel->StartStopCommand()->Execute(); };
    hooks.RoutingMode = [composition, panel] { return panel->RoutingMode(); };
    hooks.SetRoutingMode = [composition, panel](const QString& mode) { HotkeyDispatch::SetRoutingModeIfEnabled(*panel, mode); };
    hooks.ConnectFromJumpList = [composition, main](JumpListRequest request, bool checkSettingsFirst) -> QCoro::Task<void> {
        return main->ConnectFromJumpListAsync(std::move(request), checkSettingsFirst);
    };
    hooks.ApplyTunLaunch = [composition, panel] {
        // A TUN relaunch: the switch starts on without asking again.
        panel->SuppressTunToggle = true;
        // The flag is raised for this one call and lowered straight after, so later switches by
        // the user take the usual path.
        panel->SetIsTunMode(true);
        panel->SuppressTunToggle = false;
    };
    hooks.CloseSecondaryWindows = [composition] { composition->CloseSecondaryWindows(); };
    // Runs at the end of the window controller's constructor, when the application cannot yet hand
    // that controller out. The window is therefore passed as an argument and not looked up.
    hooks.WindowCreated = [composition](QQuickWindow* window) { composition->AttachSettingsPage(window); };
    return hooks;
}

void MainComposition::AttachSettingsPage(QQuickWindow* window)
{
    PersonalizePageController::Services services;
    services.ViewModel = m_main->Personalize();
    services.Settings = m_services.settings();
    services.Dialogs = m_context.Dialogs;
    services.FilePicker = [dialogs = m_context.Dialogs](QObject* root) { return &dialogs->FilePickerOver(root); };
    // Reads the Restart member when it is called, not now, so a function put there after the page
    // was attached is the one that runs. An empty one is skipped.
    services.Restart = [this] {
        if (Restart)
            Restart();
    };
    // Owned by the window: it goes with it.
    PersonalizePageController::Attach(window, m_context.Status, std::move(services));
}

// Copies all six values whichever of them changed, so one slot can serve the six signals. Without
// a status it does nothing.
void MainComposition::FeedStatus()
{
    ShellStatus* status = m_context.Status;
    if (!status)
        return;
    status->setTrayTooltip(m_main->TrayTooltip());
    status->setTrayShowsRunning(m_main->TrayShowsRunning());
    status->setMiniIsRunning(m_main->MiniIsRunning());
    status->setMiniStatusText(m_main->MiniStatusText());
    status->setActiveServerName(m_main->ActiveServerName());
    status->setMiniRoutingMode(m_main->MiniRoutingMode());
}

void MainComposition::OpenLogWindow()
{
    // The pointer is a QPointer and turns null by itself once the window is deleted. While it is
    // set, a further request brings the same window forward.
    if (m_logWindow) {
        m_logWindow->Window()->show();
        m_logWindow->Window()->raise();
        m_logWindow->Window()->requestActivate();
        return;
    }
    ControlPanelViewModel* panel = m_main->ControlPanel();
    DialogService* dialogs = m_context.Dialogs;
    // A constructor that throws leaves m_logWindow null, so the next request tries again.
    try {
        m_logWindow = new LogWindowController(
            *m_context.Engine, &m_services.xray(), m_services.settings().get(), [panel] { return panel->ReapplyRoutingAsync(); },
            [dialogs](QString title, QString message) { return dialogs->ShowErrorAsync(std::move(title), std::move(message), nullptr); },
            this);
    } catch (const std::exception& error) {
        qCWarning(lcApp) << "The log window could not be opened:" << error.what();
        return;
    }
    LogWindowController* window = m_logWindow;
    // The deletion waits for the event loop because the signal comes from the very object being
    // deleted.
    connect(window, &LogWindowController::closed, window, &QObject::deleteLater);
    // Placed before it is shown, so the window does not appear in one spot and jump to another.
    WindowPlacement::PlaceOnScreen(window->Window(), mainQuickWindow());
    window->Window()->show();
    window->Window()->requestActivate();
}

// Takes ownership of the view model. It goes to the new window, or is deleted when an editor is
// already open or the window cannot be made.
void MainComposition::OpenCustomRules(CustomRulesViewModel* viewModel)
{
    if (!viewModel)
        return;
    if (m_rulesWindow) {
        // One editor at a time: the one open keeps its edits.
        viewModel->deleteLater();
        m_rulesWindow->Window()->raise();
        m_rulesWindow->Window()->requestActivate();
        return;
    }
    DialogService* dialogs = m_context.Dialogs;
    // The dialog gets a copy of the rule, so editing there does not touch the caller's rule. A
    // null rule becomes an empty optional.
    auto showAddRule = [dialogs](QQuickWindow* over, CustomRulesWindowController::RulePtr rule) {
        std::optional<CustomRoutingRule> copy;
        if (rule)
            copy = *rule;
        return dialogs->ShowAddRuleDialogAsync(std::move(copy), over);
    };
    try {
        m_rulesWindow = new CustomRulesWindowController(*m_context.Engine, mainQuickWindow(), viewModel, showAddRule, this);
    } catch (const std::exception& error) {
        qCWarning(lcApp) << "The custom rules window could not be opened:" << error.what();
        viewModel->deleteLater();
        return;
    }
    // Done only once the window exists. On the failure path above the view model still has no
    // parent, which is why it is deleted there by hand.
    viewModel->setParent(m_rulesWindow);
    connect(m_rulesWindow, &CustomRulesWindowController::closed, m_rulesWindow, &QObject::deleteLater);
}

void MainComposition::OpenConfigProfiles(ConfigProfileViewModel* viewModel, bool tunSlot)
{
    if (!viewModel)
        return;
    // The slot of the new request is dropped with its view model: the open editor stays on the
    // slot it was opened for.
    if (m_profileWindow) {
        viewModel->deleteLater();
        m_profileWindow->Window()->raise();
        m_profileWindow->Window()->requestActivate();
        return;
    }
    try {
        m_profileWindow = new ConfigProfileWindowController(*m_context.Engine, mainQuickWindow(), viewModel, tunSlot, this);
    } catch (const std::exception& error) {
        qCWarning(lcApp) << "The profile editor could not be opened:" << error.what();
        viewModel->deleteLater();
        return;
    }
    viewModel->setParent(m_profileWindow);
    connect(m_profileWindow, &ConfigProfileWindowController::closed, m_profileWindow, &QObject::deleteLater);
}

// Runs when the main window hides to the tray and again in the destructor. Deleting through the
// pointers is harmless when a window was never opened, and each pointer is null afterwards, so a
// second call finds nothing to do.
void MainComposition::CloseSecondaryWindows()
{
    delete m_logWindow.data();
    delete m_rulesWindow.data();
    // The editor is closed without its question first, so no prompt can hold up the hiding or the
    // exit. If that already queued a deferred deletion, deleting the object here cancels it.
    if (m_profileWindow)
        m_profileWindow->CloseWithoutAsking();
    delete m_profileWindow.data();
}
