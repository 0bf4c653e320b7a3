#pragma once

#include "system/LatencyProbeStatus.h"

#include <optional>

// The outcome of one TCP-connect or ICMP probe. Milliseconds is set only on Success.
class LatencyProbeResult
{
public:
    LatencyProbeStatus Status = LatencyProbeStatus::Failed;
    std::optional<int> Milliseconds;

    static LatencyProbeResult Success(int milliseconds) { return {LatencyProbeStatus::Success, milliseconds}; }
    static LatencyProbeResult TimedOut() { return {LatencyProbeStatus::TimedOut, std::nullopt}; }
    static LatencyProbeResult Failed() { return {LatencyProbeStatus::Failed, std::nullopt}; }

    bool operator==(const LatencyProbeResult& other) const = default;
};
