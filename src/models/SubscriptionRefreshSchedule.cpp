/*
 * Checks refresh intervals against a fixed table in which 0 means off, and derives the next due
 * time from the last attempt.
 */
#include "models/SubscriptionRefreshSchedule.h"

#include <algorithm>

int SubscriptionRefreshSchedule::NormalizeInterval(int minutes)
{
    return std::find(Intervals.begin(), Intervals.end(), minutes) != Intervals.end() ? minutes : 0;
}

int SubscriptionRefreshSchedule::GetIntervalAt(int index)
{
    if (index < 0 || index >= int(Intervals.size()))
        return 0;
    return Intervals[size_t(index)];
}

std::optional<DateTimeOffset> SubscriptionRefreshSchedule::GetNextRefreshAt(int intervalMinutes,
                                                                            const std::optional<DateTimeOffset>& lastAttempt)
{
    const int n = NormalizeInterval(intervalMinutes);
    // An interval of 45 is not in the table, so it becomes 0 and gives no time, just as off does.
    if (n == 0 || !lastAttempt)
        return std::nullopt;
    return lastAttempt->AddTicks(qint64(n) * DateTimeOffset::TicksPerMinute);
}
