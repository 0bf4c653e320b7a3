#pragma once

#include "system/LatencyProbeResult.h"
#include "util/CancellationToken.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>

class IIcmpEcho;

// Measures the round trip of one ICMP echo. Stateless apart from the echo facility;
// any number of probes may run at once.
class PingProbeService
{
public:
    explicit PingProbeService(std::shared_ptr<IIcmpEcho> echo);

    // Never throws for bad input or network trouble (Failed or TimedOut; an error
    // reply such as "destination unreachable" is Failed); a cancellation of the token
    // throws OperationCanceledError.
    QCoro::Task<LatencyProbeResult> ProbeAsync(QString host, std::chrono::milliseconds timeout, CancellationToken token = {}) const;

private:
    std::shared_ptr<IIcmpEcho> m_echo;
};
