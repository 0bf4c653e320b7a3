// Parsing and writing a servers.json-sized document: 20,000 objects of about
// forty members each, with the mix of texts, numbers, flags and nulls a real
// server list holds.
#include "util/JsonParser.h"
#include "util/JsonReader.h"
#include "util/JsonWriter.h"

#include "BenchHeap.h"
#include "BenchSideBySide.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#if defined(PELAGON_HAVE_RAPIDJSON)
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#endif
#if defined(PELAGON_HAVE_SIMDJSON)
#include <simdjson.h>
#endif

namespace {

// Everything is derived from the index, so the document is the same in every run and timings can
// be compared. Some members vary per record and others repeat the same text throughout.
JsonValue makeServers(int count)
{
    JsonArray servers;
    servers.reserve(count);
    for (int i = 0; i < count; ++i) {
        JsonObject o;
        // Matches the forty set calls below; a member added there should be counted here, so that
        // growing the object does not become part of the setup.
        o.reserve(40);
        // The index in hexadecimal, padded with zeros to 32 digits: 255 becomes thirty zeros
        // followed by ff.
        o.set(QStringLiteral("Id"), QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
        // Chaining arg works because the first inserted text is a plain number and cannot contain
        // a placeholder that the second call would fill. The two Chinese characters and the dash
        // take three bytes each in UTF-8, so both parser and writer leave the ASCII path in every
        // record.
        o.set(QStringLiteral("Name"), QStringLiteral("节点 %1 – Tokyo <%2>").arg(i).arg(i % 7));
        o.set(QStringLiteral("Protocol"), QStringLiteral("vless"));
        o.set(QStringLiteral("Address"), QStringLiteral("server%1.example.com").arg(i));
        o.set(QStringLiteral("Port"), 443 + i % 1000);
        // Four decimal digits complete the last group to twelve. They repeat after 10,000 records,
        // so records 5 and 10005 share a Uuid; Id is the member that stays distinct.
        o.set(QStringLiteral("Uuid"), QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b3%1").arg(i % 10000, 4, 10, QLatin1Char('0')));
        o.set(QStringLiteral("Password"), QStringLiteral("p@ss+word&%1").arg(i));
        o.set(QStringLiteral("Encryption"), QStringLiteral("none"));
        o.set(QStringLiteral("Flow"), QStringLiteral("xtls-rprx-vision"));
        o.set(QStringLiteral("Network"), QStringLiteral("tcp"));
        o.set(QStringLiteral("Security"), QStringLiteral("reality"));
        o.set(QStringLiteral("Sni"), QStringLiteral("www.microsoft.com"));
        o.set(QStringLiteral("Fingerprint"), QStringLiteral("chrome"));
        o.set(QStringLiteral("PublicKey"), QStringLiteral("jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0"));
        o.set(QStringLiteral("ShortId"), QStringLiteral("6ba85179e30d4fc2"));
        o.set(QStringLiteral("SpiderX"), QStringLiteral("/"));
        o.set(QStringLiteral("Alpn"), QStringLiteral("h2,http/1.1"));
        o.set(QStringLiteral("AllowInsecure"), false);
        o.set(QStringLiteral("Path"), QStringLiteral("/ws?ed=2048"));
        o.set(QStringLiteral("Host"), QString());
        o.set(QStringLiteral("HeaderType"), QStringLiteral("none"));
        o.set(QStringLiteral("ServiceName"), nullptr);
        o.set(QStringLiteral("XhttpMode"), QString());
        o.set(QStringLiteral("XhttpExtra"), QString());
        o.set(QStringLiteral("Finalmask"), QString());
        o.set(QStringLiteral("EchConfigList"), QString());
        o.set(QStringLiteral("EchForceQuery"), QString());
        o.set(QStringLiteral("Method"), QStringLiteral("aes-256-gcm"));
        o.set(QStringLiteral("AlterId"), 0);
        o.set(QStringLiteral("SubscriptionId"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        o.set(QStringLiteral("Group"), QStringLiteral("Default"));
        o.set(QStringLiteral("Remarks"), QStringLiteral("imported"));
        o.set(QStringLiteral("LatencyMs"), qint64(-1));
        o.set(QStringLiteral("LastTested"), QStringLiteral("2025-01-02T03:04:05.12+08:00"));
        o.set(QStringLiteral("IsFavorite"), i % 3 == 0);
        o.set(QStringLiteral("SortIndex"), i);
        // The cast comes before the multiplication because the product outgrows a 32-bit int: here
        // from record 2048 on, and in the next line from record 683.
        o.set(QStringLiteral("UploadBytes"), qint64(i) * 1048576);
        o.set(QStringLiteral("DownloadBytes"), qint64(i) * 3145728);
        o.set(QStringLiteral("Ratio"), 1.5);
        o.set(QStringLiteral("ChainId"), nullptr);
        servers.append(std::move(o));
    }
    return JsonValue(std::move(servers));
}

// Built on the first call and then shared by the benchmarks through a const reference, so the
// costly setup happens once per process.
const JsonValue& servers()
{
    static const JsonValue v = makeServers(20000);
    return v;
}

void BM_ParseServers(benchmark::State& state)
{
    const QByteArray text = JsonWriter::write(servers(), JsonStyle::Storage);
    for (auto _ : state) {
        // The result sits behind a pointer so that it can be freed at a chosen point, inside the
        // pause below. A plain local would be destroyed at the end of the iteration, after timing
        // had resumed.
        auto r = std::make_unique<JsonParseResult>(JsonParser::parse(QByteArrayView(text)));
        benchmark::DoNotOptimize(r);
        if (!r->ok())
            state.SkipWithError("parse failed");
        // Freeing the document is measured separately below.
        state.PauseTiming();
        r.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_ParseServers)->Unit(benchmark::kMillisecond);

// The result is a plain local here, so its destructor runs inside the timed iteration. Set against
// BM_ParseServers, the difference shows roughly what freeing the document costs.
void BM_ParseAndFreeServers(benchmark::State& state)
{
    const QByteArray text = JsonWriter::write(servers(), JsonStyle::Storage);
    for (auto _ : state) {
        JsonParseResult r = JsonParser::parse(QByteArrayView(text));
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_ParseAndFreeServers)->Unit(benchmark::kMillisecond);

// What a record mapper reading straight from the pull reader pays for the JSON part.
void BM_PullReadServers(benchmark::State& state)
{
    const QByteArray text = JsonWriter::write(servers(), JsonStyle::Storage);
    for (auto _ : state) {
        // The braces matter: with parentheses this line would declare a function taking a
        // parameter named text, not create a reader.
        JsonReader reader{QByteArrayView(text)};
        qsizetype strings = 0;
        JsonReader::Token t;
        // Both End and Error have to stop the loop; the check after it tells a finished document
        // from a broken one.
        while ((t = reader.next()) != JsonReader::Token::End && t != JsonReader::Token::Error) {
            if (t == JsonReader::Token::String) {
                // Only string tokens are turned into a QString; other tokens are stepped over
                // without taking their value. Adding up the sizes gives the loop a result that
                // depends on every string taken.
                QString s = reader.takeString();
                strings += s.size();
            }
        }
        if (t == JsonReader::Token::Error)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(strings);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_PullReadServers)->Unit(benchmark::kMillisecond);

// The argument is a JsonStyle passed as an int. The styles need not give equally long texts, so
// the throughput uses the size of the output actually written, kept from the last iteration.
void BM_WriteServers(benchmark::State& state)
{
    const JsonStyle style = JsonStyle(state.range(0));
    qsizetype size = 0;
    for (auto _ : state) {
        QByteArray out = JsonWriter::write(servers(), style);
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_WriteServers)
    ->Arg(int(JsonStyle::Storage))
    ->Arg(int(JsonStyle::Config))
    ->Arg(int(JsonStyle::Compact))
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- side by side
//
// Our reader and writer against RapidJSON on the same text in the same process.
// Each iteration times both, in alternating order so that neither always runs on
// a warm cache, and the counters give the medians and their ratio: the ratio is
// what the machine's load cannot move much.

const QByteArray& serversText()
{
    // The text is made once, in the storage style, and shared by the side-by-side benchmarks.
    static const QByteArray text = JsonWriter::write(servers(), JsonStyle::Storage);
    return text;
}

// Our side beside theirs (see BenchSideBySide.h), with the size of the text.
void sideBySide(benchmark::State& state, const char* theirName, const std::function<void()>& ours, const std::function<void()>& theirs)
{
    benchSideBySide(state, theirName, ours, theirs);
    // The size always comes from serversText(), so the two callbacks must work on that text or its
    // document for the figure to apply.
    state.counters["MB"] = double(serversText().size()) / 1e6;
}

#if defined(PELAGON_HAVE_RAPIDJSON)

// Parse: the document built from the text and freed again, against RapidJSON's
// full-precision parse (which, like ours, reads every number exactly).
void BM_ParseVsRapidJson(benchmark::State& state)
{
    const QByteArray& text = serversText();
    // The lambdas cannot leave the benchmark themselves, so both record failure here and it is
    // reported after the runs. One failed parse on either side, a warm-up included, marks the
    // whole benchmark as failed.
    bool ok = true;
    sideBySide(
        state, "rapidjson",
        [&] {
            JsonParseResult r = JsonParser::parse(QByteArrayView(text));
            ok = ok && r.ok();
            benchmark::DoNotOptimize(r);
        },
        [&] {
            // Declared inside the lambda so that freeing the document is timed, as it is for our
            // result above.
            rapidjson::Document d;
            // This form of Parse leaves the source text unchanged, so every iteration can read the
            // same bytes; in-situ parsing would overwrite them.
            d.Parse<rapidjson::kParseFullPrecisionFlag>(text.constData(), size_t(text.size()));
            ok = ok && !d.HasParseError();
            benchmark::DoNotOptimize(d);
        });
    if (!ok)
        state.SkipWithError("parse failed");
}
BENCHMARK(BM_ParseVsRapidJson)
    ->Arg(int(BenchHeap::Cold))
    ->Arg(int(BenchHeap::Kept))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

// The stored-file form against PrettyWriter (two-space indent) writing the same document.
void BM_WriteStorageVsRapidJson(benchmark::State& state)
{
    const QByteArray& text = serversText();
    // Both documents are parsed before the runs, so only writing is timed. The check below must
    // come before the lambda that dereferences ours.value.
    const JsonParseResult ours = JsonParser::parse(QByteArrayView(text));
    rapidjson::Document theirs;
    theirs.Parse<rapidjson::kParseFullPrecisionFlag>(text.constData(), size_t(text.size()));
    if (!ours.ok() || theirs.HasParseError()) {
        state.SkipWithError("parse failed");
        return;
    }
    sideBySide(
        state, "rapidjson",
        [&] {
            QByteArray out = JsonWriter::write(*ours.value, JsonStyle::Storage);
            benchmark::DoNotOptimize(out);
        },
        [&] {
            // Buffer and writer are new in each run, so their allocations count, like those of the
            // byte array returned on our side.
            rapidjson::StringBuffer buffer;
            rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
            writer.SetIndent(' ', 2);
            theirs.Accept(writer);
            benchmark::DoNotOptimize(buffer.GetString());
        });
}
BENCHMARK(BM_WriteStorageVsRapidJson)
    ->Arg(int(BenchHeap::Cold))
    ->Arg(int(BenchHeap::Kept))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

#endif

#if defined(PELAGON_HAVE_SIMDJSON)

// The floor: simdjson's DOM parse with a parser reused across iterations (no
// document to free, numbers converted but not kept as text), beside our parse.
void BM_ParseVsSimdjson(benchmark::State& state)
{
    const QByteArray& text = serversText();
    // simdjson may read a little past the end of its input, so it needs a copy with spare bytes
    // behind it. The copy is made once and stays out of the timing.
    const simdjson::padded_string padded(text.constData(), size_t(text.size()));
    // The parser owns the memory that parsed elements point into and reuses it for the next parse,
    // so it must outlive the lambda's root element.
    simdjson::dom::parser parser;
    bool ok = true;
    sideBySide(
        state, "simdjson",
        [&] {
            JsonParseResult r = JsonParser::parse(QByteArrayView(text));
            ok = ok && r.ok();
            benchmark::DoNotOptimize(r);
        },
        [&] {
            simdjson::dom::element root;
            ok = ok && parser.parse(padded).get(root) == simdjson::SUCCESS;
            benchmark::DoNotOptimize(root);
        });
    if (!ok)
        state.SkipWithError("parse failed");
}
// The argument is the heap mode read by benchSideBySide; 20 iterations let each side go first ten
// times.
BENCHMARK(BM_ParseVsSimdjson)
    ->Arg(int(BenchHeap::Cold))
    ->Arg(int(BenchHeap::Kept))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

#endif

} // namespace

// The BENCHMARK lines above register themselves during static initialisation, so main finds them
// although they sit in an unnamed namespace.
BENCHMARK_MAIN();
