/*
 * Takes a start from its command line to a shown window, or hands it to the instance already
 * running. Only a process that stays creates the main window, queues its own request and starts
 * the take-over. Later starts arrive through OnActivated and feed the same queue, which
 * ProcessPendingConnectionsAsync empties one request at a time, after the window is ready and the
 * take-over has succeeded. Coroutines that use members after a wait test a lifetime token first,
 * since the App may be destroyed meanwhile.
 */
#include "app/App.h"

#include "app/AppLog.h"
#include "app/IMainWindowShell.h"
#include "app/ProcessTakeover.h"
#include "app/SingleInstance.h"
#include "platform/linux/LinuxDetachedLauncher.h"
#include "platform/linux/LinuxProcessWatch.h"
#include "storage/AppPaths.h"
#include "system/AdminHelper.h"
#include "system/CrashLog.h"
#include "system/Loc.h"
#include "util/TextRules.h"
#include "viewmodels/PkexecElevation.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>

#include <unistd.h>

namespace {
App* g_current = nullptr;
// A QPointer turns null when the instance is destroyed, so the static Restart can test it without
// owning it.
QPointer<SingleInstance> g_instanceForRestart;
} // namespace

App::App(std::shared_ptr<SingleInstance> instance, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_instance(std::move(instance))
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.ExitDuplicateInstance)
        m_hooks.ExitDuplicateInstance = [] { ::_exit(0); };
    if (!m_hooks.EndPreviousInstance)
        m_hooks.EndPreviousInstance = [](qint64 pid) { return ProcessTakeover::EndPreviousInstanceAsync(pid); };
    if (!m_hooks.WriteStartLine)
        m_hooks.WriteStartLine = [] { CrashLog::Start(); };
    if (!m_hooks.ShowStartupError)
        m_hooks.ShowStartupError = [](const QString& title, const QString& message) { qCWarning(lcApp) << title << message; };
    if (!m_hooks.IsAdministrator)
        m_hooks.IsAdministrator = [] { return AdminHelper::IsAdministrator(); };
    // The arguments are taken by value and nothing is captured, so the coroutine frame itself
    // holds what it needs while the password prompt is open.
    if (!m_hooks.RelaunchElevated)
        m_hooks.RelaunchElevated = [](QStringList arguments) -> QCoro::Task<RelaunchOutcome> {
            auto elevation
                = std::make_shared<PkexecElevation>(nullptr, std::make_shared<LinuxDetachedLauncher>(),
                                                    std::make_shared<LinuxProcessWatch>(), QCoreApplication::applicationFilePath());
            co_return co_await elevation->RelaunchElevatedAsync(arguments);
        };
    g_current = this;
    g_instanceForRestart = m_instance.get();
    connect(m_instance.get(), &SingleInstance::Activated, this, &App::OnActivated);
}

App::~App()
{
    // The callback installed by OnLaunched holds a raw window pointer. It is removed before the
    // members are destroyed, or a later exit path would call into a dead window.
    ExitCleanup::SetStopBackgroundServices({});
    if (g_current == this)
        g_current = nullptr;
}

App* App::Current()
{
    return g_current;
}

App::LaunchResult App::OnLaunched(const QStringList& arguments)
{
    const LaunchOptions options = LaunchOptions::Parse(arguments);
    // A take-over start skips the hand-over: the process it is about to end may still hold the
    // instance name, and it would forward itself there. It registers later, in
    // RegisterAfterTakeoverAsync.
    if (!options.IsTakeover() && TryRedirectToExistingInstance(options.StartMinimized, options.Request, arguments))
        return LaunchResult::Duplicate;

    m_hooks.WriteStartLine();
    m_mainWindow = m_hooks.CreateMainWindow(options.Mode());
    IMainWindowShell* window = m_mainWindow.get();
    ExitCleanup::SetStopBackgroundServices([window](bool tun) { window->StopBackgroundServicesOnExit(tun); });

    if (options.Request)
        m_pending.Enqueue(*options.Request, !options.TunLaunch);
    if (options.TunLaunch)
        m_mainWindow->ApplyTunLaunch();
    if (options.ParentPid) {
        // Lowered before the coroutine starts, so that WaitForTakeoverAsync really waits. Without
        // a parent pid both take-over flags keep their initial true and that wait passes at once.
        m_takeoverDone = false;
        // Everything is passed as a parameter because parameters are kept in the coroutine frame.
        // Captures would live in the temporary lambda object, which is gone after this statement
        // while the coroutine may still be suspended.
        [](App* self, AsyncTasks::Lifetime::Token alive, qint64 pid, bool takeover) -> QCoro::Task<void> {
            const bool result = co_await self->TakeOverPreviousInstanceAsync(pid, takeover);
            if (!alive)
                co_return;
            // Result and flag are set before the signal, since a waiter resumed by it reads the
            // result straight away.
            self->m_takeoverResult = result;
            self->m_takeoverDone = true;
            emit self->takeoverFinished();
        }(this, m_lifetime.alive(), *options.ParentPid, options.IsTakeover());
    }
    m_mainWindow->Activate();
    // Makes up for an activation that came before the window existed.
    if (m_restorePending) {
        m_restorePending = false;
        m_mainWindow->RestoreFromTray();
    }
    ProcessPendingConnectionsAsync();
    return LaunchResult::MainInstance;
}

