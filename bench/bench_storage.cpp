// Load and save of a large server list and the settings round trip through the
// settings store, against a throw-away data folder.
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "storage/AppPaths.h"
#include "storage/SettingsService.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchHeap.h"
#include "BenchServers.h"

#include <map>

#include <unistd.h>

namespace {

// The CPU time each thread of this process has had so far, in ms, by thread id
// (the scheduler's own account, in nanoseconds).
std::map<long, double> threadCpuMs()
{
    std::map<long, double> cpu;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (stat.open(QIODevice::ReadOnly))
            cpu[tid.toLong()] = double(stat.readLine().split(' ').first().toLongLong()) / 1e6;
    }
    return cpu;
}

// Where one run's CPU went: the calling thread, every other thread (the pool),
// and the one thread that did the most, the thread that does the work.
struct ThreadCpu
{
    double caller = 0;
    double pool = 0;
    double worker = 0;
};

ThreadCpu threadCpuOf(const std::function<void()>& work)
{
    const std::map<long, double> before = threadCpuMs();
    work();
    const std::map<long, double> after = threadCpuMs();
    const long self = long(gettid());
    ThreadCpu r;
    for (const auto& [tid, ms] : after) {
        const auto was = before.find(tid);
        const double used = ms - (was == before.end() ? 0 : was->second);
        (tid == self ? r.caller : r.pool) += used;
        r.worker = std::max(r.worker, used);
    }
    return r;
}

// benchHeapRuns with the CPU counted per thread rather than for the whole
// process (the medians of the timed runs): caller_cpu_ms, pool_cpu_ms and
// work_cpu_ms, the thread that did the most.
void benchHeapRunsPerThread(benchmark::State& state, BenchHeap heap, const std::function<void()>& work,
                            const std::function<void()>& between = {})
{
    std::vector<ThreadCpu> runs;
    benchHeapRuns(
        state, heap, [&] { runs.push_back(threadCpuOf(work)); }, between);
    // The runs before the timed ones warm the heap up.
    const auto warmUps = std::ptrdiff_t(runs.size()) - std::ptrdiff_t(state.iterations());
    if (warmUps > 0)
        runs.erase(runs.begin(), runs.begin() + warmUps);
    std::vector<double> caller;
    std::vector<double> pool;
    std::vector<double> worker;
    for (const ThreadCpu& r : runs) {
        caller.push_back(r.caller);
        pool.push_back(r.pool);
        worker.push_back(r.worker);
    }
    state.counters.erase("cpu_ms");
    state.counters["caller_cpu_ms"] = benchMedian(caller);
    state.counters["pool_cpu_ms"] = benchMedian(pool);
    state.counters["work_cpu_ms"] = benchMedian(worker);
}

struct Fixture
{
    Fixture()
    {
        AppPaths::SetDataDirectoryForTesting(dir.path() + QStringLiteral("/Pelagon"));
        service = std::make_unique<SettingsService>();
    }
    QTemporaryDir dir;
    std::unique_ptr<SettingsService> service;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Each figure comes cold (as a user's first save or load) and with the heap
// kept (CPU against CPU), from repeated runs. The work runs partly on the pool:
// the CPU time is counted per thread, the busiest one being the thread that does
// the work (the caller's for the text of a save, the pool's for a load).
void BM_SaveServers(benchmark::State& state)
{
    auto& f = fixture();
    const auto servers = MakeBenchServers(int(state.range(0)));
    benchHeapRunsPerThread(state, BenchHeap(state.range(1)), [&] { QCoro::waitFor(f.service->SaveServersAsync(servers)); });
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveServers)
    ->Args({20000, int(BenchHeap::Cold)})
    ->Args({20000, int(BenchHeap::Kept)})
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The road the server list's own changes take: a slice at a time between events.
void BM_SaveServersInSlices(benchmark::State& state)
{
    auto& f = fixture();
    const auto servers = MakeBenchServers(int(state.range(0)));
    benchHeapRunsPerThread(state, BenchHeap(state.range(1)), [&] { QCoro::waitFor(f.service->SaveServersInSlicesAsync(servers)); });
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveServersInSlices)
    ->Args({20000, int(BenchHeap::Cold)})
    ->Args({20000, int(BenchHeap::Kept)})
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LoadServers(benchmark::State& state)
{
    auto& f = fixture();
    QCoro::waitFor(f.service->SaveServersAsync(MakeBenchServers(int(state.range(0)))));
    SettingsService::ServerList list;
    bool right = true;
    benchHeapRunsPerThread(
        state, BenchHeap(state.range(1)), [&] { list = QCoro::waitFor(f.service->LoadServersAsync()); },
        [&] {
            // Dropping the list is the caller's business, not part of the load.
            right = right && list.size() == state.range(0);
            list.clear();
        });
    if (!right)
        state.SkipWithError("wrong count");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadServers)
    ->Args({20000, int(BenchHeap::Cold)})
    ->Args({20000, int(BenchHeap::Kept)})
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_SettingsRoundTrip(benchmark::State& state)
{
    auto& f = fixture();
    auto settings = QCoro::waitFor(f.service->LoadSettingsAsync());
    settings->CustomRules = QList<CustomRoutingRule>(50);
    for (auto _ : state) {
        QCoro::waitFor(f.service->SaveSettingsAsync(settings));
        settings = QCoro::waitFor(f.service->ReloadAsync());
    }
}
BENCHMARK(BM_SettingsRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace

PELAGON_BENCHMARK_MAIN()
