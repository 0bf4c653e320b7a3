/*
 * Guards the exit clean-up with one atomic flag: the first caller to set it runs the steps and
 * later ones return at once. The steps are kept under a mutex and copied out before they run, so
 * no step runs with the lock held. Marking the exit claims the same flag, so a later run does
 * nothing.
 */
#include "app/ExitCleanup.h"

#include <QMutex>

#include <atomic>

namespace {
std::atomic<bool> g_exiting{false};
QMutex g_stepsLock;
ExitCleanupSteps g_steps;

ExitCleanupSteps currentSteps()
{
    QMutexLocker lock(&g_stepsLock);
    return g_steps;
}
} // namespace

NullableString ExitCleanup::LifecycleLine(ExitPath path, const QString& sessionDescription)
{
    switch (path) {
    case ExitPath::UiUnhandledException:
        // Without a line, Run skips the lifecycle step but still does the others.
        return std::nullopt;
    case ExitPath::ProcessExit:
        return QStringLiteral("EXIT ProcessExit");
    case ExitPath::WindowClosed:
        return QStringLiteral("EXIT Window closed");
    case ExitPath::UserExit:
        return QStringLiteral("EXIT User exit (tray menu / mini window)");
    case ExitPath::SessionEnd:
        return QStringLiteral("EXIT ") + sessionDescription;
    case ExitPath::Restart:
        return QStringLiteral("EXIT App.Restart (relaunch)");
    }
    return std::nullopt;
}

bool ExitCleanup::TunFlag(ExitPath path)
{
    return path == ExitPath::SessionEnd || path == ExitPath::Restart;
}

bool ExitCleanup::IsExiting()
{
    return g_exiting.load(std::memory_order_acquire);
}

bool ExitCleanup::MarkExiting()
{
    // The exchange gives the old value, so of several threads calling at once just one gets true.
    return !g_exiting.exchange(true, std::memory_order_acq_rel);
}

bool ExitCleanup::Run(const NullableString& lifecycleLine, bool tun)
{
    // A later caller gets false without waiting, even while the first is still busy with its
    // steps.
    if (g_exiting.exchange(true, std::memory_order_acq_rel))
        return false;
    // Steps replaced after this copy have no effect on this run.
    const ExitCleanupSteps steps = currentSteps();
    if (steps.DeleteConfigPreview)
        steps.DeleteConfigPreview();
    if (steps.ClearProxy)
        steps.ClearProxy();
    if (lifecycleLine && steps.AppendLifecycleLine)
        steps.AppendLifecycleLine(*lifecycleLine);
    if (steps.StopBackgroundServices)
        steps.StopBackgroundServices(tun);
    return true;
}

bool ExitCleanup::Run(ExitPath path, const QString& sessionDescription)
{
    return Run(LifecycleLine(path, sessionDescription), TunFlag(path));
}

void ExitCleanup::InstallSteps(ExitCleanupSteps steps)
{
    QMutexLocker lock(&g_stepsLock);
    g_steps = std::move(steps);
}

void ExitCleanup::SetStopBackgroundServices(std::function<void(bool tun)> stop)
{
    QMutexLocker lock(&g_stepsLock);
    // A later InstallSteps overwrites this one too, so set it after the others.
    g_steps.StopBackgroundServices = std::move(stop);
}

void ExitCleanup::ResetForTesting()
{
    QMutexLocker lock(&g_stepsLock);
    g_steps = {};
    g_exiting.store(false);
}
