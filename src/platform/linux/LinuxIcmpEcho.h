#pragma once

#include "platform/IIcmpEcho.h"

#include <memory>

class QThreadPool;

// ICMP echo over the kernel's unprivileged datagram ICMP sockets ("ping sockets",
// allowed by net.ipv4.ping_group_range), falling back to a raw socket where those are
// not allowed but raw ones are (root or CAP_NET_RAW). IPv4 and IPv6. Error replies
// (destination unreachable, time exceeded) are read from the socket's error queue, so
// they end the echo as Failed at once instead of as a time-out.
//
// Each echo blocks one thread of a pool of its own, so the probes' measurements are
// not queued behind other work of the application's pool.
class LinuxIcmpEcho : public IIcmpEcho
{
public:
    LinuxIcmpEcho();
    ~LinuxIcmpEcho() override;

    std::shared_ptr<IIcmpEchoSender> CreateSender() override;

    // Whether this machine lets the process open an ICMP socket of either kind for the
    // address family (for tests that need a real echo).
    static bool CanOpenSocket(bool ipv6);

private:
    std::shared_ptr<QThreadPool> m_pool;
};
