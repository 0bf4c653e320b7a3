#pragma once

#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ControlPanelViewModel.h"

#include <QCoroTask>

// The update command: confirms the update the panel holds, downloads and checks
// it behind the progress dialog, starts the updater and ends the program. Owned
// by the panel and never outlives it: every wait is followed by a check of the
// panel's lifetime before the panel is read again.
class AppUpdateHandoff
{
public:
    AppUpdateHandoff(ControlPanelViewModel& panel, ControlPanelViewModel::Services services, const AsyncTasks::Lifetime& lifetime);

    QCoro::Task<void> UpdateAppAsync();

private:
    ControlPanelViewModel& m_panel;
    ControlPanelViewModel::Services m_services;
    const AsyncTasks::Lifetime& m_lifetime;
};
