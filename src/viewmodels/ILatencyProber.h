#pragma once

#include "util/CancellationToken.h"

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <memory>
#include <optional>

class ServerEntry;

// Measures one server by a TCP connect (or a ping where the protocol has no TCP
// endpoint); a chain is measured through its entry server, resolved in the list.
class ILatencyProber
{
public:
    enum class Status
    {
        Success = 0,
        TimedOut = 1,
        Failed = 2
    };
    struct Result
    {
        Status status = Status::Failed;
        std::optional<int> milliseconds; // set on success
    };

    virtual ~ILatencyProber() = default;
    // Cancellation ends the task as cancelled (OperationCanceledError).
    virtual QCoro::Task<Result> ProbeAsync(std::shared_ptr<ServerEntry> server, QList<std::shared_ptr<ServerEntry>> allServers,
                                           std::chrono::milliseconds timeLimit, CancellationToken token)
        = 0;
};
