/*
 * Runs the opening steps of an exit; the exiting flag is checked and set before the rest, so a
 * second call changes nothing.
 */
#include "viewmodels/ShellExit.h"

#include "viewmodels/IShell.h"
#include "viewmodels/ISystemProxy.h"

void ShellExit::Begin(IShell& shell, ISystemProxy& proxy, const QString& lifecycleLine, bool currentSessionOnly)
{
    if (shell.IsExiting())
        return;
    shell.SetExiting();
    shell.DeleteConfigPreview();
    proxy.ClearProxy();
    shell.AppendLifecycle(lifecycleLine);
    if (shell.HasMainWindow())
        shell.StopBackgroundServicesOnExit(currentSessionOnly);
}
