#pragma once

#include "viewmodels/ILatencyProber.h"

#include <memory>

class LatencyProbeService;

// The view models' view of the real TCP-connect and ping probes.
class LatencyProber : public ILatencyProber
{
public:
    explicit LatencyProber(std::shared_ptr<LatencyProbeService> service);

    QCoro::Task<Result> ProbeAsync(std::shared_ptr<ServerEntry> server, QList<std::shared_ptr<ServerEntry>> allServers,
                                   std::chrono::milliseconds timeLimit, CancellationToken token) override;

private:
    std::shared_ptr<LatencyProbeService> m_service;
};
