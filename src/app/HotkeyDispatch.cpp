/*
 * Registers the stored key combinations and maps a pressed id to a callback. Both sides use the
 * same ids, so the id given at registration selects the action. Registering again replaces the
 * window's earlier combinations.
 */
#include "app/HotkeyDispatch.h"

#include "models/AsyncRelayCommand.h"
#include "storage/GlobalHotkeyStore.h"
#include "system/HotkeyInterop.h"
#include "viewmodels/ControlPanelViewModel.h"

void HotkeyDispatch::RegisterGlobalHotkeys(quintptr window)
{
    // Both loops rely on consecutive ids; one added outside this range would be missed.
    for (int id = ToggleConnection; id <= SwitchRouting; ++id) {
        // Released even when the slot has no key now, so that a cleared combination doesn't stay
        // active.
        HotkeyInterop::UnregisterHotKey(window, id);
        const HotkeyCombo combo = GlobalHotkeyStore::GetCombo(id);
        if (combo.Key != 0)
            HotkeyInterop::RegisterHotKey(window, id, unsigned(combo.Modifiers) | NoRepeat, unsigned(combo.Key));
    }
}

void HotkeyDispatch::UnregisterGlobalHotkeys(quintptr window)
{
    for (int id = ToggleConnection; id <= SwitchRouting; ++id)
        HotkeyInterop::UnregisterHotKey(window, id);
}

QString HotkeyDispatch::NextRoutingMode(const QString& current)
{
    // Any other mode, even an empty one, leads to "global".
    return current == QStringLiteral("global") ? QStringLiteral("smart") : QStringLiteral("global");
}

void HotkeyDispatch::Handle(int id, const Actions& actions, const QString& currentRoutingMode)
{
    switch (id) {
    case ToggleConnection:
        // An empty callback makes its hotkey do nothing.
        if (actions.ToggleConnection)
            actions.ToggleConnection();
        break;
    case ShowWindow:
        if (actions.RestoreWindow)
            actions.RestoreWindow();
        break;
    case SwitchRouting:
        if (actions.SetRoutingMode)
            actions.SetRoutingMode(NextRoutingMode(currentRoutingMode));
        break;
    default:
        break;
    }
}

void HotkeyDispatch::SetRoutingModeIfEnabled(ControlPanelViewModel& panel, const QString& target)
{
    // A press that fails either check is dropped, not kept for later.
    if (!panel.IsBuiltInConfigEnabled())
        return;
    AsyncRelayCommand* command = panel.SetRoutingModeCommand();
    if (command->CanExecute(target))
        command->Execute(target);
}
