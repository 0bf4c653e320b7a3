#pragma once

#include "util/NullableString.h"

#include <QString>

#include <functional>

// The ways the process ends, each with its lifecycle line and TUN flag.
enum class ExitPath
{
    UiUnhandledException, // CRASH entry written first; no EXIT line
    ProcessExit,
    WindowClosed,
    UserExit,   // tray menu, tray panel, compact window
    SessionEnd, // log-out, SIGTERM, SIGHUP
    Restart,
};

// What the one exit clean-up does, step by step. The composition root installs
// the real steps; tests install recording doubles. An empty function is skipped.
struct ExitCleanupSteps
{
    std::function<void()> DeleteConfigPreview;
    std::function<void()> ClearProxy;
    std::function<void(const QString& line)> AppendLifecycleLine;
    // The main window's StopBackgroundServicesOnExit; empty while there is no main window.
    std::function<void(bool tun)> StopBackgroundServices;
};

// The exit clean-up shared by every exit path, run at most once per process
// whichever thread triggers it: preview file, system proxy, lifecycle line,
// background services.
class ExitCleanup
{
public:
    // The lifecycle line of a path ("EXIT Window closed", ...); null for the
    // unhandled-exception path. `sessionDescription` is the session-end text.
    static NullableString LifecycleLine(ExitPath path, const QString& sessionDescription = {});
    static bool TunFlag(ExitPath path);

    // Once-only flag; never reset in a running program.
    static bool IsExiting();
    // Sets the flag without running the steps, for a caller that runs its own
    // clean-up (elevated relaunch, update hand-off). Returns whether it was unset.
    static bool MarkExiting();

    // Runs the clean-up unless an earlier call already did (or is doing) it.
    // Returns whether this call ran it.
    static bool Run(const NullableString& lifecycleLine, bool tun);
    static bool Run(ExitPath path, const QString& sessionDescription = {});

    static void InstallSteps(ExitCleanupSteps steps);
    // The main window comes and goes after the steps were installed.
    static void SetStopBackgroundServices(std::function<void(bool tun)> stop);

    // Test hook: clears the flag and the steps.
    static void ResetForTesting();
};
