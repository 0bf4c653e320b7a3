#pragma once

#include <QString>

class IShell;
class ISystemProxy;

// The first steps of a deliberate exit, taken once whoever asks first: the shell is
// marked as exiting, the configuration preview goes, the system proxy is handed
// back, the reason is logged, and the window's background services stop. The
// process itself is ended by the caller.
class ShellExit
{
public:
    // currentSessionOnly: see IShell::StopBackgroundServicesOnExit.
    static void Begin(IShell& shell, ISystemProxy& proxy, const QString& lifecycleLine, bool currentSessionOnly);
};
