#pragma once

#include "platform/IIcmpEcho.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>

// An echo facility the test scripts: every echo ends with Reply after Delay, unless
// Hang is set (then it waits for its time-out, as a silent host does) or the sender is
// cancelled first. Records the hosts and time-outs it was asked for.
class FakeIcmpEcho : public IIcmpEcho
{
public:
    std::shared_ptr<IIcmpEchoSender> CreateSender() override;

    IcmpEchoReply Reply;
    std::chrono::milliseconds Delay{0};
    bool Hang = false;

    QStringList Hosts;
    QList<std::chrono::milliseconds> Timeouts;
    std::atomic<int> Cancels{0};
};
