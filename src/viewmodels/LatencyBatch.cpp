/*
 * Runs a round of latency tests and turns the outcome for a server into a call of the report
 * callback. Connect mode starts one coroutine per server and lets a shared semaphore decide how
 * many probe at the same time, while real mode hands the whole list to its prober in a single
 * call.
 */
#include "viewmodels/LatencyBatch.h"

#include "models/ServerEntry.h"
#include "util/AsyncSemaphore.h"
#include "util/CancellationToken.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ILatencyProber.h"
#include "viewmodels/IRealLatencyProber.h"

#include <chrono>
#include <vector>

namespace {

QCoro::Task<void> probeOne(std::shared_ptr<AsyncSemaphore> gate, ILatencyProber* prober, LatencyBatch::ServerPtr server,
                           LatencyBatch::ServerList all, LatencyBatch::Report report)
{
    // The permit is held until this coroutine ends, so the report runs before a waiting probe gets
    // the slot.
    AsyncSemaphore::Releaser permit = co_await gate->acquireAsync();
    int ms = -1;
    if (prober) {
        CancellationToken none;
        const ILatencyProber::Result result = co_await prober->ProbeAsync(server, all, std::chrono::seconds(3), none);
        // A success without a measured time still counts as -1.
        if (result.status == ILatencyProber::Status::Success && result.milliseconds)
            ms = *result.milliseconds;
    }
    report(server, ms);
}

} // namespace

LatencyBatch::LatencyBatch(ILatencyProber* connectProber, IRealLatencyProber* realProber)
    : m_connectProber(connectProber)
    , m_realProber(realProber)
{}

QCoro::Task<void> LatencyBatch::ProbeRealAsync(ServerList servers, ServerList all, Report report) const
{
    if (!m_realProber) {
        for (const ServerPtr& s : servers)
            report(s, -1);
        co_return;
    }
    CancellationToken none;
    co_await m_realProber->ProbeAllAsync(std::move(servers), std::move(all), std::move(report), none);
}

QCoro::Task<void> LatencyBatch::ProbeConnectAsync(ServerList servers, ServerList all, Report report) const
{
    // The tasks share ownership of the gate. With 40 servers, 16 probe at first and 24 wait.
    auto gate = std::make_shared<AsyncSemaphore>(ConnectProbesAtOnce);
    std::vector<QCoro::Task<void>> tasks;
    tasks.reserve(size_t(servers.size()));
    for (const ServerPtr& s : servers)
        tasks.push_back(probeOne(gate, m_connectProber, s, all, report));
    co_await AsyncTasks::whenAll(std::move(tasks));
}
