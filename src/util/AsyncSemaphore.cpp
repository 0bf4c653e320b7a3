#include "util/AsyncSemaphore.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>

AsyncSemaphore::AsyncSemaphore(int initialCount) : m_available(initialCount < 0 ? 0 : initialCount)
{}

bool AsyncSemaphore::tryTake()
{
    std::lock_guard lock(m_mutex);
    if (m_available > 0 && m_waiters.empty()) {
        --m_available;
        return true;
    }
    return false;
}

std::optional<AsyncSemaphore::Releaser> AsyncSemaphore::tryAcquire()
{
    if (!tryTake())
        return std::nullopt;
    return Releaser(this);
}

bool AsyncSemaphore::enqueue(std::coroutine_handle<> handle)
{
    QThread* thread = QThread::currentThread();
    // The main thread runs its loop sooner or later (posted events wait for
    // exec()); other threads only when they are inside an event loop now.
    const bool isMainThread = QCoreApplication::instance() && QCoreApplication::instance()->thread() == thread;
    const bool viaEventLoop = QAbstractEventDispatcher::instance(thread) != nullptr && (isMainThread || thread->loopLevel() > 0);

    std::lock_guard lock(m_mutex);
    if (m_available > 0 && m_waiters.empty()) {
        // A permit came back between await_ready and here: go on without suspending.
        --m_available;
        return false;
    }
    m_waiters.push_back(Waiter{handle, thread, viaEventLoop});
    return true;
}

void AsyncSemaphore::release()
{
    Waiter next;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiters.empty()) {
            ++m_available;
            return;
        }
        // The permit passes to the longest waiter directly.
        next = m_waiters.front();
        m_waiters.pop_front();
    }
    resume(next);
}

void AsyncSemaphore::resume(const Waiter& waiter)
{
    if (waiter.viaEventLoop) {
        if (QObject* dispatcher = QAbstractEventDispatcher::instance(waiter.thread)) {
            QMetaObject::invokeMethod(
                dispatcher, [handle = waiter.handle] { handle.resume(); }, Qt::QueuedConnection);
            return;
        }
    }
    waiter.handle.resume();
}

int AsyncSemaphore::available() const
{
    std::lock_guard lock(m_mutex);
    return m_available;
}

int AsyncSemaphore::waiting() const
{
    std::lock_guard lock(m_mutex);
    return int(m_waiters.size());
}
