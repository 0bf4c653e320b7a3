// Connect latency: a press of start until the session is up (proxy set, state
// announced) through the control panel, next to the core runner's own start with the
// same kind of configuration, both with the real core (Debian's v2ray behind the
// "xray" test wrapper). The difference is what the session road adds.

#include "../tests/viewmodels/ViewModelTestSupport.h"
#include "BenchCoreFolders.h"
#include "config/XrayConfigBuilder.h"
#include "fakes/FakeAppUpdater.h"
#include "fakes/FakeDialogService.h"
#include "fakes/FakeDnsCache.h"
#include "fakes/FakeElevation.h"
#include "fakes/FakeShell.h"
#include "fakes/FakeSystemProxy.h"
#include "fakes/FakeThemeHelper.h"
#include "fakes/FakeTunControl.h"
#include "models/AppSettings.h"
#include "platform/linux/LinuxProcessLauncher.h"
#include "storage/AppPaths.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "support/TestEnvironment.h"
#include "system/LoopbackPort.h"
#include "system/XrayService.h"
#include "viewmodels/ControlPanelViewModel.h"
#include "viewmodels/XraySessionCore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The entry names a free loopback port on which nothing here listens. The benchmarks time how long
// a start takes, not traffic through a server.
std::shared_ptr<ServerEntry> benchServer()
{
    auto server = std::make_shared<ServerEntry>();
    server->SetName(QStringLiteral("bench"));
    server->SetProtocol(QStringLiteral("vless"));
    server->SetHost(QStringLiteral("127.0.0.1"));
    server->SetPort(LoopbackPort::PickFree());
    server->SetUuid(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
    return server;
}

// Times StartAsync alone, as the base figure for BM_ConnectPressToProxyReady. Building the
// configuration and stopping the core happen with the clock paused.
void BM_CoreStartOnly(benchmark::State& state)
{
    BenchCoreFolders::instance();
    XrayService xray(std::make_shared<LinuxProcessLauncher>(), std::make_shared<FakeDnsCache>());
    auto server = benchServer();
    AppSettings settings;
    // Picked once and used again by each start, so the core of one pass has to be gone before the
    // next begins.
    settings.LocalMixedPort = LoopbackPort::PickFree();
    for (auto _ : state) {
        state.PauseTiming();
        // Built anew in each pass with a freshly picked port as its third argument, while the
        // server and settings stay the same.
        BuiltXrayConfig config = XrayConfigBuilder::Build(*server, settings, LoopbackPort::PickFree(), nullptr, std::nullopt);
        state.ResumeTiming();
        if (!TestAwait::run(xray.StartAsync(config), 10000))
            state.SkipWithError("the core did not start");
        state.PauseTiming();
        // Waited for although untimed, so that the next pass starts from a stopped core.
        TestAwait::run(xray.StopAsync(), 10000);
        state.ResumeTiming();
    }
}
// The count is fixed at ten because each pass starts a real process. Real time is used since the
// wait is for that process, not for work on this thread.
BENCHMARK(BM_CoreStartOnly)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Times the same kind of start, but through the panel. The core service and its launcher are the
// real ones, while the proxy, tunnel, elevation, dialogs and shell are doubles, so the desktop
// adds nothing to the figure.
void BM_ConnectPressToProxyReady(benchmark::State& state)
{
    BenchCoreFolders::instance();
    auto xray = std::make_shared<XrayService>(std::make_shared<LinuxProcessLauncher>(), std::make_shared<FakeDnsCache>());
    ControlPanelViewModel panel(ControlPanelViewModel::Services{std::make_shared<FakeDialogService>(), std::make_shared<SettingsService>(),
                                                                std::make_shared<XraySessionCore>(xray), std::make_shared<FakeTunControl>(),
                                                                std::make_shared<FakeAppUpdater>(), std::make_shared<ConfigProfileStore>(),
                                                                std::make_shared<FakeSystemProxy>(), std::make_shared<FakeElevation>(),
                                                                std::make_shared<FakeShell>(), std::make_shared<FakeThemeHelper>()});
    auto server = benchServer();
    // The lambda holds its own share of the server, so the entry lives as long as the panel can
    // ask for it.
    panel.SelectedServerProvider = [server] { return server; };
    panel.CanStartProvider = [] { return true; };
    panel.SetLocalPort(LoopbackPort::PickFree());
    for (auto _ : state) {
        // StartStop is one command for both directions, so each pass must press it twice: this
        // timed press starts the session, the untimed one below ends it. A single press would make
        // every second pass time a stop.
        TestAwait::run(panel.StartStop(), 10000);
        // The call returning does not prove that a session is up, so the state is asked for before
        // the time is accepted.
        if (!panel.IsRunning())
            state.SkipWithError("the session did not start");
        state.PauseTiming();
        TestAwait::run(panel.StartStop(), 10000);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConnectPressToProxyReady)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    TestEnvironment::Isolate();
    // Created ahead of the benchmarks, because the panel and the awaited tasks need Qt's event
    // handling.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
