/*
 * Stores callbacks against a shared cancellation state and runs them once it is cancelled.
 * Registering and cancelling take the same mutex, so a callback is either collected by cancel() or
 * run at once by onCanceled(). In both cases it runs with the mutex released.
 */
#include "util/CancellationToken.h"

#include <vector>

void CancellationToken::Registration::reset()
{
    if (!m_state)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->callbacks.erase(m_id);
    }
    m_state.reset();
    m_id = 0;
}

CancellationToken::Registration CancellationToken::onCanceled(std::function<void()> callback) const
{
    Registration registration;
    if (!m_state || !callback)
        return registration;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->canceled.load(std::memory_order_acquire)) {
            registration.m_state = m_state;
            registration.m_id = m_state->nextId++;
            m_state->callbacks.emplace(registration.m_id, std::move(callback));
            return registration;
        }
    }
    callback();
    return registration;
}

void CancellationSource::cancel()
{
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->canceled.exchange(true, std::memory_order_acq_rel))
            return;
        for (auto& [id, callback] : m_state->callbacks)
            toRun.push_back(std::move(callback));
        m_state->callbacks.clear();
    }
    // Run outside the lock, because a callback that resets or adds a registration takes the same
    // non-recursive mutex.
    for (auto& callback : toRun)
        callback();
}
