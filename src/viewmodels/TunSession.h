#pragma once

#include "util/NullableString.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ControlPanelViewModel.h"

#include <QCoroTask>
#include <QStringList>

#include <memory>

class AppSettings;

// TUN mode around a session: the switch that asks for confirmation and relaunches
// elevated, the pre-flight of a TUN start, and the removal of the routes a TUN
// session leaves, on the road and at exit. Remembers the session's first-hop host
// in the panel's CurrentTunServerHost. Owned by the panel and never outlives it:
// every wait is followed by a check of the panel's lifetime.
class TunSession
{
public:
    TunSession(ControlPanelViewModel& panel, ControlPanelViewModel::Services services, const AsyncTasks::Lifetime& lifetime);

    QCoro::Task<void> HandleTunToggleAsync(bool newValue);
    // Completes only when the relaunch did not start (the user declined the
    // password prompt, or it failed); otherwise the process ends. A second call
    // while the prompt is open is ignored.
    QCoro::Task<void> RestartAsAdmin(NullableString extraArguments);
    QCoro::Task<bool> RunTunPreflightAsync();
    QCoro::Task<void> CleanupPersistedTunRoutesAsync(std::shared_ptr<AppSettings> settings);
    QCoro::Task<void> CleanupTunStateAsync();
    void CleanupTunOnExit(bool currentSessionOnly);

    // The synchronous steps of the clean-up, for the pool and for exit paths.
    void CleanupTunRoutesSafely();
    NullableString ResolveTunServerHostForCleanup();
    void CleanupCurrentTunRoutesWithoutElevation();

    // The arguments of the elevated relaunch for an extra-arguments text.
    static QStringList RelaunchArguments(const NullableString& extraArguments, qint64 processId);

private:
    QCoro::Task<void> CleanupTunRoutesOnPoolAsync();

    ControlPanelViewModel& m_panel;
    ControlPanelViewModel::Services m_services;
    const AsyncTasks::Lifetime& m_lifetime;
    bool m_restartPending = false;
};
