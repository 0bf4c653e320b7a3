/*
 * Forwards a probe to the shared service and translates its answer into the status and
 * milliseconds of the interface.
 */
#include "viewmodels/LatencyProber.h"

#include "system/LatencyProbeService.h"

LatencyProber::LatencyProber(std::shared_ptr<LatencyProbeService> service) : m_service(std::move(service))
{}

QCoro::Task<ILatencyProber::Result> LatencyProber::ProbeAsync(std::shared_ptr<ServerEntry> server,
                                                              QList<std::shared_ptr<ServerEntry>> allServers,
                                                              std::chrono::milliseconds timeLimit, CancellationToken token)
{
    // The local share keeps the service alive through the wait, even if this object is destroyed
    // meanwhile.
    auto service = m_service;
    const LatencyProbeResult probed = co_await service->ProbeAsync(server, allServers, timeLimit, token);
    Result result;
    switch (probed.Status) {
    case LatencyProbeStatus::Success:
        result.status = Status::Success;
        break;
    case LatencyProbeStatus::TimedOut:
        result.status = Status::TimedOut;
        break;
    case LatencyProbeStatus::Failed:
        result.status = Status::Failed;
        break;
    }
    // Copied whatever the status is, so a caller has to look at the status before it uses the
    // time.
    result.milliseconds = probed.Milliseconds;
    co_return result;
}
