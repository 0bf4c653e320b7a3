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

namespace {

SettingsService::ServerList makeServers(int count)
{
    SettingsService::ServerList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<ServerEntry>();
        s->SetName(QStringLiteral("节点 %1 Tokyo").arg(i));
        s->SetHost(QStringLiteral("node%1.example.com").arg(i));
        s->SetPort(10000 + i % 50000);
        s->SetProtocol(i % 2 ? QStringLiteral("vless") : QStringLiteral("ss"));
        s->SetEncryption(i % 2 ? QStringLiteral("Reality") : QStringLiteral("2022-blake3-aes-256-gcm"));
        s->SetPassword(QStringLiteral("p@ssw0rd-%1").arg(i));
        s->SetUuid(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
        s->SetSecurity(QStringLiteral("reality"));
        s->SetSni(QStringLiteral("www.example.com"));
        s->SetPublicKey(QStringLiteral("Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw"));
        s->SetShortId(QStringLiteral("6ba85179e30d4fc2"));
        s->SetSubscriptionId(QStringLiteral("0123456789abcdef0123456789abcdef"));
        list.append(std::move(s));
    }
    return list;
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

void BM_SaveServers(benchmark::State& state)
{
    auto& f = fixture();
    const auto servers = makeServers(int(state.range(0)));
    for (auto _ : state)
        QCoro::waitFor(f.service->SaveServersAsync(servers));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveServers)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LoadServers(benchmark::State& state)
{
    auto& f = fixture();
    QCoro::waitFor(f.service->SaveServersAsync(makeServers(int(state.range(0)))));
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

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
