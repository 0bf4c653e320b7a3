#include "viewmodels/forms/ProgressDialogForm.h"

#include "system/Loc.h"
#include "util/CancellationToken.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

namespace {

// Lets reports reach the form only while its run lasts: a work that keeps the
// sink and calls it later reaches nothing.
struct ReportGate
{
    std::mutex mutex;
    ProgressDialogForm* form = nullptr;

    void Post(const ProgressDialogUpdate& update)
    {
        std::lock_guard lock(mutex);
        if (!form)
            return;
        ProgressDialogForm* target = form;
        QMetaObject::invokeMethod(
            target, [target, update] { target->ApplyReport(update); }, Qt::QueuedConnection);
    }

    // Queues the end of the work on the form's thread.
    void PostFinished()
    {
        std::lock_guard lock(mutex);
        if (!form)
            return;
        ProgressDialogForm* target = form;
        QMetaObject::invokeMethod(
            target, [target] { emit target->closeRequested(); }, Qt::QueuedConnection);
    }

    void Close()
    {
        std::lock_guard lock(mutex);
        form = nullptr;
    }
};

// The work, with its failure kept instead of thrown, so that the blocking wait on
// the pool thread always returns.
QCoro::Task<void> runKeepingFailure(IDialogService::ProgressWork work, ProgressSink sink, CancellationToken token,
                                    std::exception_ptr& failure)
{
    try {
        co_await work(std::move(sink), std::move(token));
    } catch (...) {
        failure = std::current_exception();
    }
}

bool isCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCanceledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

ProgressDialogForm::ProgressDialogForm(QObject* parent)
    : QObject(parent)
    , m_message(Loc::GetString(QStringLiteral("Dialog_Preparing")))
    , m_workFinished(std::make_shared<std::atomic<bool>>(false))
{}

ProgressDialogForm::~ProgressDialogForm() = default;

void ProgressDialogForm::ApplyReport(const ProgressDialogUpdate& update)
{
    m_message = update.Message;
    if (update.Percent && !std::isnan(*update.Percent)) {
        m_indeterminate = false;
        m_value = std::clamp(*update.Percent, Minimum, Maximum);
    } else {
        m_indeterminate = true;
    }
    emit reportChanged();
}

void ProgressDialogForm::NotifyOpened()
{
    m_open = true;
    // A work that ended before the dialog opened still closes it.
    if (IsWorkFinished())
        emit closeRequested();
}

void ProgressDialogForm::NotifyClosed()
{
    m_open = false;
    if (m_closed)
        return;
    m_closed = true;
    emit closed();
}

QCoro::Task<void> ProgressDialogForm::RunAsync(IDialogService::ProgressWork work)
{
    CancellationSource source;
    auto gate = std::make_shared<ReportGate>();
    gate->form = this;
    auto failure = std::make_shared<std::exception_ptr>();
    const std::shared_ptr<std::atomic<bool>> finished = m_workFinished;

    ProgressSink sink = [gate](const ProgressDialogUpdate& update) { gate->Post(update); };
    const CancellationToken token = source.token();
    const auto wrapper = [work = std::move(work), sink, token, gate, failure, finished]() {
        std::exception_ptr caught;
        QCoro::waitFor(runKeepingFailure(work, sink, token, caught));
        // A cancellation that follows the user's cancel is the expected end, not a failure.
        if (caught && !(token.isCancellationRequested() && isCancellation(caught)))
            *failure = caught;
        finished->store(true, std::memory_order_release);
        gate->PostFinished();
    };
    QFuture<void> running = QtConcurrent::run(wrapper);

    if (!m_closed)
        co_await qCoro(this, &ProgressDialogForm::closed);
    // Closed before the work finished: the user cancelled.
    if (!IsWorkFinished())
        source.cancel();
    // The work decides how soon it honours the token; the dialog is already gone.
    co_await running;
    gate->Close();

    if (*failure)
        std::rethrow_exception(*failure);
    if (source.isCancellationRequested())
        throw OperationCanceledError();
}
