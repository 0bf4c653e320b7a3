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

void BM_SaveServers(benchmark::State& state)
{
    auto& f = fixture();
    const auto servers = MakeBenchServers(int(state.range(0)));
    for (auto _ : state)
        QCoro::waitFor(f.service->SaveServersAsync(servers));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveServers)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LoadServers(benchmark::State& state)
{
    auto& f = fixture();
    QCoro::waitFor(f.service->SaveServersAsync(MakeBenchServers(int(state.range(0)))));
    for (auto _ : state) {
        auto list = QCoro::waitFor(f.service->LoadServersAsync());
        benchmark::DoNotOptimize(list);
        // Dropping the previous list is the caller's business, not part of the load.
        state.PauseTiming();
        if (list.size() != state.range(0))
            state.SkipWithError("wrong count");
        list.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadServers)->Arg(20000)->Unit(benchmark::kMillisecond);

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
