// Reading and writing a large server list and the settings through the stored-file
// mapping, in memory (no file I/O), to keep the mapping's own share of a load or save
// in view.
#include "models/AppJsonSerializerContext.h"

#include <benchmark/benchmark.h>

namespace {

using ServerList = QList<std::shared_ptr<ServerEntry>>;

ServerList MakeServers(int count)
{
    ServerList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<ServerEntry>();
        s->SetName(QStringLiteral("节点 %1 Tokyo <HK> & \"x\"").arg(i));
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
        s->SetXhttpExtra(QStringLiteral("{\"xPaddingBytes\":\"100-1000\"}"));
        s->SetSubscriptionId(QStringLiteral("0123456789abcdef0123456789abcdef"));
        list.append(std::move(s));
    }
    return list;
}

void BM_WriteServerList(benchmark::State& state)
{
    const ServerList servers = MakeServers(int(state.range(0)));
    for (auto _ : state) {
        QByteArray text = AppJsonSerializerContext::Write(servers);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteServerList)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReadServerList(benchmark::State& state)
{
    const QByteArray text = AppJsonSerializerContext::Write(MakeServers(int(state.range(0))));
    for (auto _ : state) {
        auto list = AppJsonSerializerContext::ReadServerList(text);
        if (!list.Value || list.Value->size() != state.range(0))
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadServerList)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ParseServerListOnly(benchmark::State& state)
{
    const QByteArray text = AppJsonSerializerContext::Write(MakeServers(int(state.range(0))));
    for (auto _ : state) {
        auto document = JsonParser::parse(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ParseServerListOnly)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_MapParsedServerList(benchmark::State& state)
{
    const QByteArray text = AppJsonSerializerContext::Write(MakeServers(int(state.range(0))));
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