bool App::TryRedirectToExistingInstance(bool startMinimized, const std::optional<JumpListRequest>& request, const QStringList& arguments)
{
    const bool forwarded = LaunchOptions::Parse(arguments).JumpElevatedForward;
    // False lets the launch go on in this process. True means that the ending has begun, though it
    // may still be waiting for a password prompt.
    switch (m_instance->FindOrRegister()) {
    case SingleInstance::Outcome::Registered:
        return false;
    case SingleInstance::Outcome::OtherInstance:
        // A log-on start while the program already runs ends without a word.
        if (!startMinimized && !m_instance->RedirectActivationTo(ForwardedArguments(arguments)))
            EndDuplicateAsync(request, RedirectError::Other, forwarded);
        else
            EndDuplicateAsync(request, std::nullopt, forwarded);
        return true;
    case SingleInstance::Outcome::AccessDenied:
        EndDuplicateAsync(request, startMinimized ? std::nullopt : std::optional(RedirectError::AccessDenied), forwarded);
        return true;
    case SingleInstance::Outcome::Failed:
        if (!request)
            return false; // goes on as the only instance it can tell of
        EndDuplicateAsync(request, RedirectError::Other, forwarded);
        return true;
    }
    return false;
}

QStringList App::ForwardedArguments(const QStringList& arguments)
{
    // Longer than this is read as malformed, whatever follows.
    const qsizetype requestBound = JumpListRequest::Prefix.size() + JumpListRequest::MaxRawLength + 1;
    // A path longer than the system allows cannot name this program anyway.
    constexpr qsizetype PathBound = 4096;
    QStringList forwarded;
    int requests = 0;
    // Order is kept and other switches are dropped: program, --x, R1, R2, R3 becomes program, R1,
    // R2, where each R is a request argument. The counter moves only for requests, because &&
    // stops at the first false operand.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool request = a.size() >= JumpListRequest::Prefix.size() && TextRules::StartsWithIgnoreCase(a, JumpListRequest::Prefix);
        // Two requests read like any greater number of them: as a malformed one.
        if (request && ++requests <= 2)
            forwarded.append(a.left(requestBound));
        else if (i == 0)
            forwarded.append(a.left(PathBound));
    }
    return forwarded;
}

QCoro::Task<void> App::EndDuplicateAsync(std::optional<JumpListRequest> request, std::optional<RedirectError> error,
                                         bool jumpElevatedForward)
{
    const auto alive = m_lifetime.alive();
    // With no error nothing suspends, so the exit hook runs inside the caller's own call, and the
    // default hook ends the process right there.
    m_endingDuplicate = true;
    if (error)
        co_await HandleJumpListRedirectFailureAsync(std::move(request), *error, jumpElevatedForward);
    if (!alive)
        co_return;
    m_endingDuplicate = false;
    m_hooks.ExitDuplicateInstance();
}

QCoro::Task<void> App::HandleJumpListRedirectFailureAsync(std::optional<JumpListRequest> request, RedirectError error,
                                                          bool jumpElevatedForward)
{
    if (!request)
        co_return;
    // An elevated copy forwards once; a copy that was itself started for
    // that never starts another.
    if (error == RedirectError::AccessDenied && !jumpElevatedForward && !m_hooks.IsAdministrator()) {
        const auto alive = m_lifetime.alive();
        const QStringList arguments{request->ToArguments(), LaunchOptions::JumpElevatedForwardSwitch};
        // pkexec asks on behalf of this process: it stays until the prompt is answered.
        RelaunchOutcome outcome = RelaunchOutcome::Failed;
        // An exception leaves the outcome at Failed, so it ends in the same message as a copy that
        // could not start.
        try {
            // The copy keeps the callable alive in this frame: a coroutine lambda reads its
            // captures from the function object, which would vanish with the App during the wait.
            auto relaunch = m_hooks.RelaunchElevated;
            outcome = co_await relaunch(arguments);
        } catch (const std::exception& e) {
            qCWarning(lcApp) << "jump list: no elevated copy to forward the request:" << e.what();
        }
        if (!alive || outcome != RelaunchOutcome::Failed)
            co_return;
    }
    m_hooks.ShowStartupError(Loc::GetString(QStringLiteral("JumpList_Title")), Loc::GetString(QStringLiteral("JumpList_ActivationFailed")));
}

void App::OnActivated(const QStringList& arguments)
{
    // Queued before the window is checked, so an early request is not lost. An activation without
    // a request only restores the window.
    if (const std::optional<JumpListRequest> request = JumpListRequest::Parse(arguments))
        m_pending.Enqueue(*request, false);
    if (!m_mainWindow) {
        m_restorePending = true;
        return;
    }
    // Queued so that the restore runs from the event loop, after the signal's sender has returned;
    // the window is therefore checked again there.
    QMetaObject::invokeMethod(this, &App::RestoreOrDeferActivation, Qt::QueuedConnection);
}

