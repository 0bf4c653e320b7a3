#include "util/EventLoopYield.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <coroutine>

namespace EventLoopYield {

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

} // namespace

QCoro::Task<void> yieldToEventLoop()
{
    co_await YieldAwaiter{};
}

} // namespace EventLoopYield
