#pragma once

#include "util/AsyncSemaphore.h"

// A mutual-exclusion lock awaited from coroutines:
//
//     auto lock = co_await mutex.lockAsync();
//
// First come, first served; waiters resume through their thread's event loop
// (see AsyncSemaphore). The lock is not recursive: a coroutine that awaits a
// lock it already holds waits for ever.
class AsyncMutex
{
public:
    // Unlocks when destroyed, unless moved from or unlocked early (release()).
    using Guard = AsyncSemaphore::Releaser;

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // co_await gives a Guard that holds the lock.
    [[nodiscard]] AsyncSemaphore::AcquireAwaiter lockAsync() { return m_semaphore.acquireAsync(); }
    // The lock when it is free and nobody waits; nothing otherwise.
    [[nodiscard]] std::optional<Guard> tryLock() { return m_semaphore.tryAcquire(); }

    bool isLocked() const { return m_semaphore.available() == 0; }
    int waiting() const { return m_semaphore.waiting(); }

private:
    AsyncSemaphore m_semaphore{1};
};
