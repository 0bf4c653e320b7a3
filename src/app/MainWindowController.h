#pragma once

#include "app/IMainWindowShell.h"
#include "app/LaunchMode.h"
#include "app/TrayClickRules.h"
#include "app/WindowModeRules.h"
#include "viewmodels/AsyncTasks.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class MemoryTrimScheduler;
class QMenu;
class QQmlEngine;
#include <QQuickWindow>
class QSystemTrayIcon;
class SessionEndWatcher;
class ShellStatus;
class TrayPanelController;

// The main window: its QML view, the tray icon and panel, hiding to the tray,
// compact mode, the global hotkeys, the session end and the memory trim. It
// implements what the application object needs of it; what it needs of the
// main view model comes in as callbacks, each harmless until set.
//
// Without a tray host (many desktops have none) the window is never hidden:
// closing it ends the program and a log-on start shows it.
class MainWindowController
    : public QObject
    , public IMainWindowShell
{
    Q_OBJECT
public:
    struct ViewModelHooks
    {
        std::function<QCoro::Task<void>(LaunchMode)> Initialize;
        std::function<void()> StopSubscriptionRefreshScheduler;
        std::function<void()> StopCoreForShutdown;
        std::function<void(bool tun)> CleanupTunOnExit;
        std::function<void()> ToggleConnection;
        std::function<QString()> RoutingMode;
        std::function<void(const QString&)> SetRoutingMode;
        std::function<QCoro::Task<void>(JumpListRequest, bool)> ConnectFromJumpList;
        std::function<void()> ApplyTunLaunch;
        std::function<QCoro::Task<void>(QString, QString)> ShowError;
        // Closes the control panel's log and editor windows before hiding.
        std::function<void()> CloseSecondaryWindows;
        // The window's QML exists: the composition hosts the pages' own actions on it.
        std::function<void(QQuickWindow*)> WindowCreated;
    };

    struct Options
    {
        // Null: a tray icon when the desktop has a tray host.
        std::optional<bool> UseTray;
        bool InstallSessionEndWatcher = true;
    };

    // How long the start-up work waits for a shown window's first frame.
    static constexpr std::chrono::milliseconds FirstFrameWait{500};

    MainWindowController(QQmlEngine& engine, LaunchMode mode, ShellStatus* status, ViewModelHooks hooks, Options options);
    ~MainWindowController() override;

    QQuickWindow* Window() const { return m_window; }
    bool IsHiddenToTray() const { return m_hiddenToTray; }
    bool IsMiniMode() const { return m_miniMode; }
    bool HasTrayIcon() const { return m_tray != nullptr; }
    bool IsReady() const { return m_ready; }
    TrayPanelController* TrayPanel() const { return m_panel.get(); }
    MemoryTrimScheduler& MemoryTrim() { return *m_trim; }
    QSystemTrayIcon* TrayIcon() const { return m_tray; }

    // IMainWindowShell
    QCoro::Task<void> WaitUntilReadyAsync() override;
    void Activate() override;
    void RestoreFromTray() override;
    void LeaveCompactMode() override;
    void ApplyTunLaunch() override;
    QCoro::Task<void> ConnectFromJumpListAsync(JumpListRequest request, bool checkSettingsFirst) override;
    QCoro::Task<void> ShowErrorAsync(QString title, QString message) override;
    void RegisterGlobalHotkeysAfterProcessTakeover() override;
    void StopBackgroundServicesOnExit(bool tun) override;

    // The dialog root: null before the first activation; brings the window out
    // of the tray (and out of compact mode) first when it could not be seen.
    QQuickWindow* GetDialogRoot();
    bool HideToTray();
    // "Open" in the tray menu and panel: the full window, also out of compact mode.
    void OpenMainWindow();
    void SetMiniMode(bool compact);
    void ExitApplication();
    void OnTraySelected(std::optional<QPoint> cursor);
    void OnTrayLeftDoubleClick();
    void OnSessionEnding(quint64 flags);
    void HandleHotkey(int id);
    void CenterOnPrimaryDisplay();

signals:
    void readyChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyWindowMode(bool compact);
    void ConfigureTray();
    void UpdateTray();
    void RegisterGlobalHotkeys();
    QCoro::Task<void> OnFirstActivatedAsync();
    void OnFirstFrame();
    void MakeDeferredParts();
    QCoro::Task<void> RunStartUpWorkAsync();
    TrayPanelController& EnsureTrayPanel();

    QQmlEngine& m_engine;
    LaunchMode m_mode;
    QPointer<ShellStatus> m_status;
    ViewModelHooks m_hooks;
    Options m_options;
    QPointer<QQuickWindow> m_window;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<TrayPanelController> m_panel;
    std::unique_ptr<MemoryTrimScheduler> m_trim;
    SessionEndWatcher* m_sessionEnd = nullptr;
    WindowModeRules m_modeRules;
    TrayClickRules m_clickRules{TrayClickRules::FromDesktop()};
    bool m_centerPending = false;
    bool m_firstActivated = false;
    bool m_hiddenToTray = false;
    bool m_exiting = false;
    bool m_sessionEnding = false;
    bool m_miniMode = false;
    bool m_ready = false;
    bool m_framePresented = false;
    bool m_startUpWaitsForFrame = false;
    QMetaObject::Connection m_frameWatch;
    bool m_lastShowsRunning = false;
    std::exception_ptr m_readyError;
    int m_hotkeySubscription = 0;
    AsyncTasks::Lifetime m_lifetime;
};
