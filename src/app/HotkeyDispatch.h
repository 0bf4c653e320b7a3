#pragma once

#include <QString>

#include <functional>

class ControlPanelViewModel;

// The three global hotkeys: registration of the stored combinations for the
// main window and what a press does.
class HotkeyDispatch
{
public:
    static constexpr int ToggleConnection = 1;
    static constexpr int ShowWindow = 2;
    static constexpr int SwitchRouting = 3;
    static constexpr unsigned NoRepeat = 0x4000;

    // Unregisters ids 1-3 of the window and registers every slot that has a
    // key, with auto-repeat dropped. A combination another program holds stays
    // unregistered without a message.
    static void RegisterGlobalHotkeys(quintptr window);
    static void UnregisterGlobalHotkeys(quintptr window);

    // "smart" when the mode is "global" (exact), else "global".
    static QString NextRoutingMode(const QString& current);

    // What a press of hotkey `id` runs; each callback decides itself whether
    // it may run (a command that cannot execute does nothing).
    struct Actions
    {
        std::function<void()> ToggleConnection;
        std::function<void()> RestoreWindow;
        std::function<void(const QString& target)> SetRoutingMode;
    };
    static void Handle(int id, const Actions& actions, const QString& currentRoutingMode);

    // Hotkey 3's action on the panel: the routing toggle is off while a custom
    // profile drives the core or a reapply runs, and the hotkey obeys it as the
    // toggle's own views do.
    static void SetRoutingModeIfEnabled(ControlPanelViewModel& panel, const QString& target);
};
