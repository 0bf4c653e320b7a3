/*
 * Runs ProgressDialogForm without a window and checks how a run ends when its work succeeds, fails
 * or is cancelled. A test first calls actAsView to supply the open and close notifications a real
 * view would send, then passes a coroutine to run and inspects the failure it returns. The work
 * executes on another thread, while run keeps an event loop turning on the test's thread, where
 * the opening timer and the report signals are delivered. The view has to be connected before run,
 * which does not return until the whole run has ended.
 */
#include "viewmodels/forms/ProgressDialogForm.h"

#include "util/CancellationToken.h"

#include "FormTestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Outcome
{
    // Null when the run ended normally, so tests use it directly as a yes or no.
    std::exception_ptr failure;
};

// Awaits the run and hands back its failure, so that the blocking wait of the test
// always returns.
QCoro::Task<Outcome> runCaught(ProgressDialogForm& form, IDialogService::ProgressWork work)
{
    Outcome outcome;
    try {
        co_await form.RunAsync(std::move(work));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

std::exception_ptr run(ProgressDialogForm& form, IDialogService::ProgressWork work)
{
    return QCoro::waitFor(runCaught(form, std::move(work))).failure;
}

// What the dialog's view does: opens after `openDelayMs` and closes when asked
// while open.
void actAsView(ProgressDialogForm& form, int openDelayMs = 0)
{
    // A close request that comes before the opening is ignored here, so the form has to ask again
    // once it is open.
    QObject::connect(&form, &ProgressDialogForm::closeRequested, &form, [&form] {
        if (form.IsOpen())
            form.NotifyClosed();
    });
    // Even with a delay of 0 the timer fires only when an event loop turns, so the form opens
    // after RunAsync has started, not during this call.
    QTimer::singleShot(openDelayMs, &form, [&form] { form.NotifyOpened(); });
}

// The pointer must not be null, as rethrowing a null exception_ptr is undefined; callers assert
// that a failure exists first.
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

TEST(ProgressDialogForm, ReportsArriveOnTheUiThreadClampedOrIndeterminate)
{
    ProgressDialogForm form;
    EXPECT_TRUE(form.IsIndeterminate());
    actAsView(form);

    // The form holds only its latest report, so each one is copied as its signal arrives.
    struct Seen
    {
        QString message;
        bool indeterminate;
        double value;
        bool onUiThread;
    };
    QList<Seen> seen;
    QObject::connect(&form, &ProgressDialogForm::reportChanged, &form, [&] {
        seen.append(
            {form.Message(), form.IsIndeterminate(), form.Value(), QThread::currentThread() == QCoreApplication::instance()->thread()});
    });
    // Atomic because the work writes it from its own thread while the test reads it here.
    std::atomic<bool> workOnPool{false};
    const auto failure = run(form, [&workOnPool](ProgressSink sink, CancellationToken) -> QCoro::Task<void> {
        workOnPool = QThread::currentThread() != QCoreApplication::instance()->thread();
        sink({QStringLiteral("Downloading"), 42.5});
        sink({QStringLiteral("Above"), 150.0});
        sink({QStringLiteral("Below"), -3.0});
        sink({QStringLiteral("Unknown"), std::nullopt});
        co_return;
    });
    EXPECT_FALSE(failure);
    EXPECT_TRUE(workOnPool);
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0].message, QStringLiteral("Downloading"));
    EXPECT_FALSE(seen[0].indeterminate);
    EXPECT_DOUBLE_EQ(seen[0].value, 42.5);
    EXPECT_DOUBLE_EQ(seen[1].value, 100.0);
    EXPECT_DOUBLE_EQ(seen[2].value, 0.0);
    EXPECT_TRUE(seen[3].indeterminate);
    for (const Seen& s : seen)
        EXPECT_TRUE(s.onUiThread);
}

TEST(ProgressDialogForm, AFailedWorkClosesTheDialogAndItsFailureIsRaised)
{
    ProgressDialogForm form;
    actAsView(form);
    int closeRequests = 0;
    QObject::connect(&form, &ProgressDialogForm::closeRequested, &form, [&closeRequests] { ++closeRequests; });
    const auto failure = run(form, [](ProgressSink, CancellationToken) -> QCoro::Task<void> {
        throw std::runtime_error("checksum mismatch");
        // Never reached, but it makes the lambda a coroutine: the exception is then stored in the
        // task and raised at the await, instead of leaving the call itself.
        co_return;
    });
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "checksum mismatch");
    }
    EXPECT_GE(closeRequests, 1);
    EXPECT_FALSE(form.IsOpen());
}

TEST(ProgressDialogForm, CancelEndsAsCancelledWhetherTheWorkHonoursTheTokenOrNot)
{
    // One work throws on the cancelled token and the other returns normally; both runs must end
    // with OperationCanceledError.
    for (const bool honours : {true, false}) {
        SCOPED_TRACE(honours ? "honours the token" : "ignores the token");
        ProgressDialogForm form;
        actAsView(form);
        // The user presses Cancel once the work has reported.
        QObject::connect(&form, &ProgressDialogForm::reportChanged, &form, [&form] { form.NotifyClosed(); });
        std::atomic<bool> sawCancel{false};
        const auto failure = run(form, [&sawCancel, honours](ProgressSink sink, CancellationToken token) -> QCoro::Task<void> {
            sink({QStringLiteral("Working"), 10.0});
            // The limit of 10 s lets a token that is never cancelled fail the sawCancel check
            // instead of hanging the test.
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!token.isCancellationRequested() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            sawCancel = token.isCancellationRequested();
            if (honours)
                token.throwIfCancellationRequested();
            co_return; // completes as if nothing happened
        });
        EXPECT_TRUE(sawCancel);
        ASSERT_TRUE(failure);
        EXPECT_TRUE(isCancellation(failure));
    }
}

TEST(ProgressDialogForm, AWorkThatEndsBeforeTheDialogOpenedStillClosesIt)
{
    ProgressDialogForm form;
    // The work returns at once but the view opens after 50 ms, so the close can only succeed after
    // the opening.
    actAsView(form, 50);
    std::atomic<bool> done{false};
    const auto failure = run(form, [&done](ProgressSink, CancellationToken) -> QCoro::Task<void> {
        done = true;
        co_return;
    });
    EXPECT_FALSE(failure);
    EXPECT_TRUE(done);
    EXPECT_TRUE(form.IsWorkFinished());
    EXPECT_FALSE(form.IsOpen());
}

TEST(ProgressDialogForm, AWorkThatCancelsOnItsOwnIsAFailureLikeAnyOther)
{
    ProgressDialogForm form;
    actAsView(form);
    const auto failure = run(form, [](ProgressSink, CancellationToken) -> QCoro::Task<void> {
        throw OperationCanceledError();
        co_return;
    });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(isCancellation(failure));
}
