// Building the session configuration for one server, and the speed-test
// configuration of a large batch.

#include "config/XrayConfigBuilder.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::shared_ptr<ServerEntry> MakeVless(int i)
{
    auto server = std::make_shared<ServerEntry>();
    server->SetProtocol(QStringLiteral("vless"));
    server->SetHost(QStringLiteral("node%1.example.net").arg(i));
    server->SetPort(443);
    server->SetUuid(QStringLiteral("27848739-7e62-4138-9fd3-098a63964b6b"));
    server->SetNetwork(i % 2 ? QStringLiteral("ws") : QStringLiteral("tcp"));
    server->SetPath(QStringLiteral("/ws"));
    server->SetWsHost(QStringLiteral("cdn.example.net"));
    server->SetSecurity(QStringLiteral("tls"));
    return server;
}

void BM_BuildOneServer(benchmark::State& state)
{
    AppSettings settings;
    settings.IsTunMode = state.range(0) != 0;
    settings.FakeDnsEnabled = true;
    CustomRoutingRule rule;
    rule.SetMatchValues({QStringLiteral("example.org"), QStringLiteral("example.com")});
    settings.CustomRules = QList<CustomRoutingRule>{rule, rule, rule};
    const auto server = MakeVless(1);
    const QList<std::shared_ptr<ServerEntry>> all{server};
    for (auto _ : state) {
        BuiltXrayConfig built = XrayConfigBuilder::Build(*server, settings, 10085, &all, std::nullopt);
        benchmark::DoNotOptimize(built.Json);
    }
}
BENCHMARK(BM_BuildOneServer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BuildSpeedtestConfig(benchmark::State& state)
{
    QList<SpeedtestNode> nodes;
    for (int i = 0; i < state.range(0); ++i) {
        auto server = MakeVless(i);
        nodes.append({server, 20000 + i, server, nullptr});
    }
    for (auto _ : state) {
        QString text = XrayConfigBuilder::BuildSpeedtestConfig(nodes, QStringLiteral("eth0"));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BuildSpeedtestConfig)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
