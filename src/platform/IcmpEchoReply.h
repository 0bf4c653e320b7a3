#pragma once

#include <QString>

#include <chrono>

// How one ICMP echo ended.
enum class IcmpEchoStatus
{
    Success,
    // No reply within the time-out.
    TimedOut,
    // Name resolution failed, the socket could not be opened or the request sent, or an
    // error reply (destination unreachable and the like) came back.
    Failed,
    // Cancel() was called while the echo was pending.
    Canceled,
};

struct IcmpEchoReply
{
    IcmpEchoStatus Status = IcmpEchoStatus::Failed;
    // Time from sending the request to receiving the reply; set on Success.
    std::chrono::microseconds RoundTrip{0};
    // What went wrong, for the log; empty on Success.
    QString Error;
};
