#pragma once

#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>

class ILatencyProber;
class IRealLatencyProber;
class ServerEntry;

// One round of latency tests over a list of servers, in either of the two modes:
// "real" (a request through a short-lived core, all servers in one call) or
// "connect" (a connection per server, at most 16 at once, 3 s each). Every result
// goes to the report callback as it comes, -1 for a failure; what a result does
// to the list is the caller's.
//
// Holds only the probers, which outlive it; after a wait nothing of this object is
// touched, so a round may outlive it. UI thread only.
class LatencyBatch
{
public:
    using ServerPtr = std::shared_ptr<ServerEntry>;
    using ServerList = QList<ServerPtr>;
    using Report = std::function<void(const ServerPtr& server, int milliseconds)>;

    static constexpr int ConnectProbesAtOnce = 16;

    // Either prober may be null: every server of that mode then fails.
    LatencyBatch(ILatencyProber* connectProber, IRealLatencyProber* realProber);

    // `all` is the whole list, for the chains among `servers`.
    QCoro::Task<void> ProbeRealAsync(ServerList servers, ServerList all, Report report) const;
    QCoro::Task<void> ProbeConnectAsync(ServerList servers, ServerList all, Report report) const;

private:
    ILatencyProber* m_connectProber;
    IRealLatencyProber* m_realProber;
};
