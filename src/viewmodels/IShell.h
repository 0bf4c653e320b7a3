#pragma once

#include <QString>

// The pieces of the application shell that the view models call on the way out
// and when the look changes. The shell implements it; tests use a double.
class IShell
{
public:
    virtual ~IShell() = default;

    // Whether an application object exists (false when a view model runs alone).
    virtual bool HasApplication() const = 0;
    // The application's once-only exit flag.
    virtual bool IsExiting() const = 0;
    virtual void SetExiting() = 0;
    virtual void DeleteConfigPreview() = 0;
    virtual bool HasMainWindow() const = 0;
    virtual void StopBackgroundServicesOnExit(bool currentSessionOnly) = 0;
    // One line of the lifecycle log.
    virtual void AppendLifecycle(const QString& text) = 0;
    // Ends the process; a double records the code and returns.
    virtual void ExitProcess(int exitCode) = 0;
};
