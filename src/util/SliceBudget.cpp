/*
 * Counts finished items and reads the clock at every m_checkEvery-th one to see whether the budget
 * has passed since restart, which resets the counters and start time.
 */
#include "util/SliceBudget.h"

#include <algorithm>

SliceBudget::SliceBudget(std::chrono::nanoseconds budget, int checkEvery, Clock clock)
    : m_budget(budget)
    , m_checkEvery(std::max(1, checkEvery))
    , m_clock(std::move(clock))
{
    restart();
}

std::chrono::nanoseconds SliceBudget::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

bool SliceBudget::itemDone()
{
    // Once reached, the item limit keeps answering true until restart.
    if (m_maxItems > 0 && ++m_inSlice >= m_maxItems)
        return true;
    if (++m_sinceCheck < m_checkEvery)
        return false;
    m_sinceCheck = 0;
    return now() - m_sliceStart >= m_budget;
}

void SliceBudget::restart()
{
    m_sinceCheck = 0;
    m_inSlice = 0;
    m_sliceStart = now();
}