void App::RestoreOrDeferActivation()
{
    if (!m_mainWindow) {
        m_restorePending = true;
        return;
    }
    m_mainWindow->RestoreFromTray();
    ProcessPendingConnectionsAsync();
}

QCoro::Task<void> App::RegisterAfterTakeoverAsync()
{
    // The shared copy keeps the instance valid through the sleeps even if the App goes away, so no
    // lifetime token is needed here.
    const std::shared_ptr<SingleInstance> instance = m_instance;
    // Each failed attempt is followed by 150 ms, so it gives up after about 5 × 150 = 750 ms.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (instance->FindOrRegister() == SingleInstance::Outcome::Registered)
            co_return;
        co_await QCoro::sleepFor(std::chrono::milliseconds(150));
    }
    qCWarning(lcApp) << "take-over: could not register as the main instance";
}

QCoro::Task<bool> App::TakeOverPreviousInstanceAsync(qint64 parentPid, bool registerAsMain)
{
    const auto alive = m_lifetime.alive();
    bool exited = false;
    // A pid of zero or below, or this process's own, is never passed on to be ended; the take-over
    // then counts as failed because exited stays false.
    if (parentPid > 0 && parentPid != ::getpid()) {
        auto endPrevious = m_hooks.EndPreviousInstance;
        exited = co_await endPrevious(parentPid);
    }
    if (!alive)
        co_return false;
    if (registerAsMain)
        co_await RegisterAfterTakeoverAsync();
    if (!alive)
        co_return false;
    if (exited && m_mainWindow)
        m_mainWindow->RegisterGlobalHotkeysAfterProcessTakeover();
    // RegisterAfterTakeoverAsync returns no result, so the instance is asked instead. If the old
    // process ended but all five attempts failed, the answer is false and the pending requests are
    // dropped.
    co_return exited && (!registerAsMain || m_instance->IsCurrent());
}

QCoro::Task<bool> App::WaitForTakeoverAsync()
{
    const auto alive = m_lifetime.alive();
    // The flag comes first because the take-over may have finished already; its signal is not sent
    // again, and waiting for it would never end.
    if (!m_takeoverDone)
        co_await qCoro(this, &App::takeoverFinished);
    co_return alive&& m_takeoverResult;
}

QCoro::Task<void> App::ProcessPendingConnectionsAsync()
{
    // One run at a time: a second call returns at once, and the loop already running picks up what
    // was queued meanwhile.
    if (m_processing || !m_mainWindow)
        co_return;
    m_processing = true;
    const auto alive = m_lifetime.alive();
    try {
        co_await m_mainWindow->WaitUntilReadyAsync();
        if (!alive)
            co_return;
        const bool tookOver = co_await WaitForTakeoverAsync();
        if (!alive)
            co_return;
        if (!tookOver) {
            m_pending.Clear();
            co_await m_mainWindow->ShowErrorAsync(Loc::GetString(QStringLiteral("JumpList_Title")),
                                                  Loc::GetString(QStringLiteral("JumpList_ActivationFailed")));
        } else {
            while (alive && !ExitCleanup::IsExiting()) {
                std::optional<PendingJumpListQueue::Item> item = m_pending.TryDequeue();
                // No wait lies between finding the queue empty and clearing m_processing, so on
                // the UI thread no request can slip in between and be left behind.
                if (!item)
                    break;
                m_mainWindow->RestoreFromTray();
                m_mainWindow->LeaveCompactMode();
                co_await m_mainWindow->ConnectFromJumpListAsync(item->Request, item->CheckSettingsFirst);
            }
        }
    } catch (const std::exception& e) {
        // Requests not yet taken stay queued for the next call, which can run because the flag is
        // cleared below on this path too.
        qCWarning(lcApp) << "pending jump-list connections stopped:" << e.what();
    }
    if (alive)
        m_processing = false;
}

void App::DeleteConfigPreview()
{
    QFile preview(AppPaths::XrayConfigPreviewFile());
    if (preview.exists() && !preview.remove())
        qCWarning(lcApp) << "could not delete the configuration preview:" << preview.errorString();
}

void App::Restart()
{
    // Clean-up must be run explicitly, because ::exit does not unwind the stack and destructors of
    // local objects are skipped. An exit already under way is not started again.
    if (!ExitCleanup::IsExiting())
        ExitCleanup::Run(ExitPath::Restart);
    // The new process must find the instance name free, or it would hand itself back to us.
    if (g_instanceForRestart)
        g_instanceForRestart->Release();
    const QString program = QCoreApplication::applicationFilePath();
    if (!program.isEmpty() && !QProcess::startDetached(program, {}, QCoreApplication::applicationDirPath()))
        qCWarning(lcApp) << "restart: the new process could not be started";
    ::exit(0);
}
