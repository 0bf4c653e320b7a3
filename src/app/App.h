#pragma once

#include "app/ExitCleanup.h"
#include "app/LaunchOptions.h"
#include "app/PendingJumpListQueue.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/IElevation.h"

#include <QObject>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>

class IMainWindowShell;
class SingleInstance;

// The application's launch sequence and its once-per-process state: single
// instance, forwarded activations, take-over, the jump-list queue and the exit
// paths. Lives on the UI thread.
class App : public QObject
{
    Q_OBJECT
public:
    // What the launch sequence needs from outside; every member has a working
    // default except CreateMainWindow.
    struct Hooks
    {
        std::function<std::unique_ptr<IMainWindowShell>(LaunchMode)> CreateMainWindow;
        // Ends a duplicate at once, with no exit clean-up (default: _exit(0)).
        std::function<void()> ExitDuplicateInstance;
        // Tells a person that a jump-list request could not be handed over.
        std::function<void(QString title, QString message)> ShowStartupError;
        // Ends the process that started an elevated relaunch (default: ProcessTakeover).
        std::function<QCoro::Task<bool>(qint64 pid)> EndPreviousInstance;
        std::function<void()> WriteStartLine;
        // Whether this process runs with administrator rights (default: AdminHelper).
        std::function<bool()> IsAdministrator;
        // Starts this program again elevated with the arguments and completes
        // once the password prompt has been answered (default: pkexec with an
        // argument vector, which needs this process alive until then).
        std::function<QCoro::Task<RelaunchOutcome>(const QStringList& arguments)> RelaunchElevated;
    };

    // Why a jump-list request could not be handed to the main instance.
    enum class RedirectError
    {
        Other,
        // The main instance runs elevated; this process may not reach it.
        AccessDenied,
    };

    enum class LaunchResult
    {
        MainInstance, // the main window exists
        Duplicate,    // handed over (or not) and ending
    };

    App(std::shared_ptr<SingleInstance> instance, Hooks hooks, QObject* parent = nullptr);
    ~App() override;

    static App* Current();

    LaunchResult OnLaunched(const QStringList& arguments);

    IMainWindowShell* MainWindow() const { return m_mainWindow.get(); }
    PendingJumpListQueue& PendingJumpListRequests() { return m_pending; }
    bool RestorePending() const { return m_restorePending; }
    bool IsProcessingPendingConnections() const { return m_processing; }
    bool TakeoverCompleted() const { return m_takeoverDone; }
    bool TakeoverResult() const { return m_takeoverResult; }

    // What a second start hands over: the program path and its jump-list
    // request arguments, the only part the main instance reads. Each is cut just
    // past the longest the request rules read, so the main instance reads the
    // same request (or the same malformed one) from any command line, and the
    // message always fits the channel.
    static QStringList ForwardedArguments(const QStringList& arguments);

    // Part of the launch, public for tests.
    bool TryRedirectToExistingInstance(bool startMinimized, const std::optional<JumpListRequest>& request, const QStringList& arguments);
    // Without a request: nothing. Access denied and not yet elevated: one
    // elevated copy forwards the request, and a dismissed password prompt ends it
    // without a word; otherwise (that copy failing to start included) the person
    // is told.
    QCoro::Task<void> HandleJumpListRedirectFailureAsync(std::optional<JumpListRequest> request, RedirectError error,
                                                         bool jumpElevatedForward);
    // A duplicate that still waits for the password prompt of the elevated copy it
    // started: the event loop must run until it ends the process.
    bool IsEndingDuplicate() const { return m_endingDuplicate; }
    QCoro::Task<bool> TakeOverPreviousInstanceAsync(qint64 parentPid, bool registerAsMain);
    QCoro::Task<void> ProcessPendingConnectionsAsync();
    void OnActivated(const QStringList& arguments);

    // Deletes the configuration preview; a missing file is no error.
    static void DeleteConfigPreview();
    // Clean-up ("EXIT App.Restart (relaunch)", TUN), then a fresh start of this
    // program with no arguments, then exit code 0. Does not return.
    [[noreturn]] static void Restart();

signals:
    void takeoverFinished();

private:
    void RestoreOrDeferActivation();
    QCoro::Task<void> RegisterAfterTakeoverAsync();
    QCoro::Task<bool> WaitForTakeoverAsync();
    // Tells of a failed hand-over (when there is one), then ends this duplicate.
    QCoro::Task<void> EndDuplicateAsync(std::optional<JumpListRequest> request, std::optional<RedirectError> error,
                                        bool jumpElevatedForward);

    std::shared_ptr<SingleInstance> m_instance;
    Hooks m_hooks;
    std::unique_ptr<IMainWindowShell> m_mainWindow;
    PendingJumpListQueue m_pending;
    bool m_restorePending = false;
    bool m_processing = false;
    bool m_takeoverDone = true;
    bool m_takeoverResult = true;
    bool m_endingDuplicate = false;
    AsyncTasks::Lifetime m_lifetime;
};
