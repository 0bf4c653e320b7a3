/*
 * Passes the server list's probe requests, and the question whether a TUN session is running, on
 * to a shared RealLatencyProbeService; it keeps no other state.
 */
#include "viewmodels/RealLatencyServiceProber.h"

#include "system/RealLatencyProbeService.h"

RealLatencyServiceProber::RealLatencyServiceProber(std::shared_ptr<RealLatencyProbeService> service) : m_service(std::move(service))
{}

QCoro::Task<void> RealLatencyServiceProber::ProbeAllAsync(QList<std::shared_ptr<ServerEntry>> servers,
                                                          QList<std::shared_ptr<ServerEntry>> allServers, Report report,
                                                          CancellationToken token)
{
    // Held by the coroutine's frame, so the service lives until the probe ends even if this object
    // goes first.
    auto service = m_service;
    co_await service->ProbeAllAsync(std::move(servers), std::move(allServers), std::move(report), std::move(token));
}

void RealLatencyServiceProber::SetTunSessionProvider(std::function<bool()> isTunSessionRunning)
{
    m_service->SetIsTunActive(std::move(isTunSessionRunning));
}
