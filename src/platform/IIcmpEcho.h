#pragma once

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>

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

// One echo sender: sends one echo request at a time and can abandon it from any thread.
class IIcmpEchoSender
{
public:
    virtual ~IIcmpEchoSender() = default;

    // Sends one echo request to the host (a name is resolved here; IPv4 or IPv6) and
    // waits for the reply, at most the time-out. Never throws.
    virtual QCoro::Task<IcmpEchoReply> SendAsync(QString host, std::chrono::milliseconds timeout) = 0;
    // Ends a pending SendAsync with Canceled; harmless when nothing is pending. Safe to
    // call from any thread while the sender lives.
    virtual void Cancel() = 0;
};

// The machine's ICMP echo facility.
class IIcmpEcho
{
public:
    virtual ~IIcmpEcho() = default;

    virtual std::shared_ptr<IIcmpEchoSender> CreateSender() = 0;
};
