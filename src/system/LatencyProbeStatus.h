#pragma once

// How a latency probe ended.
enum class LatencyProbeStatus : int
{
    // The connection was made or the echo came back; the time is known.
    Success = 0,
    // The probe's own time-out ended it.
    TimedOut = 1,
    // Bad input, a chain that cannot be resolved, a network error or an error reply.
    Failed = 2,
};
