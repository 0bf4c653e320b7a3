#pragma once

#include <QString>

#include <optional>

// Binding rules of the connection control panel.
class ControlPanelViewRules
{
public:
    // What a toggle of the TUN switch writes to the view model: the switch's new
    // state, only for a user's toggle once the bindings are live and when it
    // differs from the view model. The view model may set the value back (the
    // elevation flow does); the switch then shows the view model's value again.
    static std::optional<bool> tunSwitchWrite(bool bindingsInitialised, bool byUser, bool switchOn, bool viewModelTunMode);
    // What the switch shows after the view model answered: always its value.
    static bool tunSwitchShown(bool viewModelTunMode) { return viewModelTunMode; }

    // Parameters of the menu items.
    static QString routingParameter(bool global) { return global ? QStringLiteral("global") : QStringLiteral("smart"); }
    static QString proxyModeParameter(bool system) { return system ? QStringLiteral("system") : QStringLiteral("manual"); }
    // The routing submenu ticks the mode in force the way the routing text names
    // it: "global" exactly, anything else counts as smart.
    static bool routingItemChecked(const QString& routingMode, const QString& item)
    {
        return (routingMode == QLatin1String("global")) == (item == QLatin1String("global"));
    }

    static QString runningColor(bool running, bool dark);
};
