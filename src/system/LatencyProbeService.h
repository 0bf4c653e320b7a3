#pragma once

#include "system/LatencyProbeResult.h"
#include "util/CancellationToken.h"

#include <QList>

#include <QCoroTask>

#include <chrono>
#include <memory>

class PingProbeService;
class ServerEntry;
class TcpConnectProbeService;

// The one entry point of the connect-mode latency: resolves a chain to the server that
// is dialled first and measures it by ICMP echo (hysteria2, wireguard: UDP protocols)
// or by TCP connect (all others). The chain's exit is not measured.
class LatencyProbeService
{
public:
    using ServerList = QList<std::shared_ptr<ServerEntry>>;

    LatencyProbeService(std::shared_ptr<TcpConnectProbeService> tcp, std::shared_ptr<PingProbeService> ping);

    // Failed at once, without network activity, for no server or a chain that cannot
    // be resolved. A cancellation of the token throws OperationCanceledError.
    QCoro::Task<LatencyProbeResult> ProbeAsync(const std::shared_ptr<ServerEntry>& server, const ServerList& allServers,
                                               std::chrono::milliseconds timeout, CancellationToken token = {}) const;

    // Whether the protocol's traffic goes over UDP, so that only an echo can measure it.
    static bool UsesIcmpProbe(const QString& protocol);

private:
    std::shared_ptr<TcpConnectProbeService> m_tcp;
    std::shared_ptr<PingProbeService> m_ping;
};
