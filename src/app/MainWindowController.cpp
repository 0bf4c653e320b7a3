/*
 * Runs the main window from its creation out of QML to the end of the program. Activation leads to
 * the start-up work, normally after a first frame, and the outcome is stored and signalled to
 * those waiting in WaitUntilReadyAsync. Afterwards clicks on the tray, hotkeys, buttons of the
 * window and close events move it between full, compact and hidden. Work that belongs to the view
 * models goes out through hooks, which may be empty. The flags for hidden, exiting and session end
 * are shared by these paths and decide whether a close hides the window or ends the program, and
 * whether memory may be trimmed.
 */
#include "app/MainWindowController.h"

#include "app/AppLog.h"
#include "app/EndSession.h"
#include "app/ExitCleanup.h"
#include "app/HotkeyDispatch.h"
#include "app/MemoryTrimScheduler.h"
#include "app/QmlModule.h"
#include "app/SessionEndWatcher.h"
#include "app/ShellStatus.h"
#include "app/TrayIconArt.h"
#include "app/TrayPanelController.h"
#include "platform/IGlobalHotkeys.h"
#include "storage/GlobalHotkeyStore.h"
#include "system/HotkeyInterop.h"
#include "system/Loc.h"

#include <QApplication>
#include <QCoroSignal>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

MainWindowController::MainWindowController(QQmlEngine& engine, LaunchMode mode, ShellStatus* status, ViewModelHooks hooks, Options options)
    : m_engine(engine)
    , m_mode(mode)
    , m_status(status)
    , m_hooks(std::move(hooks))
    , m_options(options)
{
    // A log-on start is not placed on screen by anyone at first, so the first RestoreFromTray
    // centres the window, once.
    m_centerPending = mode == LaunchMode::StartupMinimized;
    QQmlComponent component(&engine, QmlModule::FileUrl(QStringLiteral("MainWindow.qml")));
    // Qt 6.4 crashes creating with initial properties from a component that
    // failed to load, so a broken view is told apart first.
    QObject* object
        = component.isReady() ? component.createWithInitialProperties({{QStringLiteral("status"), QVariant::fromValue(status)}}) : nullptr;
    // The QML root may be something other than a window. Then the cast gives null and the object
    // is deleted here, since the destructor does not run for a constructor that throws.
    m_window = qobject_cast<QQuickWindow*>(object);
    if (!m_window) {
        delete object;
        qCCritical(lcApp) << "Cannot create the main window:" << component.errorString();
        throw std::runtime_error("main window: " + component.errorString().toStdString());
    }
    qCInfo(lcApp) << "Main window created from" << component.url().toString();
    // The filter is how a close request is caught and turned into hiding.
    m_window->installEventFilter(this);
    // Told from whichever thread renders; queued, it arrives on ours.
    m_frameWatch = connect(m_window, &QQuickWindow::frameSwapped, this, &MainWindowController::OnFirstFrame, Qt::QueuedConnection);
    // Focus can reach the window without a call to Activate(), and that starts the work too. The
    // flag keeps later focus changes from starting it again.
    QObject::connect(m_window, &QQuickWindow::activeChanged, this, [this] {
        if (m_window->isActive() && !m_firstActivated)
            OnFirstActivatedAsync();
    });
    // The window's own buttons, after the click that raised them has been handled.
    if (m_status) {
        connect(
            m_status, &ShellStatus::dockRequested, this, [this] { SetMiniMode(!m_miniMode); }, Qt::QueuedConnection);
        connect(
            m_status, &ShellStatus::expandRequested, this, [this] { LeaveCompactMode(); }, Qt::QueuedConnection);
        connect(
            m_status, &ShellStatus::miniCloseRequested, this,
            [this] {
                // Hiding fails only when there is no tray icon. A hidden window could then not be
                // brought back, so the button ends the program.
                if (!HideToTray())
                    ExitApplication();
            },
            Qt::QueuedConnection);
        connect(
            m_status, &ShellStatus::miniToggleRequested, this,
            [this] {
                if (m_hooks.ToggleConnection)
                    m_hooks.ToggleConnection();
            },
            Qt::QueuedConnection);
    }

    // The first function tells whether trimming is allowed at that moment: the window is in the
    // tray, no exit has begun, and the panel is missing or both closed and invisible. With the
    // window hidden but the panel open, for example, the answer is no.
    m_trim = std::make_unique<MemoryTrimScheduler>(
        [this] { return m_hiddenToTray && !m_exiting && !m_sessionEnding && (!m_panel || (!m_panel->IsOpen() && !m_panel->IsVisible())); },
        &MemoryTrimScheduler::ReleaseUiResources, this);

    // The change may be raised on another thread. invokeMethod brings the registration over to the
    // thread of this object.
    m_hotkeySubscription
        = GlobalHotkeyStore::HotkeysChanged.Subscribe([this] { QMetaObject::invokeMethod(this, [this] { RegisterGlobalHotkeys(); }); });
    // The backend reports presses together with the window they were registered for, so those of
    // another window are passed over.
    connect(HotkeyInterop::Backend().get(), &IGlobalHotkeys::HotkeyPressed, this, [this](quintptr window, int id) {
        if (m_window && window == quintptr(m_window->winId()))
            HandleHotkey(id);
    });

    if (m_options.InstallSessionEndWatcher) {
        m_sessionEnd = new SessionEndWatcher(this);
        connect(m_sessionEnd, &SessionEndWatcher::sessionEnding, this, &MainWindowController::OnSessionEnding);
    }
    // Reads the icon state and tooltip from the status itself, so the connections that follow need
    // to carry only later changes.
    ConfigureTray();
    ApplyWindowMode(false);
    if (m_status)
        connect(m_status, &ShellStatus::trayTooltipChanged, this, &MainWindowController::UpdateTray);
    if (m_status)
        connect(m_status, &ShellStatus::trayShowsRunningChanged, this, &MainWindowController::UpdateTray);
    // Last in the constructor, so the hook receives a window whose tray and mode are already set
    // up.
    if (m_hooks.WindowCreated)
        m_hooks.WindowCreated(m_window);
}

