#pragma once

#include "util/CancellationToken.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>

class ServerEntry;

// Measures servers by a real web request through a temporary second core, one
// batch at a time. Reports each tested server once, on the UI thread, with its
// milliseconds or -1 for a failure.
class IRealLatencyProber
{
public:
    using Report = std::function<void(const std::shared_ptr<ServerEntry>& server, int milliseconds)>;

    virtual ~IRealLatencyProber() = default;
    virtual QCoro::Task<void> ProbeAllAsync(QList<std::shared_ptr<ServerEntry>> servers, QList<std::shared_ptr<ServerEntry>> allServers,
                                            Report report, CancellationToken token)
        = 0;
    // Tells the prober whether a TUN session runs (its temporary core must then
    // leave through the real interface). Probers that do not care ignore it.
    virtual void SetTunSessionProvider(std::function<bool()> isTunSessionRunning) { (void)isTunSessionRunning; }
};
