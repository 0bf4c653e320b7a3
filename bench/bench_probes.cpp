// Latency measurement at scale, all on loopback: a real-latency batch of 500 servers
// through one temporary core (Debian's v2ray behind the test wrapper, ss-server, a local
// HTTPS 204 server), the speed-test configuration for 500 servers written and removed,
// and the connect probe over 1,000 loopback ports, 16 at once.
//
// Run from a build with the test programs (they provide the wrapper and the test
// certificates): build/bench/bench_probes

#include "BenchCoreFolders.h"
#include "config/SpeedtestNode.h"
#include "config/XrayConfigBuilder.h"
#include "fakes/ProcessGroupProbe.h"
#include "fakes/ScriptedHttpServer.h"
#include "fakes/TestCertificates.h"
#include "models/ServerEntry.h"
#include "platform/linux/LinuxProcessLauncher.h"
#include "storage/AppPaths.h"
#include "storage/AtomicFile.h"
#include "storage/SettingsService.h"
#include "support/TestEnvironment.h"
#include "system/LoopbackPort.h"
#include "system/RealLatencyProbeService.h"
#include "system/TcpConnectProbeService.h"
#include "util/AsyncSemaphore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using ServerPtr = std::shared_ptr<ServerEntry>;
// Both ends use this one value: the entries made by Ss and the -k argument of ss-server. If they
// differed, no request would get through.
const QString Password = QStringLiteral("bench-secret");

// Makes one Shadowsocks entry on loopback. The cipher has to match the -m argument ss-server is
// started with. In the latency batch the entries share one port and differ only by name.
ServerPtr Ss(int i, int port)
{
    auto server = std::make_shared<ServerEntry>();
    server->SetName(QStringLiteral("bench %1").arg(i));
    server->SetProtocol(QStringLiteral("ss"));
    server->SetHost(QStringLiteral("127.0.0.1"));
    server->SetPort(port);
    server->SetEncryption(QStringLiteral("aes-256-gcm"));
    server->SetPassword(Password);
    return server;
}

// One batch's figures, filled by the report callback in RunBatch, in milliseconds. firstReport
// starts at -1 because 0 is a possible elapsed time and could not mean "none yet".
struct BatchFigures
{
    int slowest = 0;
    int measured = 0;
    qint64 firstReport = -1;
    qint64 lastReport = 0;
};

// Runs one batch and notes when results come in. The references and pointers are not copied, so
// the caller's objects must outlive the task; the benchmark sees to that by waiting for it before
// they leave scope.
QCoro::Task<> RunBatch(RealLatencyProbeService& service, const QList<ServerPtr>& servers, BatchFigures* figures, const QElapsedTimer* clock)
{
    auto report = [figures, clock](const ServerPtr&, int ms) {
        if (figures->firstReport < 0)
            figures->firstReport = clock->elapsed();
        figures->lastReport = clock->elapsed();
        // A negative result still moves lastReport but counts as no measurement: reports of 40, -1
        // and 55 leave measured at 2 and slowest at 55.
        if (ms >= 0) {
            ++figures->measured;
            figures->slowest = std::max(figures->slowest, ms);
        }
    };
    co_await service.ProbeAllAsync(servers, servers, report);
}

