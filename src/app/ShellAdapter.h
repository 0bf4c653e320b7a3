#pragma once

#include "viewmodels/IShell.h"

// The view models' face of the running shell: the application object's exit
// flag and clean-up steps, the main window's background services, the
// lifecycle log and the theme helper.
class ShellAdapter : public IShell
{
public:
    bool HasApplication() const override;
    bool IsExiting() const override;
    void SetExiting() override;
    void DeleteConfigPreview() override;
    bool HasMainWindow() const override;
    void StopBackgroundServicesOnExit(bool currentSessionOnly) override;
    void AppendLifecycle(const QString& text) override;
    // Leaves the event loop with the code; the clean-up already ran, so the
    // process-exit path finds the flag set and adds nothing.
    void ExitProcess(int exitCode) override;
};
