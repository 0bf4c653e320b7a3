#pragma once

#include <QThread>

#include <coroutine>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

// A counting semaphore awaited from coroutines.
//
//     auto permit = co_await semaphore.acquireAsync();
//     ... // at most `count` coroutines are here at once
//     // the permit is returned when `permit` goes out of scope
//
// Waiters are served first come, first served: a returned permit goes
// straight to the longest waiter (tryAcquire cannot overtake it), and the
// waiter resumes through the event loop of the thread it awaited on, never
// inside the call that returned the permit. A thread without a running event
// loop (a pool thread) is resumed directly by the releasing call instead.
//
// Any thread may acquire and release. Destroying the semaphore while
// coroutines still wait on it leaves them suspended for good.
class AsyncSemaphore
{
public:
    // Returns its permit when destroyed, unless moved from or released early.
    class Releaser
    {
    public:
        Releaser() = default;
        Releaser(Releaser&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)) {}
        Releaser& operator=(Releaser&& other) noexcept
        {
            if (this != &other) {
                release();
                m_owner = std::exchange(other.m_owner, nullptr);
            }
            return *this;
        }
        Releaser(const Releaser&) = delete;
        Releaser& operator=(const Releaser&) = delete;
        ~Releaser() { release(); }

        // Returns the permit now; later calls and the destructor do nothing.
        void release()
        {
            if (AsyncSemaphore* s = std::exchange(m_owner, nullptr))
                s->release();
        }
        bool ownsPermit() const { return m_owner != nullptr; }
        explicit operator bool() const { return ownsPermit(); }

    private:
        friend class AsyncSemaphore;
        explicit Releaser(AsyncSemaphore* owner) : m_owner(owner) {}
        AsyncSemaphore* m_owner = nullptr;
    };

    class AcquireAwaiter
    {
    public:
        bool await_ready() { return m_semaphore->tryTake(); }
        bool await_suspend(std::coroutine_handle<> handle) { return m_semaphore->enqueue(handle); }
        Releaser await_resume() { return Releaser(m_semaphore); }

    private:
        friend class AsyncSemaphore;
        explicit AcquireAwaiter(AsyncSemaphore* s) : m_semaphore(s) {}
        AsyncSemaphore* m_semaphore;
    };

    explicit AsyncSemaphore(int initialCount);
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // co_await gives a Releaser that owns one permit.
    [[nodiscard]] AcquireAwaiter acquireAsync() { return AcquireAwaiter(this); }
    // A permit when one is free and nobody waits; nothing otherwise.
    [[nodiscard]] std::optional<Releaser> tryAcquire();
    // Returns one permit taken without a Releaser (see Releaser::release).
    void release();

    // Permits free right now.
    int available() const;
    // Coroutines waiting for a permit.
    int waiting() const;

private:
    struct Waiter
    {
        std::coroutine_handle<> handle;
        QThread* thread;
        bool viaEventLoop;
    };

    bool tryTake();
    bool enqueue(std::coroutine_handle<> handle);
    static void resume(const Waiter& waiter);

    mutable std::mutex m_mutex;
    int m_available;
    std::deque<Waiter> m_waiters;
};
