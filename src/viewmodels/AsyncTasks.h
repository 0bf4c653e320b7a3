#pragma once

#include "storage/BlockingIo.h"
#include "util/EventLoopYield.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Small helpers for the view models' coroutines that QCoro does not offer.
//
// Tasks start at once when made (QCoro tasks are eager), so "when all" and "when
// any" only wait: they never start anything. Every continuation resumes on the
// thread that awaited.
//
// Fire-and-forget: a task started with detach() runs on by itself; its failure is
// logged, never thrown into the event loop. A member coroutine that may outlive its
// object takes its object's Lifetime token before its first wait and, after every
// wait, leaves at once when the object is gone, touching nothing of it; what it
// needs beyond that (a lock, a service) it owns through shared pointers.
namespace AsyncTasks {

// Owned by an object whose member coroutines wait. Declared as the object's last
// member, it says "gone" before any other member is destroyed. QCoro cannot
// cancel a suspended coroutine (it resumes from the event loop when what it
// awaits completes), so a coroutine checks its token instead. UI thread only.
class Lifetime
{
public:
    class Token
    {
    public:
        explicit operator bool() const { return m_alive && *m_alive; }

    private:
        friend class Lifetime;
        explicit Token(std::shared_ptr<const bool> alive) : m_alive(std::move(alive)) {}
        std::shared_ptr<const bool> m_alive;
    };

    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    ~Lifetime() { *m_alive = false; }

    Token alive() const { return Token(m_alive); }

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Completes when every task has completed. When some failed, the failure of the
// first of them in list order is rethrown, after all have completed.
QCoro::Task<void> whenAll(std::vector<QCoro::Task<void>> tasks);

template <class T>
QCoro::Task<QList<T>> whenAll(std::vector<QCoro::Task<T>> tasks)
{
    QList<T> results;
    results.reserve(qsizetype(tasks.size()));
    std::exception_ptr firstFailure;
    for (QCoro::Task<T>& task : tasks) {
        try {
            results.append(co_await std::move(task));
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    co_return results;
}

namespace Detail {

struct AnyState
{
    int winner = -1;
    std::coroutine_handle<> waiter;
};

template <class T>
QCoro::Task<void> watchOne(QCoro::Task<T> task, std::shared_ptr<AnyState> state, int index)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // The winner is told only which task ended first; its failure stays with it.
    }
    if (state->winner >= 0)
        co_return;
    state->winner = index;
    if (std::coroutine_handle<> waiter = std::exchange(state->waiter, {}))
        waiter.resume();
}

struct AnyAwaiter
{
    std::shared_ptr<AnyState> state;
    bool await_ready() const noexcept { return state->winner >= 0; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
    int await_resume() const noexcept { return state->winner; }
};

} // namespace Detail

// Completes with the index of the first task that completed (successfully or
// not); -1 for an empty list. The others run on; their results are dropped.
template <class T>
QCoro::Task<int> whenAny(std::vector<QCoro::Task<T>> tasks)
{
    if (tasks.empty())
        co_return -1;
    auto state = std::make_shared<Detail::AnyState>();
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        // Each watcher owns its task and finishes on its own after this returns.
        QCoro::Task<void> watcher = Detail::watchOne<T>(std::move(tasks[i]), state, int(i));
        Q_UNUSED(watcher);
    }
    Detail::AnyAwaiter awaiter{state};
    co_return co_await awaiter;
}

using EventLoopYield::yieldToEventLoop;

// Starts nothing: lets an already running task finish on its own. A failure of it
// is logged under `what` (a cancellation is not a failure).
void detach(QCoro::Task<void> task, const QString& what);

// Runs blocking work on the thread pool and resumes on the awaiting thread; the
// work's exception is rethrown in the awaiting coroutine.
template <class F>
auto runOnPool(F work)
{
    return BlockingIo::Run(std::move(work));
}

} // namespace AsyncTasks
