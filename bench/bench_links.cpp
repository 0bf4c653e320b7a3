// Reading a large subscription body: 20,000 share links of every scheme, base64
// as providers send them. Reports the time per body and the peak of heap bytes
// in use while it is read, against the size of the body as it came over the wire.
#include "links/SubscriptionParser.h"
#include "models/ServerEntry.h"
#include "util/Base64Text.h"

#include <benchmark/benchmark.h>

#include "BenchServers.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <time.h>
#include <vector>

namespace {

std::atomic<long long> g_inUse{0};
std::atomic<long long> g_peak{0};
// Counting costs time; only the memory benchmark switches it on.
std::atomic<bool> g_counting{false};

bool Counting()
{
    return g_counting.load(std::memory_order_relaxed);
}

void Count(long long delta)
{
    const long long now = g_inUse.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

QString MakeLink(int i)
{
    const QString n = QString::number(i);
    const QString host = QStringLiteral("node%1.example.com").arg(i);
    const QString uuid = QStringLiteral("%1-2222-3333-4444-555555555555").arg(i, 8, 10, QChar(u'0'));
    switch (i % 7) {
    case 0:
        return QStringLiteral("ss://") + Base64Text::EncodeUrl(QStringLiteral("aes-256-gcm:pass%1").arg(n).toUtf8())
            + QStringLiteral("@%1:8388#SS%20%2").arg(host, n);
    case 1: {
        const QString json = QStringLiteral(R"({"v":"2","ps":"VMess %1","add":"%2","port":"443","id":"%3","aid":"0",)"
                                            R"("net":"ws","path":"/ws","host":"%2","tls":"tls","sni":"%2","fp":"chrome"})")
                                 .arg(n, host, uuid);
        return QStringLiteral("vmess://") + Base64Text::Encode(json.toUtf8());
    }
    case 2:
        return QStringLiteral("vless://%1@%2:443?security=reality&pbk=PublicKey%3&sid=ab12&fp=chrome&type=grpc&serviceName=svc"
                              "&flow=xtls-rprx-vision&encryption=none#VLESS%20%3")
            .arg(uuid, host, n);
    case 3:
        return QStringLiteral("trojan://secret%1@%2:443?sni=%2&type=ws&path=%2Fws#Trojan%20%1").arg(n, host);
    case 4:
        return QStringLiteral("hysteria2://auth%1@%2:443?sni=%2&obfs=salamander&obfs-password=ob%1#Hy2%20%1").arg(n, host);
    case 5:
        return QStringLiteral("anytls://pw%1@%2:443?sni=%2&fp=firefox#AnyTLS%20%1").arg(n, host);
    default:
        return QStringLiteral("socks5://user%1:pass%1@%2:1080#Socks%20%1").arg(n, host);
    }
}

QString MakeBody(int count)
{
    QStringList links;
    links.reserve(count);
    for (int i = 0; i < count; ++i)
        links.append(MakeLink(i));
    return Base64Text::Encode(links.join(QStringLiteral("\r\n")).toUtf8());
}

const QString& Body()
{
    static const QString body = MakeBody(20000);
    return body;
}

// The timed readings run on a heap that keeps what the last reading freed:
// left to itself, glibc hands the freed entries back to the system or keeps
// them depending on which small block happens to sit at the top of the heap,
// and the next reading then faults tens of megabytes in again, or not. That
// made the figure swing by half with unrelated changes. The reading on memory
// just handed back to the system is measured on its own (ColdHeap).
[[maybe_unused]] const bool g_heapKept = [] {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

void ReadBody(benchmark::State& state, bool coldHeap)
{
    const QString& body = Body();
    qsizetype entries = 0;
    for (auto _ : state) {
        auto result = SubscriptionParser::Parse(body);
        entries = result.size();
        // Releasing the entries is the caller's business, not the reading's:
        // the list's own buffer goes here too, or freeing it would merge the
        // freed entries' blocks inside the next timed reading.
        state.PauseTiming();
        result = {};
        if (coldHeap)
            malloc_trim(0);
        state.ResumeTiming();
    }
    if (entries != 20000)
        state.SkipWithError("not every link was read");
    state.counters["body_bytes"] = double(body.size());
    state.counters["entries"] = double(entries);
}

void BM_SubscriptionBody20000Links(benchmark::State& state)
{
    ReadBody(state, false);
}
BENCHMARK(BM_SubscriptionBody20000Links)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Every reading on memory the system has to fault in afresh, as after the
// program has trimmed its heap.
void BM_SubscriptionBody20000LinksColdHeap(benchmark::State& state)
{
    ReadBody(state, true);
}
BENCHMARK(BM_SubscriptionBody20000LinksColdHeap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double ElapsedMs(const std::function<void()>& work)
{
    // CPU time of this thread: on a shared, loaded machine wall time mostly
    // measures the other processes.
    timespec before{};
    timespec after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    return double(after.tv_sec - before.tv_sec) * 1e3 + double(after.tv_nsec - before.tv_nsec) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The floor of reading a body: Base64-decoding it and reading the bytes as text,
// nothing else. Measured interleaved with the full reading of the same body in
// the same process; the ratio is what the machine's load cannot move much.
void BM_SubscriptionBodyVsDecodeFloor(benchmark::State& state)
{
    const QString& body = Body();
    std::vector<double> full;
    std::vector<double> floor;
    qsizetype entries = 0;
    qsizetype chars = 0;
    bool fullFirst = true;
    for (auto _ : state) {
        QList<std::shared_ptr<ServerEntry>> result;
        auto read = [&] {
            result = SubscriptionParser::Parse(body);
            entries = result.size();
        };
        auto decode = [&] {
            const auto bytes = Base64Text::DecodeTolerant(body);
            const QString text = bytes ? QString::fromUtf8(*bytes) : QString();
            chars = text.size();
        };
        if (fullFirst) {
            full.push_back(ElapsedMs(read));
            floor.push_back(ElapsedMs(decode));
        } else {
            floor.push_back(ElapsedMs(decode));
            full.push_back(ElapsedMs(read));
        }
        fullFirst = !fullFirst;
        // Releasing the entries is the caller's business, not the reading's.
        result.clear();
    }
    if (entries != 20000 || chars == 0)
        state.SkipWithError("not every link was read");
    state.counters["read_ms"] = Median(full);
    state.counters["decode_floor_ms"] = Median(floor);
    state.counters["ratio"] = Median(floor) > 0 ? Median(full) / Median(floor) : 0;
}
BENCHMARK(BM_SubscriptionBodyVsDecodeFloor)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

void BM_SubscriptionBody20000LinksMemory(benchmark::State& state)
{
    const QString& body = Body();
    long long peakBytes = 0;
    long long resultBytes = 0;
    qsizetype entries = 0;
    for (auto _ : state) {
        g_inUse.store(0);
        g_peak.store(0);
        g_counting.store(true);
        auto result = SubscriptionParser::Parse(body);
        peakBytes = std::max(peakBytes, g_peak.load());
        resultBytes = g_inUse.load();
        entries = result.size();
        g_counting.store(false);
        // The entries go with counting off, as they came with counting on: the
        // counter is relative and only the peak above the start matters.
        result.clear();
    }
    if (entries != 20000)
        state.SkipWithError("not every link was read");
    const double wireBytes = double(body.size()); // base64 is ASCII: one byte per character
    state.counters["body_bytes"] = wireBytes;
    state.counters["peak_heap_bytes"] = double(peakBytes);
    state.counters["peak_per_body_byte"] = double(peakBytes) / wireBytes;
    // What the returned entries themselves hold; the rest of the peak is the reading.
    state.counters["result_heap_bytes"] = double(resultBytes);
    state.counters["entries"] = double(entries);
    state.counters["entry_object_bytes"] = double(sizeof(ServerEntry));
}
BENCHMARK(BM_SubscriptionBody20000LinksMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Every heap byte goes through malloc (Qt's containers call it directly,
// operator new calls it too), so malloc itself is counted.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size)
{
    void* p = __libc_malloc(size);
    if (p && Counting())
        Count((long long)malloc_usable_size(p));
    return p;
}

void* calloc(std::size_t count, std::size_t size)
{
    void* p = __libc_calloc(count, size);
    if (p && Counting())
        Count((long long)malloc_usable_size(p));
    return p;
}

void* realloc(void* old, std::size_t size)
{
    const bool counting = Counting();
    const long long before = old && counting ? (long long)malloc_usable_size(old) : 0;
    void* p = __libc_realloc(old, size);
    if (!counting)
        return p;
    if (p)
        Count((long long)malloc_usable_size(p) - before);
    else if (size == 0)
        Count(-before);
    return p;
}

void* memalign(std::size_t alignment, std::size_t size)
{
    void* p = __libc_memalign(alignment, size);
    if (p && Counting())
        Count((long long)malloc_usable_size(p));
    return p;
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    void* p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p)
{
    if (p && Counting())
        Count(-(long long)malloc_usable_size(p));
    __libc_free(p);
}
}

PELAGON_BENCHMARK_MAIN()
