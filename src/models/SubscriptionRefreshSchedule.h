#pragma once

#include "util/DateTimeOffset.h"

#include <array>
#include <optional>

// The allowed automatic refresh intervals of a subscription and its next refresh time.
class SubscriptionRefreshSchedule
{
public:
    // Off, 1 hour, 6 hours, 12 hours, 24 hours; in minutes.
    static constexpr std::array<int, 5> Intervals{0, 60, 360, 720, 1440};

    // The value when it is one of Intervals, otherwise 0.
    static int NormalizeInterval(int minutes);
    // Intervals[index]; 0 for an index outside the table.
    static int GetIntervalAt(int index);
    // The last attempt plus the normalised interval, keeping the attempt's offset;
    // no value when the interval normalises to 0 or there was no attempt.
    static std::optional<DateTimeOffset> GetNextRefreshAt(int intervalMinutes, const std::optional<DateTimeOffset>& lastAttempt);
};
