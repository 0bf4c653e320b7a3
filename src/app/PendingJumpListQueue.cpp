/*
 * A mutex-guarded FIFO; testing for emptiness and removing happen under one lock in TryDequeue, so
 * two callers cannot take the same item, and an empty queue yields nullopt instead of waiting.
 */
#include "app/PendingJumpListQueue.h"

void PendingJumpListQueue::Enqueue(JumpListRequest request, bool checkSettingsFirst)
{
    QMutexLocker lock(&m_lock);
    m_items.enqueue({std::move(request), checkSettingsFirst});
}

std::optional<PendingJumpListQueue::Item> PendingJumpListQueue::TryDequeue()
{
    QMutexLocker lock(&m_lock);
    if (m_items.isEmpty())
        return std::nullopt;
    return m_items.dequeue();
}

void PendingJumpListQueue::Clear()
{
    QMutexLocker lock(&m_lock);
    m_items.clear();
}

bool PendingJumpListQueue::IsEmpty() const
{
    QMutexLocker lock(&m_lock);
    return m_items.isEmpty();
}
