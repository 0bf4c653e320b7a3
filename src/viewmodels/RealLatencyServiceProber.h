#pragma once

#include "viewmodels/IRealLatencyProber.h"

#include <memory>

class RealLatencyProbeService;

// The server list's view of the real-latency probe through a temporary second core.
class RealLatencyServiceProber : public IRealLatencyProber
{
public:
    explicit RealLatencyServiceProber(std::shared_ptr<RealLatencyProbeService> service);

    QCoro::Task<void> ProbeAllAsync(QList<std::shared_ptr<ServerEntry>> servers, QList<std::shared_ptr<ServerEntry>> allServers,
                                    Report report, CancellationToken token) override;
    void SetTunSessionProvider(std::function<bool()> isTunSessionRunning) override;

private:
    std::shared_ptr<RealLatencyProbeService> m_service;
};
