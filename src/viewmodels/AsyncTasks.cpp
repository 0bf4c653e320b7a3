#include "viewmodels/AsyncTasks.h"

#include "util/CancellationToken.h"
#include "viewmodels/ViewModelsLog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace AsyncTasks {

QCoro::Task<void> whenAll(std::vector<QCoro::Task<void>> tasks)
{
    std::exception_ptr firstFailure;
    for (QCoro::Task<void>& task : tasks) {
        try {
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

struct YieldAwaiter
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QObject* context = QAbstractEventDispatcher::instance(QThread::currentThread());
        if (!context)
            context = QCoreApplication::instance();
        QMetaObject::invokeMethod(
            context, [handle]() { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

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

QCoro::Task<void> yieldToEventLoop()
{
    co_await YieldAwaiter{};
}

void detach(QCoro::Task<void> task, const QString& what)
{
    QCoro::Task<void> runner = runDetached(std::move(task), what);
    Q_UNUSED(runner);
}

} // namespace AsyncTasks
