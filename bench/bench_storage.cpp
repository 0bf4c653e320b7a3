// Load and save of a large server list and the settings round trip through the
// settings store, against a throw-away data folder.
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "storage/AppPaths.h"
#include "storage/SettingsService.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchHeap.h"
#include "BenchServers.h"

namespace {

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
// kept (CPU against CPU), from repeated runs; the work runs partly on the pool,
// so the CPU time counted is the whole process's.
void BM_SaveServers(benchmark::State& state)
{
    auto& f = fixture();
    const auto servers = MakeBenchServers(int(state.range(0)));
    benchHeapRuns(state, BenchHeap(state.range(1)), [&] { QCoro::waitFor(f.service->SaveServersAsync(servers)); });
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
    benchHeapRuns(state, BenchHeap(state.range(1)), [&] { QCoro::waitFor(f.service->SaveServersInSlicesAsync(servers)); });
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
    benchHeapRuns(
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
