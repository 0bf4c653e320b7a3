// The server list at the size heavy users reach: 20,000 servers in 200
// subscriptions. Measures one search keystroke (filter and visible-list rebuild),
// a full rebuild, and the refresh of a 5,000-node subscription served over
// loopback HTTP (download, parse on the pool, merge, save), with the longest stall
// of the UI thread during that refresh; and the import of 57,000 pasted links.

#include "models/AppJsonSerializerContext.h"
#include "models/ServerEntry.h"
#include "models/SubscriptionEntry.h"
#include "storage/SettingsService.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/LocalHttp.h"
#include "viewmodels/ServerListViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <time.h>

namespace {

constexpr int kServers = 20000;
constexpr int kSubscriptions = 200;
constexpr int kBigSubscriptionNodes = 5000;
constexpr int kPastedLinks = 57000;

QString subscriptionId(int i)
{
    return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
}

QString nodeLink(int i)
{
    return QStringLiteral("trojan://pw%1@node%1.example.com:%2?sni=www.example.com#Node%20%1%20Tokyo").arg(i).arg(10000 + i % 50000);
}

// No dialog is opened by what is measured here; the import dialog answers with
// `pasted`.
class NoDialogs : public IDialogService
{
public:
    std::optional<QString> pasted;
    QCoro::Task<std::optional<QString>> ShowImportLinkDialogAsync() override { co_return pasted; }
    QCoro::Task<std::shared_ptr<SubscriptionEntry>> ShowSubscriptionsDialogAsync(ManageSubscriptionsViewModel*) override
    {
        co_return std::shared_ptr<SubscriptionEntry>();
    }
    QCoro::Task<ServerPtr> ShowEditServerDialogAsync(ServerPtr) override { co_return ServerPtr(); }
    QCoro::Task<ServerPtr> ShowChainProxyDialogAsync(ServerList, ServerPtr) override { co_return ServerPtr(); }
    QCoro::Task<std::optional<LocalPortChoice>> ShowEditPortDialogAsync(int, bool) override { co_return std::nullopt; }
    QCoro::Task<bool> ShowConfirmationAsync(QString, QString, std::optional<QString>, std::optional<QString>, bool, QObject*) override
    {
        co_return false;
    }
    QCoro::Task<bool> ShowTunConfirmationDialogAsync(std::shared_ptr<AppSettings>) override { co_return false; }
    QCoro::Task<HotkeyRecorderResult> ShowHotkeyRecorderDialogAsync(QString, int, int) override { co_return {}; }
    QCoro::Task<void> ShowErrorAsync(QString, QString, QObject*) override { co_return; }
    QCoro::Task<void> ShowProgressBarDialogAsync(QString, ProgressWork, QObject*) override { co_return; }
    QCoro::Task<void> ShowShareLinkDialogAsync(QString, QString) override { co_return; }
    QCoro::Task<bool> ShowUpdateConfirmDialogAsync(QVersionNumber, QStringList) override { co_return false; }
    QCoro::Task<bool> ShowDnsSettingsDialogAsync(std::shared_ptr<AppSettings>, bool) override { co_return false; }
};

// A list shaped like the users' lists: subscription 0 holds 5,000 nodes, the
// other 199 share the rest.
struct Fixture
{
    NoDialogs dialogs;
    std::unique_ptr<SettingsService> settings = std::make_unique<SettingsService>();
    std::unique_ptr<ServerListViewModel> vm = std::make_unique<ServerListViewModel>(dialogs, *settings, nullptr, nullptr);
    LocalHttpServer http;
    std::shared_ptr<SubscriptionEntry> big;

