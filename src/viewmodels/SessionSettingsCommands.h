#pragma once

#include "util/NullableString.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ControlPanelViewModel.h"

#include <QCoroTask>
#include <QString>

class SessionReapply;
class SessionRoad;

// The panel's settings commands (local port and LAN, DNS, routing mode, proxy
// mode) and the preview of the configuration the selected server would run with.
// Each changes the panel's property, stores it, and reaches a running core
// through the reapply. Owned by the panel and never outlives it: every wait is
// followed by a check of the panel's lifetime.
class SessionSettingsCommands
{
public:
    SessionSettingsCommands(ControlPanelViewModel& panel, SessionRoad& road, SessionReapply& reapply,
                            ControlPanelViewModel::Services services, const AsyncTasks::Lifetime& lifetime);

    QCoro::Task<void> EditLocalPort();
    QCoro::Task<void> ShowDnsSettings();
    QCoro::Task<void> SetRoutingMode(QString mode);
    QCoro::Task<void> SetProxyMode(QString mode);
    QCoro::Task<NullableString> BuildSelectedConfigPreviewAsync(NullableString region);

private:
    ControlPanelViewModel& m_panel;
    SessionRoad& m_road;
    SessionReapply& m_reapply;
    ControlPanelViewModel::Services m_services;
    const AsyncTasks::Lifetime& m_lifetime;
};
