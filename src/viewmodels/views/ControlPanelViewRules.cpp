/*
 * Decides whether a toggle of the TUN switch reaches the view model, where nullopt means write
 * nothing, and which colour marks the running or stopped state.
 */
#include "viewmodels/views/ControlPanelViewRules.h"

std::optional<bool> ControlPanelViewRules::tunSwitchWrite(bool bindingsInitialised, bool byUser, bool switchOn, bool viewModelTunMode)
{
    if (!bindingsInitialised || !byUser || switchOn == viewModelTunMode)
        return std::nullopt;
    return switchOn;
}

QString ControlPanelViewRules::runningColor(bool running, bool dark)
{
    if (running)
        return dark ? QStringLiteral("#4ADE80") : QStringLiteral("#22C55E");
    return dark ? QStringLiteral("#9CA3AF") : QStringLiteral("#6B7280");
}
