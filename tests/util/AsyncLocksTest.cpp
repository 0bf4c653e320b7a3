/*
 * Tests ordering, permit counts and guard ownership by starting coroutines that queue for a mutex
 * or semaphore. A QCoro task runs at once up to the first co_await that must wait, so a test can
 * check the queue as soon as its tasks exist. QCoro::waitFor or processEvents then turns the event
 * loop that resumes the waiters. The coroutines write through raw pointers to the test's locals,
 * which therefore must outlive the tasks.
 */
#include "util/AsyncMutex.h"
#include "util/AsyncSemaphore.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Takes the mutex, records its id, and holds the lock until *gate opens.
QCoro::Task<> holdMutex(AsyncMutex* mutex, int id, std::vector<int>* order, const bool* gate)
{
    auto lock = co_await mutex->lockAsync();
    order->push_back(id);
    while (!*gate)
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
}

QCoro::Task<> limited(AsyncSemaphore* semaphore, int* inside, int* peak, int* done)
{
    // The permit lives in the coroutine frame and goes back when the body ends, after the counters
    // are updated.
    auto permit = co_await semaphore->acquireAsync();
    ++*inside;
    *peak = std::max(*peak, *inside);
    // Suspending while inside lets other coroutines enter. Without it each task would finish
    // before the next one started, and the peak would never pass 1.
    co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    --*inside;
    ++*done;
}

QCoro::Task<> acquireOnce(AsyncSemaphore* semaphore, bool* acquired)
{
    auto permit = co_await semaphore->acquireAsync();
    *acquired = true;
}

void processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

TEST(AsyncLocksTest, MutexServesWaitersInArrivalOrder)
{
    AsyncMutex mutex;
    std::vector<int> order;
    // With the gate closed the first task keeps the lock, so the other four have to queue behind
    // it.
    bool gate = false;
    std::vector<QCoro::Task<>> tasks;
    for (int id = 0; id < 5; ++id)
        tasks.push_back(holdMutex(&mutex, id, &order, &gate));
    // The first one took the free lock at once; the rest queue.
    EXPECT_EQ(order, std::vector<int>{0});
    EXPECT_TRUE(mutex.isLocked());
    EXPECT_EQ(mutex.waiting(), 4);
    gate = true;
    for (auto& t : tasks)
        QCoro::waitFor(t);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_EQ(mutex.waiting(), 0);
}

TEST(AsyncLocksTest, SemaphoreNeverAdmitsMoreThanItsCount)
{
    AsyncSemaphore semaphore(3);
    int inside = 0;
    int peak = 0;
    int done = 0;
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < 12; ++i)
        tasks.push_back(limited(&semaphore, &inside, &peak, &done));
    EXPECT_EQ(semaphore.available(), 0);
    // Twelve tasks compete for three permits, which leaves 12 - 3 = 9 queued.
    EXPECT_EQ(semaphore.waiting(), 9);
    for (auto& t : tasks)
        QCoro::waitFor(t);
    EXPECT_EQ(done, 12);
    // Exactly 3: a lower peak would mean permits left idle, a higher one too many admitted.
    EXPECT_EQ(peak, 3);
    EXPECT_EQ(semaphore.available(), 3);
}

TEST(AsyncLocksTest, GuardReleasesOnceWhenDestroyedMovedOrReleasedEarly)
{
    AsyncSemaphore semaphore(2);
    {
        auto a = semaphore.tryAcquire();
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(semaphore.available(), 1);
        // Moving passes on the permit without returning it, so the count stays at 1 and the source
        // owns nothing.
        AsyncSemaphore::Releaser moved = std::move(*a);
        EXPECT_FALSE(a->ownsPermit());
        EXPECT_TRUE(moved.ownsPermit());
        EXPECT_EQ(semaphore.available(), 1);
        moved.release();
        // A second release must do nothing; otherwise the count would reach 3.
        moved.release();
        EXPECT_EQ(semaphore.available(), 2);
    }
    EXPECT_EQ(semaphore.available(), 2);

    AsyncMutex mutex;
    {
        auto lock = mutex.tryLock();
        ASSERT_TRUE(lock.has_value());
        EXPECT_TRUE(mutex.isLocked());
        EXPECT_FALSE(mutex.tryLock().has_value());
    }
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncLocksTest, WaiterResumesThroughTheEventLoopNotInsideRelease)
{
    AsyncSemaphore semaphore(1);
    auto held = semaphore.tryAcquire();
    ASSERT_TRUE(held.has_value());
    bool acquired = false;
    QCoro::Task<> waiter = acquireOnce(&semaphore, &acquired);
    EXPECT_FALSE(acquired);

    held->release();
    // The permit is handed over, but the waiter has not run yet ...
    EXPECT_FALSE(acquired);
    EXPECT_EQ(semaphore.available(), 0);
    // ... and a newcomer cannot take the permit meant for it.
    EXPECT_FALSE(semaphore.tryAcquire().has_value());

    processEvents();
    EXPECT_TRUE(acquired);
    QCoro::waitFor(waiter);
    // The coroutine's own permit was returned when its body ended.
    EXPECT_EQ(semaphore.available(), 1);
}

TEST(AsyncLocksTest, WaiterResumesOnItsOwnThreadWhenReleasedElsewhere)
{
    AsyncMutex mutex;
    auto held = mutex.tryLock();
    ASSERT_TRUE(held.has_value());

    QThread* resumedOn = nullptr;
    // The pointers are parameters, not captures: parameters are copied into the coroutine frame,
    // while the closure is a temporary that is gone before the coroutine resumes.
    auto task = [](AsyncMutex* m, QThread** where) -> QCoro::Task<> {
        auto lock = co_await m->lockAsync();
        *where = QThread::currentThread();
    }(&mutex, &resumedOn);

    AsyncMutex::Guard guard = std::move(*held);
    QThread* releaser = QThread::create([&guard] { guard.release(); });
    releaser->start();
    // This blocks without running the event loop, so the waiter can resume on this thread only in
    // waitFor below.
    releaser->wait();
    delete releaser;

    QCoro::waitFor(task);
    EXPECT_EQ(resumedOn, QThread::currentThread());
    EXPECT_FALSE(mutex.isLocked());
}
