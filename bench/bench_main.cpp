// The main window's start-up, headless: from the main view model's start-up
// sequence until the first state a window shows (list loaded and selected, the
// settings in the pages, timer running), with 1,000 and with 20,000 servers
// stored. The doubles stand in for the core, the desktop and the network; the
// settings store, the server list and the jump list are the real ones.

#include "../tests/viewmodels/ViewModelTestSupport.h"
#include "BenchServers.h"
#include "fakes/FakeAppUpdater.h"
#include "fakes/FakeAutostartEntry.h"
#include "fakes/FakeDialogService.h"
#include "fakes/FakeElevation.h"
#include "fakes/FakeJumpListShell.h"
#include "fakes/FakeLatencyProber.h"
#include "fakes/FakeSessionCore.h"
#include "fakes/FakeShell.h"
#include "fakes/FakeSystemProxy.h"
#include "fakes/FakeThemeHelper.h"
#include "fakes/FakeTunControl.h"
#include "models/AppSettings.h"
#include "storage/AppPaths.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "system/JumpListService.h"
#include "system/StartupService.h"
#include "viewmodels/ControlPanelViewModel.h"
#include "viewmodels/IAiUnlockChecker.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PersonalizeViewModel.h"
#include "viewmodels/ServerDetailViewModel.h"
#include "viewmodels/ServerListViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

class NoAiChecks : public IAiUnlockChecker
{
public:
    QCoro::Task<AiUnlockStatus> CheckOpenAiAsync(int, CancellationToken) override { return unknown(); }
    QCoro::Task<AiUnlockStatus> CheckClaudeAsync(int, CancellationToken) override { return unknown(); }
    QCoro::Task<AiUnlockStatus> CheckGeminiAsync(int, CancellationToken) override { return unknown(); }

private:
    static QCoro::Task<AiUnlockStatus> unknown() { co_return AiUnlockStatus::Unknown; }
};

struct Folders
{
    Folders()
    {
        AppPaths::SetInstallDirectoryForTesting(root.filePath(QStringLiteral("install")));
        AppPaths::SetDataDirectoryForTesting(root.filePath(QStringLiteral("data/Pelagon")));
        QDir().mkpath(AppPaths::DataDirectory());
    }
    QTemporaryDir root;
};

void BM_InitializeToFirstShownState(benchmark::State& state)
{
    static Folders folders;
    {
        SettingsService writer;
        TestAwait::run(writer.SaveServersAsync(MakeBenchServers(int(state.range(0)))), 60000);
    }
    auto prober = std::make_shared<FakeLatencyProber>();
    prober->immediate = FakeLatencyProber::success(42);
    for (auto _ : state) {
        state.PauseTiming();
        // Built as the composition root builds them; what the pages hold by
        // reference lives until the coordinator has gone.
        auto dialogs = std::make_shared<FakeDialogService>();
        auto settings = std::make_shared<SettingsService>();
        auto theme = std::make_shared<FakeThemeHelper>();
        auto startup = std::make_shared<StartupService>(std::make_shared<FakeAutostartEntry>());
        auto updater = std::make_shared<FakeAppUpdater>();
        MainViewModel::Pages pages;
        pages.ServerList = std::make_unique<ServerListViewModel>(*dialogs, *settings, prober.get(), nullptr);
        pages.ServerDetail = std::make_unique<ServerDetailViewModel>(prober, std::make_shared<NoAiChecks>());
        pages.ControlPanel = std::make_unique<ControlPanelViewModel>(
            ControlPanelViewModel::Services{dialogs, settings, std::make_shared<FakeSessionCore>(), std::make_shared<FakeTunControl>(),
                                            updater, std::make_shared<ConfigProfileStore>(), std::make_shared<FakeSystemProxy>(),
                                            std::make_shared<FakeElevation>(), std::make_shared<FakeShell>(), theme});
        pages.Personalize = std::make_unique<PersonalizeViewModel>(dialogs, settings, startup, theme);
        auto main = std::make_unique<MainViewModel>(
            MainViewModel::Services{dialogs, settings, startup, updater,
                                    std::make_shared<JumpListService>(std::make_shared<FakeJumpListShell>()), nullptr},
            std::move(pages));
        state.ResumeTiming();
        TestAwait::run(main->InitializeAsync(MainViewModel::Ordinary), 60000);
        state.PauseTiming();
        if (main->ServerList()->Servers()->count() != state.range(0))
            state.SkipWithError("the list did not load");
        // What the start-up left running ends before the next round.
        TestAwait::spinUntil([&] { return !main->ServerList()->IsSelectionSavePending(); }, 10000);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        main.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InitializeToFirstShownState)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

PELAGON_BENCHMARK_MAIN()
