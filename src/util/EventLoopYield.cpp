#include "util/EventLoopYield.h"

#include "util/SliceBudget.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoroTimer>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <coroutine>

namespace EventLoopYield {

namespace {

// Without an event loop of its own the thread cannot run a timer.
struct PostedYield
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle]() { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<void> yieldToEventLoop()
{
    if (!QAbstractEventDispatcher::instance(QThread::currentThread())) {
        co_await PostedYield{};
        co_return;
    }
    // A zero timer, not a posted event: the loop hands out posted events before
    // the timers and input that fell due meanwhile, so slices resumed by posted
    // events would run back to back while a frame's timer waits behind both.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(0);
    co_await timer;
}

QCoro::Task<void> endSlice(SliceBudget& budget)
{
    co_await yieldToEventLoop();
    budget.restart();
}

} // namespace EventLoopYield