    Fixture()
    {
        for (int i = 0; i < kSubscriptions; ++i) {
            auto s = std::make_shared<SubscriptionEntry>();
            s->SetId(subscriptionId(i));
            s->SetName(QStringLiteral("Subscription %1").arg(i));
            s->SetUrl(http.url(QStringLiteral("/sub%1").arg(i)));
            vm->TrackKnownSubscription(s);
        }
        big = vm->Subscriptions().first();
        QList<std::shared_ptr<ServerEntry>> servers;
        servers.reserve(kServers);
        for (int i = 0; i < kServers; ++i) {
            auto s = std::make_shared<ServerEntry>();
            s->SetName(QStringLiteral("Node %1 Tokyo").arg(i));
            s->SetHost(QStringLiteral("node%1.example.com").arg(i));
            s->SetPort(10000 + i % 50000);
            s->SetProtocol(QStringLiteral("trojan"));
            s->SetPassword(QStringLiteral("pw%1").arg(i));
            s->SetSni(QStringLiteral("www.example.com"));
            s->SetSubscriptionId(subscriptionId(i < kBigSubscriptionNodes ? 0 : 1 + i % (kSubscriptions - 1)));
            servers.append(s);
        }
        vm->Servers()->append(servers);

        QByteArray body;
        for (int i = 0; i < kBigSubscriptionNodes; ++i)
            body += nodeLink(i % 2 ? i : i + kServers).toUtf8() + '\n'; // half the nodes are new
        http.handler = [body](const LocalHttpServer::Request&) {
            LocalHttpServer::Response r;
            r.body = body;
            return r;
        };
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void spinUntil(const bool& done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// The gaps between two ticks of a 1 ms timer while some work ran on this
// thread's event loop, longest first: the thread's stalls.
struct Stalls
{
    std::vector<double> gaps;
    // The same gaps counted in the CPU time the thread itself used in them:
    // its own work, without the time other threads had its core.
    std::vector<double> cpuGaps;

    double longestCpu() const { return cpuGaps.empty() ? 0 : cpuGaps.front(); }

    double longest() const { return gaps.empty() ? 0 : gaps.front(); }
    double second() const { return gaps.size() < 2 ? 0 : gaps[1]; }
    int over(double ms) const
    {
        return int(std::count_if(gaps.begin(), gaps.end(), [ms](double g) { return g > ms; }));
    }
    // The longest few, for a look at what else is near the longest.
    QString list(int count = 8) const
    {
        QStringList parts;
        for (int i = 0; i < count && i < int(gaps.size()); ++i)
            parts << QString::number(gaps[i], 'f', 1);
        return parts.join(u' ');
    }
};

// PELAGON_BENCH_BUSY_THREADS=N keeps N threads spinning while the work runs:
// under `taskset` on few cores they compete with the UI thread for its core, as
// a busy desktop does, so the stalls show what the slices give under load.
class CompetingLoad
{
public:
    CompetingLoad()
    {
        const int n = qEnvironmentVariableIntValue("PELAGON_BENCH_BUSY_THREADS");
        for (int i = 0; i < n; ++i) {
            m_threads.emplace_back([this]() {
                volatile unsigned spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
        }
    }
    ~CompetingLoad()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }
    CompetingLoad(const CompetingLoad&) = delete;
    CompetingLoad& operator=(const CompetingLoad&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Runs the work on this thread's event loop to its end, with the gaps between
// two ticks of a 1 ms timer meanwhile.
Stalls runMeasuringStalls(const std::function<QCoro::Task<void>()>& work)
{
    CompetingLoad load;
    QElapsedTimer ticks;
    ticks.start();
    qint64 last = 0;
    qint64 lastCpu = threadCpuNs();
    Stalls stalls;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
        const qint64 now = ticks.nsecsElapsed();
        stalls.gaps.push_back(double(now - last) / 1e6);
        last = now;
        const qint64 cpu = threadCpuNs();
        stalls.cpuGaps.push_back(double(cpu - lastCpu) / 1e6);
        lastCpu = cpu;
    });
    ticker.start();
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await work();
        done = true;
    };
    QCoro::Task<void> task = run();
    spinUntil(done);
    ticker.stop();
    stalls.gaps.push_back(double(ticks.nsecsElapsed() - last) / 1e6);
    stalls.cpuGaps.push_back(double(threadCpuNs() - lastCpu) / 1e6);
    std::sort(stalls.gaps.begin(), stalls.gaps.end(), std::greater<>());
    std::sort(stalls.cpuGaps.begin(), stalls.cpuGaps.end(), std::greater<>());
    return stalls;
}

double runMeasuringStall(const std::function<QCoro::Task<void>()>& work)
{
    return runMeasuringStalls(work).longest();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Over the iterations: the median of the longest stalls, of the second longest
// and of the count over half a frame; the label lists the longest few stalls of
// the iteration with the median longest one.
void reportStalls(benchmark::State& state, const std::vector<Stalls>& runs)
{
    std::vector<double> longest;
    std::vector<double> second;
    std::vector<double> over8;
    std::vector<double> longestCpu;
    for (const Stalls& s : runs) {
        longestCpu.push_back(s.longestCpu());
        longest.push_back(s.longest());
        second.push_back(s.second());
        over8.push_back(s.over(8));
    }
    const double m = median(longest);
    state.counters["ui_longest_stall_median_ms"] = m;
    state.counters["ui_second_stall_median_ms"] = median(second);
    state.counters["ui_stalls_over_8ms"] = median(over8);
    state.counters["ui_longest_cpu_stall_median_ms"] = median(longestCpu);
    for (const Stalls& s : runs) {
        if (s.longest() == m) {
            state.SetLabel(("stalls ms: " + s.list()).toStdString());
            break;
        }
    }
}

void BM_SearchKeystroke(benchmark::State& state)
{
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state) {
        f.vm->SetSearchQuery(i++ % 2 ? QStringLiteral("node 12") : QStringLiteral("node 1"));
        benchmark::DoNotOptimize(f.vm->VisibleServers()->count());
    }
    f.vm->SetSearchQuery(QString());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_RebuildAll(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        f.vm->RebuildAll();
}
BENCHMARK(BM_RebuildAll)->Unit(benchmark::kMillisecond);

void BM_RefreshAndMergeFiveThousandNodes(benchmark::State& state)
{
    Fixture& f = fixture();
    double longestStall = 0;
    for (auto _ : state) {
        std::function<QCoro::Task<void>()> refresh = [&f]() -> QCoro::Task<void> { co_await f.vm->RefreshSubscriptionAsync(f.big); };
        longestStall = std::max(longestStall, runMeasuringStall(refresh));
    }
    state.counters["ui_longest_stall_ms"] = longestStall;
    state.counters["servers"] = f.vm->Servers()->count();
}
BENCHMARK(BM_RefreshAndMergeFiveThousandNodes)->Unit(benchmark::kMillisecond)->Iterations(5);

// The longest UI-thread stall of a whole 5,000-node refresh, the median of the
// iterations (the frame budget is 16 ms).
void BM_MergeLongestStall(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<Stalls> runs;
    for (auto _ : state) {
        std::function<QCoro::Task<void>()> refresh = [&f]() -> QCoro::Task<void> { co_await f.vm->RefreshSubscriptionAsync(f.big); };
        runs.push_back(runMeasuringStalls(refresh));
    }
    reportStalls(state, runs);
}
BENCHMARK(BM_MergeLongestStall)->Unit(benchmark::kMillisecond)->Iterations(3);

// Import of 57,000 pasted links into an empty list (parse, add, save), with the
// median of the longest UI-thread stalls.
void BM_PasteImportLongestStall(benchmark::State& state)
{
    QString text;
    for (int i = 0; i < kPastedLinks; ++i)
        text += nodeLink(i) + u'\n';
    std::vector<Stalls> runs;
    int imported = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NoDialogs dialogs;
        dialogs.pasted = text;
        SettingsService settings;
        auto vm = std::make_unique<ServerListViewModel>(dialogs, settings, nullptr, nullptr);
        state.ResumeTiming();
        std::function<QCoro::Task<void>()> paste = [&vm]() { return vm->ImportFromLink(); };
        runs.push_back(runMeasuringStalls(paste));
        imported = int(vm->Servers()->count());
        state.PauseTiming();
        vm.reset();
        state.ResumeTiming();
    }
    reportStalls(state, runs);
    state.counters["servers"] = imported;
}
BENCHMARK(BM_PasteImportLongestStall)->Unit(benchmark::kMillisecond)->Iterations(3);

// The parts of the refresh that run on the UI thread, one by one.
void BM_MergeIdentities(benchmark::State& state)
{
    Fixture& f = fixture();
    QList<std::shared_ptr<ServerEntry>> oldNodes = f.vm->Servers()->items().mid(0, kBigSubscriptionNodes);
    for (auto _ : state) {
        state.PauseTiming();
        QList<std::shared_ptr<ServerEntry>> fresh;
        for (const auto& s : oldNodes) {
            auto n = std::make_shared<ServerEntry>();
            n->CopyConfigFrom(*s);
            fresh.append(n);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(ServerListViewModel::MergeNodes(oldNodes, fresh));
    }
}
BENCHMARK(BM_MergeIdentities)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveServerList(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            co_await f.settings->SaveServersAsync(f.vm->Servers()->items());
            done = true;
        };
        QCoro::Task<void> task = run();
        spinUntil(done);
    }
}
BENCHMARK(BM_SaveServerList)->Unit(benchmark::kMillisecond)->Iterations(5);

// The save the view model makes: the text made a slice at a time on this
// thread, the event loop running between slices; with the longest stall.
void BM_SaveServerListInSlices(benchmark::State& state)
{
    Fixture& f = fixture();
    double longestStall = 0;
    for (auto _ : state) {
        std::function<QCoro::Task<void>()> save = [&f]() { return f.settings->SaveServersInSlicesAsync(f.vm->Servers()->items()); };
        longestStall = std::max(longestStall, runMeasuringStall(save));
    }
    state.counters["ui_longest_stall_ms"] = longestStall;
}
BENCHMARK(BM_SaveServerListInSlices)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SerializeServerList(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            AppJsonSerializerContext::Write(f.vm->Servers()->items(), AppJsonSerializerContext::StorageWriteOptions()));
}
BENCHMARK(BM_SerializeServerList)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Never the user's data folder.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("HOME", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
