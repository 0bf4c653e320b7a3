// Building the session configuration for one server, and the speed-test
// configuration of a large batch.

#include "config/XrayConfigBuilder.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "util/JsonParser.h"
#include "util/JsonWriter.h"

#include "BenchSideBySide.h"

#include <benchmark/benchmark.h>

#include <memory>

#if defined(PELAGON_HAVE_RAPIDJSON)
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#endif

namespace {

// The index picks the host name and the network: 0 gives node0 over tcp, 1 gives node1 over ws.
// Path and WebSocket host are set in both cases, so tcp entries carry them too.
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

// The argument switches TUN mode, so the two registered runs differ in that setting alone.
// Settings, rules and server are made before the loop; an iteration pays for Build and for freeing
// its result.
void BM_BuildOneServer(benchmark::State& state)
{
    AppSettings settings;
    settings.IsTunMode = state.range(0) != 0;
    settings.FakeDnsEnabled = true;
    CustomRoutingRule rule;
    rule.SetMatchValues({QStringLiteral("example.org"), QStringLiteral("example.com")});
    settings.CustomRules = QList<CustomRoutingRule>{rule, rule, rule};
    const auto server = MakeVless(1);
    // Build takes the address of this list, so it has to live as long as the loop.
    const QList<std::shared_ptr<ServerEntry>> all{server};
    for (auto _ : state) {
        BuiltXrayConfig built = XrayConfigBuilder::Build(*server, settings, 10085, &all, std::nullopt);
        benchmark::DoNotOptimize(built.Json);
    }
}
BENCHMARK(BM_BuildOneServer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

QList<SpeedtestNode> MakeSpeedtestNodes(int count)
{
    QList<SpeedtestNode> nodes;
    for (int i = 0; i < count; ++i) {
        auto server = MakeVless(i);
        // The number differs for each node: 20000 for the first, 20999 for the last of a thousand.
        // Since MakeVless goes by parity, half the nodes use ws and half tcp.
        nodes.append({server, 20000 + i, server, nullptr});
    }
    return nodes;
}

void BM_BuildSpeedtestConfig(benchmark::State& state)
{
    const QList<SpeedtestNode> nodes = MakeSpeedtestNodes(int(state.range(0)));
    for (auto _ : state) {
        QString text = XrayConfigBuilder::BuildSpeedtestConfig(nodes, QStringLiteral("eth0"));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BuildSpeedtestConfig)->Arg(1000)->Unit(benchmark::kMillisecond);

#if defined(PELAGON_HAVE_RAPIDJSON)

// The speed-test configuration of 1,000 servers beside PrettyWriter (two-space
// indent) writing the same document, read back from our text. "write" times our
// writer alone on that document; "build" times the whole configuration, the
// document's making included, as the latency test asks for it.
void speedtestVsRapidJson(benchmark::State& state, bool wholeBuild)
{
    const QList<SpeedtestNode> nodes = MakeSpeedtestNodes(1000);
    const QString iface = QStringLiteral("eth0");
    // The builder's own output is parsed once by each library, so both sides hold the same
    // document before timing starts.
    const QByteArray text = XrayConfigBuilder::BuildSpeedtestConfig(nodes, iface).toUtf8();
    const JsonParseResult ours = JsonParser::parse(QByteArrayView(text));
    rapidjson::Document theirs;
    theirs.Parse<rapidjson::kParseFullPrecisionFlag>(text.constData(), size_t(text.size()));
    // The return is needed as well as the error: the first lambda below dereferences ours.value,
    // which needs a successful parse.
    if (!ours.ok() || theirs.HasParseError()) {
        state.SkipWithError("parse failed");
        return;
    }
    benchSideBySide(
        state, "rapidjson",
        [&] {
            // Only this side changes with wholeBuild; the other always writes its ready document.
            // In the build case the ratio therefore sets our building plus writing against their
            // writing alone. Our result is also a UTF-16 QString, while theirs is a UTF-8 buffer.
            QString out = wholeBuild ? XrayConfigBuilder::BuildSpeedtestConfig(nodes, iface)
                                     : JsonWriter::writeString(*ours.value, XrayConfigBuilder::ConfigWriteOptions);
            benchmark::DoNotOptimize(out);
        },
        [&] {
            // A new buffer for every run makes its growth part of the time, as the fresh string is
            // on our side.
            rapidjson::StringBuffer buffer;
            rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
            writer.SetIndent(' ', 2);
            theirs.Accept(writer);
            benchmark::DoNotOptimize(buffer.GetString());
        });
    state.counters["MB"] = double(text.size()) / 1e6;
}

void BM_WriteSpeedtestVsRapidJson(benchmark::State& state)
{
    speedtestVsRapidJson(state, false);
}
// The argument reaches benchSideBySide as the heap mode. With 40 iterations, an even number, each
// side goes first 20 times.
BENCHMARK(BM_WriteSpeedtestVsRapidJson)
    ->Arg(int(BenchHeap::Cold))
    ->Arg(int(BenchHeap::Kept))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->UseRealTime();

void BM_BuildSpeedtestVsRapidJson(benchmark::State& state)
{
    speedtestVsRapidJson(state, true);
}
BENCHMARK(BM_BuildSpeedtestVsRapidJson)
    ->Arg(int(BenchHeap::Cold))
    ->Arg(int(BenchHeap::Kept))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->UseRealTime();

#endif

} // namespace

// The library's own main is enough here: no Qt application object is created for these benchmarks.
BENCHMARK_MAIN();
