#pragma once

#include "system/LatencyProbeResult.h"
#include "util/CancellationToken.h"

#include <QString>

#include <QCoroTask>

#include <chrono>

// Measures the time of one TCP connection set-up (name resolution included). Nothing
// is sent. Stateless; any number of probes may run at once.
class TcpConnectProbeService
{
public:
    // Never throws for bad input or network trouble (Failed or TimedOut); a cancellation
    // of the token throws OperationCanceledError.
    QCoro::Task<LatencyProbeResult> ProbeAsync(QString host, int port, std::chrono::milliseconds timeout,
                                               CancellationToken token = {}) const;

    // Whole milliseconds of an elapsed time: halves to even, saturated at the int range.
    static int RoundMilliseconds(qint64 nanoseconds);
};
