/*
 * Waits for lists of running tasks and lets single tasks finish unattended, in both cases holding
 * back exceptions until they can be dealt with.
 */
#include "viewmodels/AsyncTasks.h"

#include "util/CancellationToken.h"
#include "viewmodels/ViewModelsLog.h"

namespace AsyncTasks {

QCoro::Task<void> whenAll(std::vector<QCoro::Task<void>> tasks)
{
    std::exception_ptr firstFailure;
    for (QCoro::Task<void>& task : tasks) {
        try {
            // Awaiting in list order does not serialise the work, as the tasks are already
            // running. A failure is kept so the remaining tasks are still awaited.
            co_await std::move(task);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

namespace {

QCoro::Task<void> runDetached(QCoro::Task<void> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const OperationCanceledError&) {
        qCDebug(lcViewModels).noquote() << what << "was cancelled";
    } catch (const std::exception& e) {
        qCWarning(lcViewModels).noquote() << what << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcViewModels).noquote() << what << "failed with an unknown error";
    }
}

} // namespace

void detach(QCoro::Task<void> task, const QString& what)
{
    // Dropping the runner does not cancel it: the coroutine frame owns the task and the text until
    // it ends.
    QCoro::Task<void> runner = runDetached(std::move(task), what);
    Q_UNUSED(runner);
}

} // namespace AsyncTasks
