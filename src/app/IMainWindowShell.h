#pragma once

#include "app/LaunchMode.h"
#include "system/JumpListRequest.h"

#include <QString>

#include <QCoroTask>

// What the application object needs of the main window. The real window
// implements it over its view model; tests use a double.
class IMainWindowShell
{
public:
    virtual ~IMainWindowShell() = default;

    // Completes once the main view model finished its start-up (at once when it
    // already has); fails with the start-up's error. May be awaited many times.
    virtual QCoro::Task<void> WaitUntilReadyAsync() = 0;
    // Shows the window (hidden until the first restore for a log-on start).
    virtual void Activate() = 0;
    virtual void RestoreFromTray() = 0;
    // Leaves compact mode with its transition; nothing when in full mode.
    virtual void LeaveCompactMode() = 0;
    // A TUN relaunch: the control panel's TUN switch starts on, without asking.
    virtual void ApplyTunLaunch() = 0;
    virtual QCoro::Task<void> ConnectFromJumpListAsync(JumpListRequest request, bool checkSettingsFirst) = 0;
    virtual QCoro::Task<void> ShowErrorAsync(QString title, QString message) = 0;
    virtual void RegisterGlobalHotkeysAfterProcessTakeover() = 0;
    // The last step of the exit clean-up: subscription timer, core, TUN.
    virtual void StopBackgroundServicesOnExit(bool tun) = 0;
};
