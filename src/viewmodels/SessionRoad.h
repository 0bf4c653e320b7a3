#pragma once

#include "util/NullableString.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ControlPanelViewModel.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class AsyncMutex;
struct BuiltXrayConfig;

// The road of a session: start, stop, switch, jump-list connect, the failure
// roll-back and the end of a session whose core exited by itself. The session's
// state stays on the panel, which the view binds; this class moves it. Owned by
// the panel and never outlives it: every wait is followed by a check of the
// panel's lifetime.
class SessionRoad
{
public:
    using ServerPtr = ControlPanelViewModel::ServerPtr;
    using ServerList = ControlPanelViewModel::ServerList;

    SessionRoad(ControlPanelViewModel& panel, ControlPanelViewModel::Services services, std::shared_ptr<AsyncMutex> gate,
                const AsyncTasks::Lifetime& lifetime);

    QCoro::Task<void> StartStop();
    QCoro::Task<bool> StartSelectedServerAsync(ServerPtr server);
    QCoro::Task<void> StopCurrentSessionAsync();
    QCoro::Task<void> SwitchToSelectedServerAsync();
    QCoro::Task<void> ConnectFromJumpListAsync(QString targetId, std::function<bool()> selectTarget, bool forceSystemProxy);
    QCoro::Task<void> HandleStartStopFailureAsync(std::exception_ptr error);
    // Stops the core, clears the proxy and resets the session, then shows the error.
    QCoro::Task<void> EndSessionAndTellAsync(QString titleKey, QString message);
    // The core of the running session ended by itself: the session ends as a stop
    // ends it, then the user is told why.
    QCoro::Task<void> HandleCoreExitedAsync(QString reason);

    void ApplyLiveSessionState(AppSettings& settings, std::optional<bool> tunOverride) const;
    QCoro::Task<void> ApplySystemProxy(std::optional<int> port);
    QCoro::Task<BuiltXrayConfig> BuildForNextStartAsync(ServerPtr server, std::shared_ptr<AppSettings> settings, bool tunMode);
    QCoro::Task<void> TrySaveSettingsAsync(std::shared_ptr<AppSettings> settings);

    // Back to Idle: no active server, no status text, no port, not running.
    void ResetSessionState();
    QCoro::Task<void> ShowError(QString titleKey, QString message);

private:
    ControlPanelViewModel& m_panel;
    ControlPanelViewModel::Services m_services;
    std::shared_ptr<AsyncMutex> m_sessionGate;
    const AsyncTasks::Lifetime& m_lifetime;
};
