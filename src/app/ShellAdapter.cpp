/*
 * Forwards the view models' shell calls to App, ExitCleanup, CrashLog and Qt, keeping no state of
 * its own. IsExiting and SetExiting work on ExitCleanup's process-wide flag.
 */
#include "app/ShellAdapter.h"

#include "app/App.h"
#include "app/ExitCleanup.h"
#include "app/IMainWindowShell.h"
#include "system/CrashLog.h"

#include <QCoreApplication>

bool ShellAdapter::HasApplication() const
{
    return App::Current() != nullptr;
}

bool ShellAdapter::IsExiting() const
{
    return ExitCleanup::IsExiting();
}

void ShellAdapter::SetExiting()
{
    ExitCleanup::MarkExiting();
}

void ShellAdapter::DeleteConfigPreview()
{
    App::DeleteConfigPreview();
}

bool ShellAdapter::HasMainWindow() const
{
    return App::Current() && App::Current()->MainWindow();
}

// Does nothing before the application or its window exists.
void ShellAdapter::StopBackgroundServicesOnExit(bool currentSessionOnly)
{
    if (App::Current() && App::Current()->MainWindow())
        App::Current()->MainWindow()->StopBackgroundServicesOnExit(currentSessionOnly);
}

void ShellAdapter::AppendLifecycle(const QString& text)
{
    CrashLog::Append(text);
}

void ShellAdapter::ExitProcess(int exitCode)
{
    // Only asks the event loop to end; the call returns and the caller's remaining code still
    // runs.
    QCoreApplication::exit(exitCode);
}