void BM_RealLatencyBatch(benchmark::State& state)
{
    BenchCoreFolders::instance();
    QString reason;
    // These tools are checked before anything is started. A benchmark skipped ahead of its loop
    // has to return at once and not enter it.
    if (!TestCertificates::Available(&reason) || !QFile::exists(QStringLiteral("/usr/bin/v2ray"))
        || !QFile::exists(QStringLiteral("/usr/bin/ss-server"))) {
        state.SkipWithError("needs openssl, v2ray and ss-server");
        return;
    }
    ScriptedHttpServer https(true);
    https.OnRequest = [](const ScriptedHttpServer::Request&) { return ScriptedHttpServer::Answer(204); };
    https.Listen();
    const int ssPort = LoopbackPort::PickFree();
    QProcess ss;
    ss.setStandardInputFile(QProcess::nullDevice());
    ss.start(QStringLiteral("/usr/bin/ss-server"),
             {QStringLiteral("-s"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(ssPort), QStringLiteral("-k"),
              Password, QStringLiteral("-m"), QStringLiteral("aes-256-gcm")});
    ss.waitForStarted(5000);
    // waitForStarted only says that the process runs, not that it listens yet. Trying real
    // connections until one succeeds keeps the first batch from meeting refused ones.
    ProcessGroupProbe::WaitUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(ssPort));
            return probe.waitForConnected(200);
        },
        10000);

    QList<ServerPtr> servers;
    for (int i = 0; i < state.range(0); ++i)
        servers.append(Ss(i, ssPort));
    // Declared before the service, which is given its address, and so destroyed after it.
    SettingsService settings;
    RealLatencyProbeService::Options options;
    options.ConnectivityCheckUrl = QUrl(https.BaseUrl().toString() + QStringLiteral("/generate_204"));
    // The local HTTPS server's certificate comes from the test authority, which the system's own
    // store would not know.
    options.ExtraCaCertificates = {TestCertificates::Authority()};
    RealLatencyProbeService service(&settings, nullptr, std::make_shared<LinuxProcessLauncher>(), options);

    double overhead = 0;
    double slowestTotal = 0;
    double firstTotal = 0;
    double lastTotal = 0;
    int measuredTotal = 0;
    for (auto _ : state) {
        BatchFigures figures;
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(RunBatch(service, servers, &figures, &clock));
        const double elapsed = double(clock.elapsed());
        // A batch of 2,600 ms whose slowest probe took 180 ms adds 2,420 ms here. The sums run
        // over all iterations and are divided by their number below.
        overhead += elapsed - figures.slowest;
        slowestTotal += figures.slowest;
        firstTotal += double(figures.firstReport);
        lastTotal += double(figures.lastReport);
        measuredTotal += figures.measured;
    }
    const double n = double(state.iterations());
    // The batch's time beyond its slowest measurement: core start-up, the waves of 32,
    // the clean-up.
    state.counters["beyond_slowest_ms"] = overhead / n;
    state.counters["slowest_probe_ms"] = slowestTotal / n;
    state.counters["first_report_ms"] = firstTotal / n;
    state.counters["last_report_ms"] = lastTotal / n;
    // An average per batch: with 500 servers, anything under 500 means that some probes gave no
    // measurement.
    state.counters["measured"] = measuredTotal / n;
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The server is shared by all the batches, so it ends only after the loop. Waiting lets the
    // child finish before its QProcess is destroyed.
    ss.kill();
    ss.waitForFinished(3000);
}
// Real time, because much of the work happens in other processes and in waiting, which this
// thread's CPU time would miss.
BENCHMARK(BM_RealLatencyBatch)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SpeedtestConfigWriteAndRemove(benchmark::State& state)
{
    BenchCoreFolders::instance();
    QList<SpeedtestNode> rows;
    for (int i = 0; i < state.range(0); ++i) {
        // For 500 rows the server ports run from 20000 to 20499 and the second set from 30000 to
        // 30499, so no number repeats. They are only written into the configuration; nothing here
        // connects to them.
        ServerPtr server = Ss(i, 20000 + i);
        rows.append(SpeedtestNode{server, 30000 + i, server, nullptr});
    }
    const QString path = AppPaths::SpeedtestConfigFile();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString config = XrayConfigBuilder::BuildSpeedtestConfig(rows, std::nullopt);
        QCoro::waitFor(AtomicFile::WriteAllTextAsync(path, config));
        // Removing the file is part of the timed work, and it makes each write create a new file
        // rather than replace one.
        QFile::remove(path);
        bytes += config.size();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SpeedtestConfigWriteAndRemove)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// Starts a task for each port straight away and lets the semaphore hold them to 16 probes at a
// time. With 1,000 ports, 984 tasks wait at the gate at first.
QCoro::Task<> ProbeAll(const TcpConnectProbeService& probe, const std::vector<int>& ports, int* successes)
{
    AsyncSemaphore gate(16);
    // The captures are references kept in the lambda object, not in each coroutine's frame. The
    // lambda, the gate and the counter must therefore stay alive until the last task ends, which
    // the awaiting loop below ensures.
    auto one = [&](int port) -> QCoro::Task<> {
        // Held as a local across the probe, so the place is given up only when this task is done.
        AsyncSemaphore::Releaser permit = co_await gate.acquireAsync();
        const LatencyProbeResult result = co_await probe.ProbeAsync(QStringLiteral("127.0.0.1"), port, std::chrono::milliseconds(3000));
        if (result.Status == LatencyProbeStatus::Success)
            ++*successes;
    };
    std::vector<QCoro::Task<>> running;
    running.reserve(ports.size());
    for (int port : ports)
        running.push_back(one(port));
    // The tasks are already running, so awaiting them in list order does not make them run one
    // after another.
    for (auto& task : running)
        co_await task;
}

void BM_ConnectProbeLoopbackPorts(benchmark::State& state)
{
    // Listeners that never accept: the kernel completes the handshakes into the backlog.
    std::vector<int> listeners;
    std::vector<int> ports;
    for (int i = 0; i < state.range(0); ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port is 0 and bind makes the kernel choose a free one for each listener.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(fd, 4096);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        listeners.push_back(fd);
        // getsockname has put the chosen port into the address, in network byte order.
        ports.push_back(ntohs(address.sin_port));
    }
    TcpConnectProbeService probe;
    int successes = 0;
    for (auto _ : state)
        QCoro::waitFor(ProbeAll(probe, ports, &successes));
    // The count grows over all iterations, so it is divided by them; 1,000 means that every port
    // answered in every pass.
    state.counters["succeeded"] = double(successes) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    for (int fd : listeners)
        ::close(fd);
}
BENCHMARK(BM_ConnectProbeLoopbackPorts)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    TestEnvironment::Isolate();
    rlimit files{};
    // A thousand listeners and the probes' own sockets would not fit in a common soft limit of
    // 1,024. The soft limit is only ever raised, and no further than the hard one: a hard limit of
    // 4,096 gives 4,096, a higher one 8,192.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 8192) {
        files.rlim_cur = std::min<rlim_t>(8192, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // Must exist before the benchmarks run, since their waits turn a Qt event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
