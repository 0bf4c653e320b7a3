#pragma once

#include "platform/IcmpEchoReply.h"

#include <QString>

#include <QCoroTask>

#include <chrono>

// One echo sender: sends one echo request at a time and can abandon it from any thread.
class IIcmpEchoSender
{
public:
    virtual ~IIcmpEchoSender() = default;

    // Sends one echo request to the host (a name is resolved here; IPv4 or IPv6) and
    // waits for the reply, at most the time-out. Never throws.
    virtual QCoro::Task<IcmpEchoReply> SendAsync(QString host, std::chrono::milliseconds timeout) = 0;
    // Ends a pending SendAsync with Canceled (one that starts afterwards ends so at
    // once). Safe to call from any thread while the sender lives.
    virtual void Cancel() = 0;
};
