/*
 * Decides which host to measure and by which method, then returns the chosen probe's task without
 * awaiting it. A server is first resolved into its hops, and the protocol of the hop dialled first
 * selects ping or TCP connect.
 */
#include "system/LatencyProbeService.h"

#include "config/XrayConfigBuilder.h"
#include "models/ServerEntry.h"
#include "system/PingProbeService.h"
#include "system/SystemLog.h"
#include "system/TcpConnectProbeService.h"
#include "util/TextRules.h"

namespace {

QCoro::Task<LatencyProbeResult> Completed(LatencyProbeResult result)
{
    co_return result;
}

} // namespace

LatencyProbeService::LatencyProbeService(std::shared_ptr<TcpConnectProbeService> tcp, std::shared_ptr<PingProbeService> ping)
    : m_tcp(std::move(tcp))
    , m_ping(std::move(ping))
{}

bool LatencyProbeService::UsesIcmpProbe(const QString& protocol)
{
    return TextRules::EqualsIgnoreCase(protocol, u"hysteria2") || TextRules::EqualsIgnoreCase(protocol, u"wireguard");
}

// Not a coroutine: the body runs during the call, so the server and the list need not outlive it.
// Early failures therefore have to be wrapped by Completed to give a task.
QCoro::Task<LatencyProbeResult> LatencyProbeService::ProbeAsync(const std::shared_ptr<ServerEntry>& server, const ServerList& allServers,
                                                                std::chrono::milliseconds timeout, CancellationToken token) const
{
    if (!server) {
        qCInfo(lcSystem) << "latency probe: no server";
        return Completed(LatencyProbeResult::Failed());
    }
    std::shared_ptr<ServerEntry> exit;
    std::shared_ptr<ServerEntry> entry;
    // A resolved exit is required, while entry stays null for a server that is not a chain; the
    // exit is then the target.
    if (!XrayConfigBuilder::TryResolveHops(server, &allServers, exit, entry) || !exit) {
        qCInfo(lcSystem) << "latency probe: the chain cannot be resolved";
        return Completed(LatencyProbeResult::Failed());
    }
    // The client dials a chain's entry itself; that is the hop to measure.
    const std::shared_ptr<ServerEntry>& target = entry ? entry : exit;
    const QString host = target->Host().value_or(QString());
    // Letter case is ignored, so "WireGuard" is pinged. A missing protocol becomes an empty string
    // and goes to TCP, the only branch that uses the port.
    if (UsesIcmpProbe(target->Protocol().value_or(QString())))
        return m_ping->ProbeAsync(host, timeout, std::move(token));
    return m_tcp->ProbeAsync(host, target->Port(), timeout, std::move(token));
}
