// Reading and writing a large server list and the settings through the stored-file
// mapping, in memory (no file I/O), to keep the mapping's own share of a load or save
// in view.
#include "models/AppJsonSerializerContext.h"

#include <benchmark/benchmark.h>

#include "BenchServers.h"

namespace {

using ServerList = QList<std::shared_ptr<ServerEntry>>;

// Times serialisation by itself: the list is built once before the loop, so its cost stays out of
// the figure. The rate counts servers, so a pass with Arg(20000) adds 20,000 items.
void BM_WriteServerList(benchmark::State& state)
{
    const ServerList servers = MakeBenchServers(int(state.range(0)));
    for (auto _ : state) {
        QByteArray text = AppJsonSerializerContext::Write(servers);
        // Nothing reads the text, so without this the compiler could drop the work that makes it.
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteServerList)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReadServerList(benchmark::State& state)
{
    const QByteArray text = AppJsonSerializerContext::Write(MakeBenchServers(int(state.range(0))));
    for (auto _ : state) {
        auto list = AppJsonSerializerContext::ReadServerList(text);
        // The null test has to come first, because the size is read through Value. SkipWithError
        // does not leave the body; it marks the run as failed and ends the loop after this pass.
        if (!list.Value || list.Value->size() != state.range(0))
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadServerList)->Arg(20000)->Unit(benchmark::kMillisecond);

// Parses the same text as BM_ReadServerList but maps nothing, so the JSON share can be set beside
// the full read. Its rate is in bytes, since parsing cost follows the text's length.
void BM_ParseServerListOnly(benchmark::State& state)
{
    const QByteArray text = AppJsonSerializerContext::Write(MakeBenchServers(int(state.range(0))));
    for (auto _ : state) {
        auto document = JsonParser::parse(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ParseServerListOnly)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_MapParsedServerList(benchmark::State& state)
{
    const QByteArray text = AppJsonSerializerContext::Write(MakeBenchServers(int(state.range(0))));
    // Parsed once, outside the timed loop, and const, so each pass maps the same document.
    const JsonValue document = *JsonParser::parse(text).value;
    for (auto _ : state) {
        auto list = AppJsonSerializerContext::Read<ServerList>(document);
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapParsedServerList)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SettingsClone(benchmark::State& state)
{
    AppSettings settings;
    settings.CustomRules = QList<CustomRoutingRule>();
    for (int i = 0; i < 50; ++i) {
        CustomRoutingRule rule;
        // Two strings a rule, so the 50 rules carry 100; i = 7 gives "domain:site7.example" and
        // "keyword:k7".
        rule.SetMatchValues({QStringLiteral("domain:site%1.example").arg(i), QStringLiteral("keyword:k%1").arg(i)});
        settings.CustomRules->append(rule);
    }
    for (auto _ : state) {
        AppSettings copy = settings.Clone();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SettingsClone)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
