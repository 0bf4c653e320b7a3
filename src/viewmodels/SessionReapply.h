#pragma once

#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ControlPanelViewModel.h"

#include <QCoroTask>
#include <QString>

#include <memory>

class AsyncMutex;
class SessionRoad;

// Restarts the running session with the current settings: in place in proxy
// mode, through a full stop and start in TUN mode (both on the session road),
// with its own roll-back when the core does not come back. Owned by the panel and never outlives it: every
// wait is followed by a check of the panel's lifetime.
class SessionReapply
{
public:
    using ServerPtr = ControlPanelViewModel::ServerPtr;

    SessionReapply(ControlPanelViewModel& panel, SessionRoad& road, ControlPanelViewModel::Services services,
                   std::shared_ptr<AsyncMutex> gate, const AsyncTasks::Lifetime& lifetime);

    QCoro::Task<void> ReapplyRoutingAsync();
    QCoro::Task<void> ReapplyTunSessionAsync(ServerPtr server);
    QCoro::Task<void> HandleReapplyFailureAsync(QString message);
    // For the settings commands: the reapply has shown its own failure, so the
    // command ends quietly.
    QCoro::Task<void> ReapplyQuietlyAsync();

private:
    ControlPanelViewModel& m_panel;
    SessionRoad& m_road;
    ControlPanelViewModel::Services m_services;
    std::shared_ptr<AsyncMutex> m_sessionGate;
    const AsyncTasks::Lifetime& m_lifetime;
};