// The hotkeys are released while the window still has its native handle, and the event filter is
// taken off so that events sent during the deletion do not reach a half-destroyed object. The tray
// icon does not own its menu, which goes later with the members. After ExitApplication the icon
// pointer is null and the delete does nothing.
MainWindowController::~MainWindowController()
{
    GlobalHotkeyStore::HotkeysChanged.Unsubscribe(m_hotkeySubscription);
    m_trim->Invalidate();
    if (m_window) {
        HotkeyDispatch::UnregisterGlobalHotkeys(quintptr(m_window->winId()));
        m_window->removeEventFilter(this);
        delete m_window;
    }
    delete m_tray;
}

QCoro::Task<void> MainWindowController::WaitUntilReadyAsync()
{
    // The token is tested before any member, here and after each resumption, because the
    // controller may be destroyed while the caller is suspended.
    const auto alive = m_lifetime.alive();
    // A caller that comes after the start-up returns at once, or gets the stored error. The loop
    // looks at the flags again after every signal.
    while (alive && !m_ready && !m_readyError)
        co_await qCoro(this, &MainWindowController::readyChanged);
    if (alive && m_readyError)
        std::rethrow_exception(m_readyError);
}

void MainWindowController::Activate()
{
    // Without a tray icon a minimised start falls through and shows the window, since there would
    // be no other way to reach it.
    if (m_mode == LaunchMode::StartupMinimized && m_tray) {
        // A log-on start stays in the tray; the initialisation runs unseen.
        OnFirstActivatedAsync();
        return;
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    // The calls above may already have led here through activeChanged. When the platform gives no
    // focus, this line starts the work.
    if (!m_firstActivated)
        OnFirstActivatedAsync();
}

QCoro::Task<void> MainWindowController::OnFirstActivatedAsync()
{
    if (m_firstActivated)
        co_return;
    // Set before anything can suspend, so a second call in the meantime ends at the check above.
    m_firstActivated = true;
    // The window was never shown. Marking it hidden lets GetDialogRoot bring it up if the
    // initialisation needs a dialog.
    if (m_mode == LaunchMode::StartupMinimized && m_tray)
        m_hiddenToTray = true;
    // A shown window puts up its first frame before the start-up work begins:
    // the stored servers then fill the list a frame later instead of holding
    // the whole window back. A window that never gets to draw does not hold
    // the work back for long.
    if (m_window->isVisible() && !m_framePresented) {
        // Frame and timer race for OnFirstFrame. Whichever comes first clears this flag, so the
        // work starts once.
        m_startUpWaitsForFrame = true;
        QTimer::singleShot(FirstFrameWait, this, &MainWindowController::OnFirstFrame);
        co_return;
    }
    co_await RunStartUpWorkAsync();
}

// Called by the first swapped frame and by the timer. Either one sets m_framePresented, which
// therefore means that nothing waits for a frame any more, not that one was surely drawn.
void MainWindowController::OnFirstFrame()
{
    if (!m_framePresented) {
        // frameSwapped comes with every frame, and only the first matters here.
        disconnect(m_frameWatch);
        m_framePresented = true;
    }
    if (m_startUpWaitsForFrame) {
        // The list the user waits for first; the rest follows the work.
        m_startUpWaitsForFrame = false;
        RunStartUpWorkAsync();
        return;
    }
    // Reached when no start-up is waiting: the first frame of a window that started in the tray,
    // or the timer firing after the frame had already come.
    MakeDeferredParts();
}

// Called after the start-up work and from OnFirstFrame, since either can come last. After a start
// in the tray the first call finds no frame and does nothing, and the frame drawn when the window
// is opened makes the parts.
void MainWindowController::MakeDeferredParts()
{
    // The parts of the window that have nothing to show before the start-up
    // work (the detail pane shows the server the stored list selects).
    if (m_status && m_framePresented)
        m_status->setFirstFrameShown();
}

QCoro::Task<void> MainWindowController::RunStartUpWorkAsync()
{
    // The window may be destroyed while the hook is suspended. Past that point no member is
    // touched unless the token still holds.
    const auto alive = m_lifetime.alive();
    try {
        // The hook is copied: a coroutine lambda's captures live in its closure.
        if (auto initialize = m_hooks.Initialize)
            co_await initialize(m_mode);
    } catch (...) {
        if (alive) {
            // Stored before the signal, so a waiter that wakes finds the error and rethrows it.
            // The exception also leaves through this task, for a caller that awaits it.
            m_readyError = std::current_exception();
            emit readyChanged();
            MakeDeferredParts();
        }
        throw;
    }
    if (!alive)
        co_return;
    // Set before the signal: a waiter checks the flag when it wakes and would otherwise go back to
    // sleep.
    m_ready = true;
    emit readyChanged();
    MakeDeferredParts();
    // Reading the stored servers peaks well above what they keep; the
    // program would otherwise carry that peak until its first trim in the tray.
    // From the event loop, once the frame that shows the list is out: the trim
    // walks the whole heap. A window not on screen draws no frame to wait for.
    // Not on the pool: a thread started there needs descriptors of its own, and
    // a peer may hold every one the program has left.
    if (m_window && m_window->isExposed())
        connect(m_window, &QQuickWindow::frameSwapped, this, &MemoryTrimScheduler::ReleaseFreeHeap,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    else
        QTimer::singleShot(0, this, &MemoryTrimScheduler::ReleaseFreeHeap);
    RegisterGlobalHotkeys();
    if (m_mode == LaunchMode::StartupMinimized) {
        // HideToTray returns at once when the flag is set, so it is cleared to have the window
        // really hidden and a trim scheduled. If there is no tray, the window is shown instead.
        m_hiddenToTray = false;
        if (!HideToTray())
            RestoreFromTray();
    }
}

// Gives null until the first activation, so callers must be ready for no window. A window in the
// tray, or one behind an open panel, is brought up in full size first. One already on screen is
// left as it is, compact or not.
QQuickWindow* MainWindowController::GetDialogRoot()
{
    if (!m_firstActivated || !m_window)
        return nullptr;
    const bool panelOpen = m_panel && m_panel->IsOpen();
    if (m_hiddenToTray || panelOpen) {
        if (m_panel)
            m_panel->HidePanel();
        RestoreFromTray();
        LeaveCompactMode();
    }
    return m_window->contentItem() ? m_window.data() : nullptr;
}

// Calls off a pending trim before the window comes back. The compact mode is kept; OpenMainWindow
// is the variant that leaves it.
void MainWindowController::RestoreFromTray()
{
    m_trim->Invalidate();
    m_hiddenToTray = false;
    if (m_centerPending) {
        m_centerPending = false;
        CenterOnPrimaryDisplay();
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void MainWindowController::OpenMainWindow()
{
    RestoreFromTray();
    LeaveCompactMode();
}

void MainWindowController::CenterOnPrimaryDisplay()
{
    // The window's own screen is preferred, and the primary one is used when it has none.
    QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    // The origin of the work area is added because panels and other screens shift it. A 1000 by
    // 700 window in a 1920 by 1040 area starting at (0, 40) lands at (460, 210).
    m_window->setPosition(work.x() + (work.width() - m_window->width()) / 2, work.y() + (work.height() - m_window->height()) / 2);
}

// Returns true when the window is hidden, also if it already was, and false with nothing changed
// when there is no tray icon. Callers use false to choose between exiting and showing the window.
bool MainWindowController::HideToTray()
{
    if (m_hiddenToTray)
        return true;
    if (!m_tray)
        return false;
    // Set before the hook and hide(), so a close event raised on the way finds the window already
    // counted as hidden.
    m_hiddenToTray = true;
    if (m_hooks.CloseSecondaryWindows)
        m_hooks.CloseSecondaryWindows();
    m_window->hide();
    m_trim->Schedule(false);
    return true;
}

void MainWindowController::ApplyWindowMode(bool compact)
{
    // Read before anything changes, since the plan depends on whether the window is maximised now.
    const bool maximized = m_window->visibility() == QWindow::Maximized;
    const WindowModeRules::Plan plan = m_modeRules.Apply(compact, maximized);
    if (plan.RestoreFirst)
        m_window->showNormal();
    Qt::WindowFlags flags = m_window->flags();
    flags.setFlag(Qt::FramelessWindowHint, plan.Frameless);
    flags.setFlag(Qt::WindowMaximizeButtonHint, plan.Maximizable);
    // Flags are written only when they differ, so a switch that keeps the decoration leaves the
    // native window alone.
    if (flags != m_window->flags())
        m_window->setFlags(flags);
    // The limits go before the resize, so the new size is not measured against those of the
    // previous mode. A window that may not be resized gets the planned size as its maximum, while
    // a resizable one gets a maximum far beyond a real screen.
    m_window->setMinimumSize(plan.Minimum);
    m_window->setMaximumSize(plan.Resizable ? QSize(16777215, 16777215) : plan.Size);
    m_window->resize(plan.Size);
    // Last, so the resize does not undo it.
    if (plan.MaximizeAfter)
        m_window->showMaximized();
}

void MainWindowController::SetMiniMode(bool compact)
{
    if (m_miniMode == compact)
        return;
    // The field changes first and the status next, so the QML layout already knows the mode when
    // the window takes its new size.
    m_miniMode = compact;
    if (m_status)
        m_status->setMiniMode(compact);
    ApplyWindowMode(compact);
}

void MainWindowController::LeaveCompactMode()
{
    if (m_miniMode)
        SetMiniMode(false);
}

void MainWindowController::ApplyTunLaunch()
{
    if (m_hooks.ApplyTunLaunch)
        m_hooks.ApplyTunLaunch();
}

QCoro::Task<void> MainWindowController::ConnectFromJumpListAsync(JumpListRequest request, bool checkSettingsFirst)
{
    // Copied before the await for the same reason as the Initialize hook: the closure must outlive
    // the suspended task. With no hook the task simply completes.
    if (auto connectHook = m_hooks.ConnectFromJumpList)
        co_await connectHook(std::move(request), checkSettingsFirst);
}

QCoro::Task<void> MainWindowController::ShowErrorAsync(QString title, QString message)
{
    if (auto showError = m_hooks.ShowError)
        co_await showError(std::move(title), std::move(message));
}

void MainWindowController::RegisterGlobalHotkeysAfterProcessTakeover()
{
    // Runs at once on the thread of this object and is queued from any other, so it may be called
    // from either.
    QMetaObject::invokeMethod(this, [this] { RegisterGlobalHotkeys(); });
}

void MainWindowController::RegisterGlobalHotkeys()
{
    // winId() creates the native window if there is none yet, so hotkeys also work for a window
    // that started in the tray and was never shown.
    if (m_window)
        HotkeyDispatch::RegisterGlobalHotkeys(quintptr(m_window->winId()));
}

void MainWindowController::HandleHotkey(int id)
{
    HotkeyDispatch::Actions actions;
    actions.ToggleConnection = m_hooks.ToggleConnection;
    actions.RestoreWindow = [this] { RestoreFromTray(); };
    actions.SetRoutingMode = m_hooks.SetRoutingMode;
    // The current routing mode is passed along with the actions, and is an empty string when its
    // hook is missing. Missing action hooks are handed on as empty functions.
    HotkeyDispatch::Handle(id, actions, m_hooks.RoutingMode ? m_hooks.RoutingMode() : QString());
}

// The scheduler is stopped first, then the core, and the TUN clean-up follows once the core has
// been told to stop. A missing hook skips its own step only.
void MainWindowController::StopBackgroundServicesOnExit(bool tun)
{
    if (m_hooks.StopSubscriptionRefreshScheduler)
        m_hooks.StopSubscriptionRefreshScheduler();
    if (m_hooks.StopCoreForShutdown)
        m_hooks.StopCoreForShutdown();
    if (m_hooks.CleanupTunOnExit)
        m_hooks.CleanupTunOnExit(tun);
}

void MainWindowController::ConfigureTray()
{
    // An explicit option wins over what the desktop reports. The icon and its menu are widgets and
    // need a QApplication; without one m_tray stays null, which the rest of the class reads as
    // having no tray.
    const bool wanted = m_options.UseTray.value_or(QSystemTrayIcon::isSystemTrayAvailable());
    if (!wanted || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Remembers which icon is drawn, because QIcon values cannot be compared in UpdateTray.
    m_lastShowsRunning = m_status && m_status->trayShowsRunning();
    m_window->setIcon(TrayIconArt::Icon(m_lastShowsRunning));
    m_tray = new QSystemTrayIcon(TrayIconArt::Icon(m_lastShowsRunning));
    m_tray->setToolTip(TrayIconArt::TooltipText(m_status ? m_status->trayTooltip() : QStringLiteral("Pelagon")));
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->addAction(Loc::GetString(QStringLiteral("Tray_Open")), this, [this] { OpenMainWindow(); });
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(Loc::GetString(QStringLiteral("Tray_Exit")), this, [this] { ExitApplication(); });
    m_tray->setContextMenu(m_trayMenu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            OnTraySelected(QCursor::pos());
        else if (reason == QSystemTrayIcon::DoubleClick)
            OnTrayLeftDoubleClick();
    });
    m_tray->show();
}

// Both status signals arrive here, so each part is compared first. A new tooltip with the same
// running state leaves both icons untouched.
void MainWindowController::UpdateTray()
{
    if (!m_tray || !m_status)
        return;
    if (m_status->trayShowsRunning() != m_lastShowsRunning) {
        m_lastShowsRunning = m_status->trayShowsRunning();
        const QIcon icon = TrayIconArt::Icon(m_lastShowsRunning);
        m_window->setIcon(icon);
        m_tray->setIcon(icon);
    }
    const QString tooltip = TrayIconArt::TooltipText(m_status->trayTooltip());
    if (tooltip != m_tray->toolTip())
        m_tray->setToolTip(tooltip);
}

TrayPanelController& MainWindowController::EnsureTrayPanel()
{
    // Built at the first click on the tray and reused afterwards, so a session that never opens
    // the panel does not pay for it.
    if (!m_panel) {
        m_panel = std::make_unique<TrayPanelController>(m_engine, m_status);
        // The second click of a double click can close the panel before the tray icon reports it.
        // Time and cursor position tell that click from an ordinary one outside the panel.
        connect(m_panel.get(), &TrayPanelController::LightDismissed, this, [this] {
            if (m_clickRules.IsSecondClick(TrayClickRules::NowMs(), QCursor::pos()))
                RestoreFromTray();
        });
        // The trim is asked for even when the main window is on screen; the condition given in the
        // constructor then refuses it.
        connect(m_panel.get(), &TrayPanelController::Hidden, this, [this] { m_trim->Schedule(true); });
        connect(m_panel.get(), &TrayPanelController::openMainWindowRequested, this, [this] {
            m_panel->HidePanel();
            OpenMainWindow();
        });
        connect(m_panel.get(), &TrayPanelController::exitRequested, this, &MainWindowController::ExitApplication);
        connect(m_panel.get(), &TrayPanelController::toggleRequested, this, [this] {
            if (m_hooks.ToggleConnection)
                m_hooks.ToggleConnection();
        });
    }
    return *m_panel;
}

void MainWindowController::OnTraySelected(std::optional<QPoint> cursor)
{
    TrayPanelController& panel = EnsureTrayPanel();
    // Taken before the decision. The time of the last hiding lets the rules see that this same
    // click may just have closed the panel.
    const TrayClickRules::PanelState state{panel.IsOpen(), panel.LastHiddenMs()};
    switch (m_clickRules.OnSelected(TrayClickRules::NowMs(), cursor, state)) {
    case TrayClickRules::Action::RestoreMainWindow:
        panel.HidePanel();
        RestoreFromTray();
        break;
    case TrayClickRules::Action::HidePanel:
        panel.HidePanel();
        break;
    case TrayClickRules::Action::Ignore:
        break;
    case TrayClickRules::Action::OpenPanel:
        // The panel is about to be drawn, so a trim still pending is called off first.
        m_trim->Invalidate();
        panel.ShowPanel(m_tray ? m_tray->geometry() : QRect());
        break;
    }
}

void MainWindowController::OnTrayLeftDoubleClick()
{
    if (m_panel)
        m_panel->HidePanel();
    RestoreFromTray();
}

void MainWindowController::ExitApplication()
{
    if (m_exiting)
        return;
    // Set at once, so a close event during the short delay below really closes the window, and a
    // second exit request returns at the check above.
    m_exiting = true;
    m_trim->Invalidate();
    m_hiddenToTray = false;
    if (m_tray) {
        m_tray->hide();
        // The request may come from the icon's own menu, so the icon is deleted later from the
        // event loop. The pointer is cleared now, and UpdateTray finds no icon.
        m_tray->deleteLater();
        m_tray = nullptr;
    }
    // The core and its process belong to this thread, so the clean-up runs
    // here, a moment later, after the tray icon is gone from the screen.
    QTimer::singleShot(100, this, [] {
        // The event loop is told to end only after the clean-up has returned.
        ExitCleanup::Run(ExitPath::UserExit);
        QCoreApplication::exit(0);
    });
}

// Unlike a user's exit this cleans up at once, as the system may not wait for a delayed step. The
// flags are set first, so closing windows no longer hide to the tray and a later ExitApplication
// does nothing.
void MainWindowController::OnSessionEnding(quint64 flags)
{
    m_trim->Invalidate();
    m_sessionEnding = true;
    m_exiting = true;
    m_hiddenToTray = false;
    ExitCleanup::Run(ExitPath::SessionEnd, EndSession::DescribeEndSession(flags));
    QCoreApplication::exit(0);
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        // The exit flags are tested first, so HideToTray is not even tried once an exit has begun.
        // When it succeeds, the event is ignored and swallowed and the window lives on.
        if (!m_exiting && !m_sessionEnding && HideToTray()) {
            event->ignore();
            return true;
        }
        // Really closing: the program ends with its last window.
        m_trim->Invalidate();
        if (m_hooks.StopSubscriptionRefreshScheduler)
            m_hooks.StopSubscriptionRefreshScheduler();
        // Done while the window still has the handle the hotkeys were registered with.
        HotkeyDispatch::UnregisterGlobalHotkeys(quintptr(m_window->winId()));
        ExitCleanup::Run(ExitPath::WindowClosed);
    }
    // A real close is passed on after the clean-up, so the window still handles the event itself.
    return QObject::eventFilter(watched, event);
}
