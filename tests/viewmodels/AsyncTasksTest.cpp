/*
 * Exercises the coroutine helpers with short timers on a real event loop: waiting for all tasks or
 * for the first, running work on a pool thread, yielding to queued events, and detaching work that
 * nobody awaits. QCoro tasks start running when they are called, so delays begin when a task is
 * made, not when it is awaited. Objects that a coroutine refers to must therefore outlive its
 * waits, which is why several tests let leftover timers run out before their locals go.
 */
#include "viewmodels/AsyncTasks.h"

#include "ViewModelTestSupport.h"

#include <QCoroTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value)
{
    // The timer lives in the coroutine's frame, which keeps it alive across the wait.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
    co_return value;
}

// Only the pointer is kept during the wait, so the message must outlive it; the callers pass
// string literals.
QCoro::Task<int> failAfter(std::chrono::milliseconds delay, const char* message)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
    throw std::runtime_error(message);
}

QCoro::Task<void> nothingAfter(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

} // namespace

TEST(AsyncTasks, WhenAllWaitsForEveryTaskAndKeepsTheirOrder)
{
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(valueAfter(30ms, 1));
    tasks.push_back(valueAfter(0ms, 2));
    tasks.push_back(valueAfter(10ms, 3));
    // The tasks end in the order 2, 3, 1, but the results follow their places in the vector.
    EXPECT_EQ(TestAwait::run(AsyncTasks::whenAll(std::move(tasks))), (QList<int>{1, 2, 3}));
}

TEST(AsyncTasks, WhenAllRethrowsTheFirstFailureOnlyAfterEveryTaskEnded)
{
    bool slowOneEnded = false;
    // The lambda has a name because its coroutine uses the captures after the wait, and they live
    // in the lambda object. The two below are temporaries, gone by the time they resume, which
    // works only because they capture nothing.
    auto slow = [&]() -> QCoro::Task<void> {
        co_await nothingAfter(40ms);
        slowOneEnded = true;
    };
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(slow());
    tasks.push_back([]() -> QCoro::Task<void> { co_await failAfter(0ms, "first"); }());
    tasks.push_back([]() -> QCoro::Task<void> { co_await failAfter(10ms, "second"); }());
    try {
        TestAwait::run(AsyncTasks::whenAll(std::move(tasks)));
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    // The failures come at about 0 and 10 ms and this task ends at 40, so the flag shows that
    // neither of them cut the wait short.
    EXPECT_TRUE(slowOneEnded);
}

TEST(AsyncTasks, WhenAnyGivesTheFirstToEndEvenWhenItFailed)
{
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(valueAfter(200ms, 1));
    tasks.push_back(failAfter(10ms, "x"));
    tasks.push_back(valueAfter(50ms, 3));
    // The answer is a position, not a value: the task failing after 10 ms is at index 1.
    EXPECT_EQ(TestAwait::run(AsyncTasks::whenAny(std::move(tasks))), 1);

    std::vector<QCoro::Task<int>> done;
    done.push_back(valueAfter(100ms, 1));
    done.push_back([]() -> QCoro::Task<int> { co_return 7; }());
    // The second task had ended before whenAny saw it, and the result is its index 1, not its
    // value 7.
    EXPECT_EQ(TestAwait::run(AsyncTasks::whenAny(std::move(done))), 1);
    EXPECT_EQ(TestAwait::run(AsyncTasks::whenAny(std::vector<QCoro::Task<int>>{})), -1);

    // The others ran on; let them end before the test does.
    bool later = false;
    QTimer::singleShot(300, [&]() { later = true; });
    EXPECT_TRUE(TestAwait::spinUntil([&]() { return later; }));
}

TEST(AsyncTasks, PoolWorkResumesOnTheAwaitingThread)
{
    QThread* const ui = QThread::currentThread();
    QThread* worker = nullptr;
    QThread* resumedOn = nullptr;
    auto body = [&]() -> QCoro::Task<int> {
        auto work = [&]() {
            worker = QThread::currentThread();
            return 42;
        };
        const int value = co_await AsyncTasks::runOnPool(std::move(work));
        resumedOn = QThread::currentThread();
        co_return value;
    };
    EXPECT_EQ(TestAwait::run(body()), 42);
    EXPECT_NE(worker, ui);
    // The code after co_await must be back on the starting thread, since a pool thread may not
    // touch objects that belong to the user interface.
    EXPECT_EQ(resumedOn, ui);

    auto failing = []() -> QCoro::Task<void> {
        auto work = []() { throw std::runtime_error("disk gone"); };
        co_await AsyncTasks::runOnPool(std::move(work));
    };
    EXPECT_THROW(TestAwait::run(failing()), std::runtime_error);
}

TEST(AsyncTasks, YieldLetsQueuedEventsRunFirst)
{
    QStringList order;
    auto body = [&]() -> QCoro::Task<void> {
        // Queued before the yield, so it has to run first; a yield that resumed at once would give
        // the opposite order.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&]() { order << QStringLiteral("posted"); }, Qt::QueuedConnection);
        co_await AsyncTasks::yieldToEventLoop();
        order << QStringLiteral("resumed");
    };
    TestAwait::run(body());
    EXPECT_EQ(order, (QStringList{"posted", "resumed"}));
}

// An object that starts a coroutine which outlives it: the coroutine checks its
// guard after the wait and leaves the object alone.
class Owner : public QObject
{
public:
    // Points to a counter outside the object, which can still be read after the object is deleted.
    int* touched = nullptr;
    QCoro::Task<void> work()
    {
        // The guard must be made before the wait and lives in the coroutine's frame. QPointer
        // turns null when the object is destroyed, which a plain this could not tell.
        QPointer<Owner> self(this);
        co_await nothingAfter(20ms);
        if (!self)
            co_return;
        ++*self->touched;
    }
};

TEST(AsyncTasks, DetachedWorkOfADestroyedObjectEndsQuietly)
{
    int touched = 0;
    auto* owner = new Owner;
    owner->touched = &touched;
    AsyncTasks::detach(owner->work(), QStringLiteral("test work"));
    // Deleted during the 20 ms wait; the 60 ms timer then gives the coroutine time to resume and
    // leave.
    delete owner;
    bool later = false;
    QTimer::singleShot(60, [&]() { later = true; });
    ASSERT_TRUE(TestAwait::spinUntil([&]() { return later; }));
    EXPECT_EQ(touched, 0);

    // A failure of detached work goes to the log, not to the event loop.
    AsyncTasks::detach([]() -> QCoro::Task<void> { co_await failAfter(0ms, "boom"); }(), QStringLiteral("failing"));
    bool after = false;
    QTimer::singleShot(30, [&]() { after = true; });
    EXPECT_TRUE(TestAwait::spinUntil([&]() { return after; }));
}
