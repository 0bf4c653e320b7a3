/*
 * Tests the main view model as a coordinator: it is built with its real pages and services over
 * fakes for the system, the session core, the prober and the updater. A typical test seeds servers
 * and settings on disk, initializes the coordinator in a launch mode, toggles the session and
 * compares what the pages, tray and compact view report. Much of the work is asynchronous and
 * partly runs on the thread pool, so the fixture waits for it after such steps. The same order
 * holds for teardown: the coordinator goes first, then its leftover work is drained, then the data
 * folder may be cleared.
 */
#include "viewmodels/MainViewModel.h"

#include "LocalHttp.h"
#include "ViewModelTestSupport.h"

#include "../fakes/FakeAppUpdater.h"
#include "../fakes/FakeAutostartEntry.h"
#include "../fakes/FakeDialogService.h"
#include "../fakes/FakeElevation.h"
#include "../fakes/FakeJumpListShell.h"
#include "../fakes/FakeLatencyProber.h"
#include "../fakes/FakeSessionCore.h"
#include "../fakes/FakeShell.h"
#include "../fakes/FakeSystemProxy.h"
#include "../fakes/FakeThemeHelper.h"
#include "../fakes/FakeTunControl.h"
#include "../fakes/SampleServer.h"

#include "models/AppSettings.h"
#include "models/AsyncRelayCommand.h"
#include "models/RelayCommand.h"
#include "models/SubscriptionEntry.h"
#include "storage/AppPaths.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "system/JumpListRequest.h"
#include "system/JumpListService.h"
#include "system/Loc.h"
#include "system/StartupService.h"
#include "viewmodels/ControlPanelViewModel.h"
#include "viewmodels/IAiUnlockChecker.h"
#include "viewmodels/IRealLatencyProber.h"
#include "viewmodels/PersonalizeViewModel.h"
#include "viewmodels/ServerDetailViewModel.h"
#include "viewmodels/ServerListViewModel.h"
#include "viewmodels/TrayPanelViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include "support/Announcements.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using ServerPtr = std::shared_ptr<ServerEntry>;

// The host is derived from the name, so "Tokyo" gets "tokyo.example". Tests find servers by name,
// so names within one list must differ.
ServerPtr makeServer(const QString& name)
{
    auto server = SampleServer::Make();
    server->SetName(name);
    server->SetHost(name.toLower() + QStringLiteral(".example"));
    return server;
}

// A chain whose entry server is not in the list: it cannot start.
ServerPtr brokenChain(const QString& name)
{
    auto server = makeServer(name);
    server->SetProtocol(QStringLiteral("chain"));
    server->SetChainEntryServerId(QStringLiteral("00000000000000000000000000000001"));
    server->SetChainExitServerId(QStringLiteral("00000000000000000000000000000002"));
    return server;
}

// The AI services answer at once and unknown.
class SilentAiChecker : public IAiUnlockChecker
{
public:
    QCoro::Task<AiUnlockStatus> CheckOpenAiAsync(int, CancellationToken) override { return answer(); }
    QCoro::Task<AiUnlockStatus> CheckClaudeAsync(int, CancellationToken) override { return answer(); }
    QCoro::Task<AiUnlockStatus> CheckGeminiAsync(int, CancellationToken) override { return answer(); }

private:
    static QCoro::Task<AiUnlockStatus> answer() { co_return AiUnlockStatus::Unknown; }
};

// The start-up task's query waits until the test lets it answer.
class GatedAutostartEntry : public FakeAutostartEntry
{
public:
    // Far more permits than there are calls, so the query passes freely until a test takes all of
    // them.
    QSemaphore permits{1 << 20};
    bool Exists() override
    {
        // The permit is given back at once: passing leaves the count unchanged, and a call blocks
        // just while the test holds every permit. The blocked thread must not be the test's own,
        // which has to do the release.
        permits.acquire();
        permits.release();
        return FakeAutostartEntry::Exists();
    }
};

// Remembers what the coordinator tells it about TUN sessions.
class RecordingRealProber : public IRealLatencyProber
{
public:
    QCoro::Task<void> ProbeAllAsync(QList<std::shared_ptr<ServerEntry>>, QList<std::shared_ptr<ServerEntry>>, Report,
                                    CancellationToken) override
    {
        co_return;
    }
    void SetTunSessionProvider(std::function<bool()> provider) override { isTunSession = std::move(provider); }
    // Stays empty until a coordinator hands over its provider; tests then call it to ask what the
    // prober would be told.
    std::function<bool()> isTunSession;
};

class MainViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { teardown(); }

    // A fresh data folder and fresh doubles; the view model is made by make().
    void reset()
    {
        // Goes first because work left from the previous coordinator may still save files;
        // clearing the folder before that work ends could leave old data for the next case. Tests
        // that loop over cases call reset() again for each.
        teardown();
        QDir(AppPaths::DataDirectory()).removeRecursively();
        dialogs = std::make_shared<FakeDialogService>();
        core = std::make_shared<FakeSessionCore>();
        autostart = std::make_shared<GatedAutostartEntry>();
        updater = std::make_shared<FakeAppUpdater>();
        // The version that a successful check reports; the update test compares against it.
        updater->found.NewVersion = QVersionNumber(9, 1, 0);
        proxy = std::make_shared<FakeSystemProxy>();
        jumpShell = std::make_shared<FakeJumpListShell>();
        prober = std::make_shared<FakeLatencyProber>();
        // Probes are answered at once with 42 ms, so latency tests at start-up do not hold up the
        // other tests. A test that wants them to wait clears this.
        prober->immediate = FakeLatencyProber::success(42);
        realProber = std::make_shared<RecordingRealProber>();
        elevation = std::make_shared<FakeElevation>();
    }

    // The coordinator goes with whatever it left running; that work ends on its
    // own afterwards, touching nothing of it.
    void teardown()
    {
        if (!main)
            return;
        // The order matters: the coordinator is destroyed while its work may still be pending, and
        // draining then lets that work finish while the fixture still holds the services and
        // fakes.
        main.reset();
        drain();
    }

    // Stores the servers and settings as the program finds them when it starts.
    static void seed(const QList<ServerPtr>& servers, const std::function<void(AppSettings&)>& edit = {})
    {
        // A service of its own, so the one created in make() finds this data on disk as it would
        // after a real restart.
        SettingsService writer;
        TestAwait::run(writer.SaveServersAsync(servers));
        auto settings = TestAwait::run(writer.LoadSettingsAsync());
        // The default argument is an empty function, and calling that would throw.
        if (edit)
            edit(*settings);
        TestAwait::run(writer.SaveSettingsAsync(settings));
    }

    // Builds the whole object graph without starting it. It needs the doubles from reset(), and
    // seeding has to come before initialization, which reads the files.
    void make()
    {
        settings = std::make_shared<SettingsService>();
        jumpList = std::make_shared<JumpListService>(jumpShell);
        auto startup = std::make_shared<StartupService>(autostart);
        auto theme = std::make_shared<FakeThemeHelper>();
        // Built as the program's composition root builds them.
        MainViewModel::Pages pages;
        // The list receives plain pointers to the probers, so the fixture's shared pointers must
        // keep both alive as long as the coordinator.
        pages.ServerList = std::make_unique<ServerListViewModel>(*dialogs, *settings, prober.get(), realProber.get());
        pages.ServerDetail = std::make_unique<ServerDetailViewModel>(prober, std::make_shared<SilentAiChecker>());
        pages.ControlPanel = std::make_unique<ControlPanelViewModel>(ControlPanelViewModel::Services{
            dialogs, settings, core, std::make_shared<FakeTunControl>(), updater, std::make_shared<ConfigProfileStore>(), proxy, elevation,
            std::make_shared<FakeShell>(), theme});
        pages.Personalize = std::make_unique<PersonalizeViewModel>(dialogs, settings, startup, theme);
        // The pages move into the coordinator here; from now on they are reached through it and
        // die with it.
        main = std::make_unique<MainViewModel>(MainViewModel::Services{dialogs, settings, startup, updater, jumpList, realProber},
                                               std::move(pages));
    }

    void initialize(int launchMode)
    {
        make();
        // Waits for the start-up sequence itself; settle() then covers the work that the sequence
        // started and did not wait for.
        TestAwait::run(main->InitializeAsync(launchMode));
        settle();
    }

    // Lets the work the start-up and the session left running finish.
    void settle()
    {
        // A missing timer counts as settled, since no start-up clean-up is to be expected then.
        // The result is not checked: a time-out ends the wait without failing the test.
        TestAwait::spinUntil([this] { return updater->cleanups > 0 || !main->SubscriptionRefreshTimer(); }, 5000);
        TestAwait::spinUntil([this] { return !main->ServerList()->IsSelectionSavePending(); }, 5000);
        drain();
    }

    // Detached work (the jump-list refresh, saves) goes to the pool and comes back
    // through the event loop; a task still suspended when the test ends would be
    // left behind with everything it holds.
    void drain()
    {
        // The pointer is null as long as make() has not run in this fixture.
        TestAwait::spinUntil([this] { return !jumpList || !jumpList->IsRefreshing(); }, 10000);
        QThreadPool* pool = QThreadPool::globalInstance();
        // Pool work may post events, and handling these may start pool work again, so the two are
        // alternated. The loop ends when no pool thread is active after a round of events, or
        // after fifty rounds.
        for (int round = 0; round < 50; ++round) {
            pool->waitForDone(5000);
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            if (pool->activeThreadCount() == 0)
                break;
        }
    }

    // A toggle: the first call starts a session, the next one stops it. Tests rely on this by
    // counting the calls.
    void startStop()
    {
        TestAwait::run(panel()->StartStop());
        settle();
    }

    // These shortcuts return pointers owned by the coordinator; they are invalid before make() and
    // after main.reset().
    ControlPanelViewModel* panel() const { return main->ControlPanel(); }
    ServerListViewModel* list() const { return main->ServerList(); }
    ServerDetailViewModel* detail() const { return main->ServerDetail(); }
    PersonalizeViewModel* page() const { return main->Personalize(); }

    // Returns the first server of that name or null. The objects are the ones in the live list, so
    // they can be compared by pointer with what the coordinator reports.
    ServerPtr byName(const QString& name) const
    {
        for (const ServerPtr& s : *list()->Servers())
            if (s->nameText() == name)
                return s;
        return nullptr;
    }

    // A list and not a single name, so that a mark left behind on a second server shows up as a
    // failure.
    QStringList activeNames() const
    {
        QStringList names;
        for (const ServerPtr& s : *list()->Servers())
            if (s->IsActive())
                names << s->nameText();
        return names;
    }

    // Reads through a new service, so the answer shows what was saved and not what the running
    // instance holds in memory.
    static std::shared_ptr<AppSettings> stored()
    {
        SettingsService reader;
        return TestAwait::run(reader.LoadSettingsAsync());
    }

    std::shared_ptr<FakeDialogService> dialogs;
    std::shared_ptr<FakeSessionCore> core;
    std::shared_ptr<GatedAutostartEntry> autostart;
    std::shared_ptr<FakeAppUpdater> updater;
    std::shared_ptr<FakeSystemProxy> proxy;
    std::shared_ptr<FakeJumpListShell> jumpShell;
    std::shared_ptr<JumpListService> jumpList;
    std::shared_ptr<FakeLatencyProber> prober;
    std::shared_ptr<RecordingRealProber> realProber;
    std::shared_ptr<FakeElevation> elevation;
    std::shared_ptr<SettingsService> settings;
    // Declared last and therefore destroyed first, before the probers that its list page points
    // to.
    std::unique_ptr<MainViewModel> main;
};

} // namespace

TEST_F(MainViewModelTest, ConstructionWiresThePagesWithHarmlessDefaults)
{
    // Built but not initialized: the providers must already answer, with empty values, because a
    // view may ask before anything has been loaded.
    make();
    EXPECT_EQ(main->Title(), QStringLiteral("Proxy Console"));
    EXPECT_EQ(panel()->SelectedServerProvider(), nullptr);
    EXPECT_TRUE(panel()->ServersProvider().isEmpty());
    EXPECT_FALSE(panel()->CanStartProvider());
    EXPECT_TRUE(detail()->ServersProvider().isEmpty());
    EXPECT_FALSE(detail()->LocalProxyPortProvider().has_value());
    EXPECT_EQ(detail()->SelectedServer(), nullptr);
    EXPECT_FALSE(page()->IsProxyRunningProvider());
    EXPECT_FALSE(page()->ActiveServerIdProvider().has_value());
    EXPECT_EQ(main->DisplayedServer(), nullptr);
    EXPECT_EQ(main->ActiveServerName(), text("Main_NoSelection"));
    EXPECT_EQ(main->TrayTooltip(), text("Tray_TooltipIdle"));
    EXPECT_EQ(main->MiniStatusText(), text("Main_NotConnected"));
    // The timer belongs to initialization, so construction alone must not create it.
    EXPECT_EQ(main->SubscriptionRefreshTimer(), nullptr);
    // An assertion, because calling an empty function on the next step would throw.
    ASSERT_TRUE(realProber->isTunSession);
    EXPECT_FALSE(realProber->isTunSession());
    // The pages and commands a view binds are properties.
    EXPECT_EQ(main->property("ControlPanel").value<QObject*>(), panel());
    EXPECT_EQ(main->property("ServerList").value<QObject*>(), list());
    EXPECT_EQ(main->property("ServerDetail").value<QObject*>(), detail());
    EXPECT_EQ(main->property("Personalize").value<QObject*>(), page());
    EXPECT_EQ(main->property("GoBackCommand").value<QObject*>(), main->GoBackCommand());
}

TEST_F(MainViewModelTest, StartUpConnectsOnlyWhenTheLaunchModeAsksForIt)
{
    struct Case
    {
        const char* name;
        int launchMode;
        bool autoConnect;
        bool autoConnectOnOpen;
        bool connects;
    };
    // Each of the two switches applies to one launch mode: IsAutoConnect to a log-on start and
    // IsAutoConnectOnOpen to an ordinary one. A relaunch stays idle even with both on.
    const QList<Case> cases = {
        {"log-on start with auto-connect", MainViewModel::StartedAtLogOn, true, false, true},
        {"ordinary start with only the log-on switch", MainViewModel::Ordinary, true, false, false},
        {"ordinary start with auto-connect on open", MainViewModel::Ordinary, false, true, true},
        {"log-on start with only the open switch", MainViewModel::StartedAtLogOn, false, true, false},
        {"relaunch never connects", MainViewModel::Relaunch, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        seed({makeServer("Tokyo"), makeServer("Osaka")}, [&](AppSettings& s) {
            s.IsAutoConnect = c.autoConnect;
            s.IsAutoConnectOnOpen = c.autoConnectOnOpen;
            // Set to true in every case so that the check for TUN mode being off below proves the
            // stored flag is ignored.
            s.IsTunMode = true;
            s.LocalMixedPort = 20800;
            s.AllowLanConnections = true;
            s.RoutingMode = QStringLiteral("global");
            s.IsSystemProxyEnabled = false;
            s.UseTunConfigProfile = true;
            s.ShowLatencyInDetails = false;
            s.ShowGroupInDetails = false;
            s.OpenServerFilterPanelOnStartup = true;
        });
        initialize(c.launchMode);

        EXPECT_EQ(panel()->IsRunning(), c.connects);
        EXPECT_EQ(core->started.size(), c.connects ? 1 : 0);
        // No target is stored, so the first server of the list is the one that connects.
        EXPECT_EQ(activeNames(), c.connects ? QStringList{"Tokyo"} : QStringList{});
        // The settings reach the pages; the stored TUN flag never does.
        EXPECT_FALSE(panel()->IsTunMode());
        EXPECT_EQ(panel()->LocalPort(), 20800);
        EXPECT_TRUE(panel()->AllowLanConnections());
        EXPECT_EQ(panel()->RoutingMode(), QStringLiteral("global"));
        EXPECT_FALSE(panel()->IsSystemProxyEnabled());
        EXPECT_TRUE(panel()->IsTunProfileActive);
        EXPECT_FALSE(panel()->IsProxyProfileActive);
        EXPECT_FALSE(panel()->IsCustomConfigActive()); // the TUN slot's profile waits for TUN mode
        EXPECT_FALSE(detail()->ShowLatencyInDetails());
        // The one display switch that the seed leaves alone; it keeps its default and shows that
        // the three are not mixed up.
        EXPECT_TRUE(detail()->ShowAiUnlockInDetails());
        EXPECT_FALSE(detail()->ShowGroupInDetails());
        EXPECT_TRUE(list()->IsFilterPanelOpen());
        EXPECT_EQ(detail()->SelectedServer(), list()->SelectedServer());
        ASSERT_NE(list()->SelectedServer(), nullptr);
        EXPECT_EQ(list()->SelectedServer()->nameText(), QStringLiteral("Tokyo"));
        // The tail of the sequence: timer, staging clean-up, one update check.
        ASSERT_NE(main->SubscriptionRefreshTimer(), nullptr);
        EXPECT_TRUE(main->SubscriptionRefreshTimer()->isActive());
        // One minute between ticks, repeated until the timer is stopped.
        EXPECT_EQ(main->SubscriptionRefreshTimer()->interval(), 60000);
        EXPECT_FALSE(main->SubscriptionRefreshTimer()->isSingleShot());
        EXPECT_EQ(updater->cleanups.load(), 1);
        // One check: through the session when auto-connect started one, else directly.
        ASSERT_EQ(updater->checkProxies.size(), 1);
        // The port is the stored 20800, so the proxy address proves that the settings were applied
        // before the update check. Without a session the proxy is empty.
        EXPECT_EQ(updater->checkProxies.first(), c.connects ? NullableString(QStringLiteral("http://127.0.0.1:20800")) : NullableString());
    }
}

TEST_F(MainViewModelTest, AutoConnectPicksTheStoredTargetOrTheFirstServer)
{
    struct Case
    {
        const char* name;
        QStringList servers;
        const char* storedTarget; // a server name, "missing" or nullptr
        QString started;          // empty: nothing starts
    };
    const QList<Case> cases = {
        {"stored target in the list", {"Tokyo", "Osaka", "Seoul"}, "Osaka", "Osaka"},
        {"stored target gone", {"Tokyo", "Osaka"}, "missing", "Tokyo"},
        {"no stored target", {"Tokyo", "Osaka"}, nullptr, "Tokyo"},
        {"empty list", {}, "missing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        QList<ServerPtr> servers;
        for (const QString& name : c.servers)
            servers << makeServer(name);
        seed(servers, [&](AppSettings& s) {
            s.IsAutoConnectOnOpen = true;
            // Leaves the id unset, which is a different case from an id that matches nothing.
            if (c.storedTarget == nullptr)
                return;
            // Starts with an id that no server has and replaces it if the name is found. "Osaka"
            // thus stores Osaka's id, while "missing" keeps the unknown one.
            s.LastAutoConnectServerId = QStringLiteral("ffffffffffffffffffffffffffffffff");
            for (const ServerPtr& server : servers)
                if (server->nameText() == QLatin1String(c.storedTarget))
                    s.LastAutoConnectServerId = server->Id();
        });
        initialize(MainViewModel::Ordinary);

        EXPECT_EQ(panel()->IsRunning(), !c.started.isEmpty());
        EXPECT_EQ(activeNames(), c.started.isEmpty() ? QStringList{} : QStringList{c.started});
        if (!c.started.isEmpty()) {
            EXPECT_EQ(list()->SelectedServer()->nameText(), c.started);
            EXPECT_EQ(main->ActiveServer()->nameText(), c.started);
        }
        // Auto-connect must fall back or give up quietly, even with an empty list; a dialog at
        // start-up would be a failure.
        EXPECT_TRUE(dialogs->calls().isEmpty());
    }
}

TEST_F(MainViewModelTest, AutoConnectTargetNamedByAnOlderFileMovesToItsId)
{
    struct Case
    {
        const char* name;
        QString storedName;
        QString expectedServer; // empty: no Id
    };
    const QList<Case> cases = {
        {"name matches ignoring case", "OSAKA", "Osaka"},
        {"no server of that name", "Nagoya", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // Stores a name without an id, which is the older form that initialization has to convert.
        seed({makeServer("Tokyo"), makeServer("Osaka")}, [&](AppSettings& s) { s.LastAutoConnectServerName = c.storedName; });
        // A relaunch does not connect, so the saved target can come from the conversion alone and
        // not from a session start.
        initialize(MainViewModel::Relaunch);

        auto saved = stored();
        // The name is cleared whether or not a server matched; with no match the target is simply
        // gone, and no id is invented.
        EXPECT_FALSE(saved->LastAutoConnectServerName.has_value());
        if (c.expectedServer.isEmpty()) {
            EXPECT_FALSE(saved->LastAutoConnectServerId.has_value());
        } else {
            ASSERT_TRUE(saved->LastAutoConnectServerId.has_value());
            EXPECT_EQ(*saved->LastAutoConnectServerId, byName(c.expectedServer)->Id());
        }
        EXPECT_FALSE(panel()->IsRunning());
    }
}

TEST_F(MainViewModelTest, StartUpTaskReconciliationFollowsTheRealTask)
{
    struct Case
    {
        const char* name;
        bool launchedAtLogOn;
        bool stored;
        bool taskExists;
        bool changedMeanwhile;
        bool expected;
    };
    const QList<Case> cases = {
        {"task found, switch off", false, false, true, false, true},
        {"task gone, switch on", false, true, false, false, false},
        {"log-on start cannot see its own task", true, true, false, false, true},
        {"log-on start with the task", true, false, true, false, true},
        {"in step", false, true, true, false, true},
        {"the user changed the switch meanwhile", false, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        seed({makeServer("Tokyo")}, [&](AppSettings& s) { s.IsStartupEnabled = c.stored; });
        // Any content makes the fake report the entry as present; the text itself plays no part in
        // the checks.
        if (c.taskExists)
            autostart->Content = QByteArray("[Desktop Entry]\n");
        make();
        // The same settings object goes to the page and to the reconciliation, and the test edits
        // it as well, which is how the user's change becomes visible to the waiting task.
        auto shared = TestAwait::run(settings->LoadSettingsAsync());
        page()->LoadStartup(*shared);
        // The switch changes while the query is under way.
        autostart->permits.acquire(1 << 20);
        // The coroutine runs up to its first suspension without being awaited. The task is kept so
        // that it can be awaited after the gate opens.
        QCoro::Task<void> reconcile = main->ReconcileStartupTaskAsync(shared, c.launchedAtLogOn);
        if (c.changedMeanwhile)
            shared->IsStartupEnabled = true;
        // Must come after the simulated change and before the wait below, which would otherwise
        // have nothing to end it.
        autostart->permits.release(1 << 20);
        TestAwait::run(std::move(reconcile));

        EXPECT_EQ(shared->IsStartupEnabled, c.expected);
        // True if the reconciliation itself had to correct the switch. With the task gone and the
        // switch on, page and file both become false. With a change meanwhile it steps back: the
        // shared value is true from the test's own edit, while page and file keep the stored
        // false.
        const bool reconciled = !c.changedMeanwhile && c.stored != c.expected;
        EXPECT_EQ(page()->IsStartupEnabled(), reconciled ? c.expected : c.stored);
        EXPECT_EQ(stored()->IsStartupEnabled, reconciled ? c.expected : c.stored);
        // Showing the real state never rewrites the task.
        EXPECT_EQ(autostart->WriteCount, 0);
    }
}

TEST_F(MainViewModelTest, SessionMarksTheActiveServerAndDrivesTheTrayAndCompactTexts)
{
    seed({makeServer("Tokyo"), makeServer("Osaka")});
    initialize(MainViewModel::Ordinary);
    const ServerPtr tokyo = byName("Tokyo");
    // Lets the first latency result arrive before recording starts, so it does not change the
    // texts in the middle of the comparisons.
    TestAwait::spinUntil([this] { return detail()->LatencyText() != text("ServerDetail_NotTested"); }, 5000);

    // Records from here on, which leaves the announcements of the start-up out.
    Announcements heard(main.get());
    startStop();
    EXPECT_EQ(activeNames(), QStringList{"Tokyo"});
    EXPECT_EQ(main->ActiveServer(), tokyo);
    // While a session runs the displayed server is the active one; when idle it is the selected
    // one. The later steps change the selection to tell the two apart.
    EXPECT_EQ(main->DisplayedServer(), tokyo);
    EXPECT_EQ(main->ActiveServerName(), QStringLiteral("Tokyo"));
    EXPECT_EQ(main->TrayTooltip(), Loc::Format(QStringLiteral("Tray_TooltipRunning"), {QStringLiteral("Tokyo")}));
    EXPECT_TRUE(main->TrayShowsRunning());
    EXPECT_TRUE(main->MiniIsRunning());
    EXPECT_EQ(main->MiniDotVisibility(), Visibility::Visible);
    EXPECT_EQ(main->MiniStatusText(), detail()->LatencyText());
    EXPECT_TRUE(list()->IsProxyRunning());
    EXPECT_EQ(detail()->ActiveServer(), tokyo);
    // The port exists for the detail page as long as a session runs; 16890 is the default, since
    // the seed does not set one.
    EXPECT_EQ(detail()->LocalProxyPortProvider(), std::optional<int>(16890));
    EXPECT_EQ(page()->ActiveServerIdProvider(), NullableString(tokyo->Id()));
    EXPECT_TRUE(page()->IsProxyRunningProvider());
    // The session's texts are announced in one go, in the order the views expect.
    const qsizetype reaction = heard.changed.lastIndexOf(QStringLiteral("DisplayedServer"));
    // Counted from the last DisplayedServer, because starting a session may announce the group
    // more than once. The seven names must follow each other without anything in between.
    EXPECT_EQ(heard.changed.mid(reaction, 7),
              (QStringList{"DisplayedServer", "ActiveServerName", "TrayTooltip", "TrayShowsRunning", "MiniIsRunning", "MiniStatusText",
                           "MiniDotVisibility"}));

    // The jump list puts the connected server first.
    ASSERT_TRUE(TestAwait::spinUntil(
        [&] {
            // The list is published by detached work, so the test polls. The emptiness checks come
            // first because last() and first() need at least one element.
            const auto published = jumpShell->Published();
            return !published.isEmpty() && !published.last().Links.isEmpty()
                && published.last().Links.first().Arguments == JumpListRequest(tokyo->Id()).ToArguments();
        },
        5000));

    // Selecting another server while running leaves the displayed server alone.
    list()->SetSelectedServer(byName("Osaka"));
    EXPECT_EQ(main->DisplayedServer(), tokyo);
    EXPECT_EQ(detail()->SelectedServer(), byName("Osaka"));

    startStop();
    EXPECT_TRUE(activeNames().isEmpty());
    EXPECT_EQ(main->ActiveServer(), nullptr);
    // With the session gone the display falls back to the selection made while it was running.
    EXPECT_EQ(main->DisplayedServer(), byName("Osaka"));
    EXPECT_EQ(main->MiniStatusText(), text("Main_NotConnected"));
    EXPECT_EQ(main->MiniDotVisibility(), Visibility::Collapsed);
    EXPECT_EQ(main->TrayTooltip(), text("Tray_TooltipIdle"));
    EXPECT_FALSE(list()->IsProxyRunning());
    EXPECT_FALSE(detail()->LocalProxyPortProvider().has_value());
    EXPECT_FALSE(page()->ActiveServerIdProvider().has_value());
}

TEST_F(MainViewModelTest, RealLatencyProberIsToldWhetherATunSessionRuns)
{
    seed({makeServer("Tokyo")});
    initialize(MainViewModel::Ordinary);
    startStop();
    EXPECT_FALSE(realProber->isTunSession()); // a proxy-mode session
    startStop();

    // Set before TUN mode is switched on, so the switch finds administrator rights and need not
    // ask for them.
    elevation->administrator = true;
    panel()->SetIsTunMode(true);
    settle();
    EXPECT_FALSE(realProber->isTunSession()); // TUN mode, but no session yet
    startStop();
    // Asserted separately: if the session had not started, the provider's answer would say nothing
    // about TUN.
    ASSERT_TRUE(panel()->IsRunning());
    EXPECT_TRUE(realProber->isTunSession());
    startStop();
    EXPECT_FALSE(realProber->isTunSession());
}

TEST_F(MainViewModelTest, TrayShowsRunningWhileASessionIsBeingApplied)
{
    seed({makeServer("Tokyo")});
    initialize(MainViewModel::Ordinary);
    QStringList tooltipsWhileApplying;
    QObject::connect(panel(), &ObservableObject::propertyChanged, main.get(), [&](const QString& name) {
        // Samples the tray at the moment applying begins. After the start has finished the texts
        // would show a running session anyway and prove nothing.
        if (name == QLatin1String("IsReapplying") && panel()->IsReapplying())
            tooltipsWhileApplying << main->TrayTooltip() << (main->TrayShowsRunning() ? "running" : "idle");
    });
    startStop();
    // Exactly one pair is expected, so the test also fails if applying were announced twice or not
    // at all.
    EXPECT_EQ(tooltipsWhileApplying,
              (QStringList{Loc::Format(QStringLiteral("Tray_TooltipRunning"), {QStringLiteral("Tokyo")}), "running"}));
}

TEST_F(MainViewModelTest, SwitchCommandRunsOnlyForAnotherRunnableServerOfARunningSession)
{
    seed({makeServer("Tokyo"), makeServer("Osaka"), brokenChain("Broken")});
    initialize(MainViewModel::Ordinary);
    AsyncRelayCommand* command = main->SwitchToSelectedServerCommand();
    EXPECT_FALSE(command->CanExecute()); // idle

    // The command needs a running session, so the three selections are tried after the start;
    // Tokyo is the first server and becomes the active one.
    startStop();
    struct Case
    {
        const char* name;
        const char* selected;
        bool canSwitch;
    };
    const QList<Case> cases = {
        {"the active server", "Tokyo", false},
        {"a server that cannot run", "Broken", false},
        {"another server", "Osaka", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list()->SetSelectedServer(byName(QString::fromLatin1(c.selected)));
        EXPECT_EQ(command->CanExecute(), c.canSwitch);
    }

    // Starts as true so that the test fails if the applying state is never announced and the
    // lambda never gets to sample it.
    bool canWhileApplying = true;
    QObject::connect(panel(), &ObservableObject::propertyChanged, main.get(), [&](const QString& name) {
        if (name == QLatin1String("IsReapplying") && panel()->IsReapplying())
            canWhileApplying = command->CanExecute() || main->CanSwitchToSelectedServer();
    });
    TestAwait::run(command->ExecuteAsync());
    settle();
    EXPECT_FALSE(canWhileApplying);
    EXPECT_EQ(main->ActiveServer(), byName("Osaka"));
    EXPECT_EQ(activeNames(), QStringList{"Osaka"});
    // A switch stops the old session and starts a new one. The first start comes from the toggle
    // above, which makes three events.
    EXPECT_EQ(core->events, (QStringList{"start", "stop", "start"}));
    EXPECT_FALSE(command->CanExecute()); // the selection is now the active server
}

TEST_F(MainViewModelTest, SubscriptionTimerChecksDueSubscriptionsAndStopsOnceFromAnyThread)
{
    auto due = std::make_shared<SubscriptionEntry>();
    due->SetName(QStringLiteral("Due"));
    // The test looks at the time of the attempt and not at its outcome, so the address needs no
    // server behind it.
    due->SetUrl(QStringLiteral("http://127.0.0.1:9/sub"));
    due->SetAutoRefreshIntervalMinutes(60);
    // Ten hours ago with an interval of one hour: clearly overdue, whatever time the test itself
    // takes.
    const DateTimeOffset longAgo = DateTimeOffset::UtcNow().AddMinutes(-600);
    due->SetLastRefreshAttempt(longAgo);
    seed({makeServer("Tokyo")}, [&](AppSettings& s) { s.Subscriptions = QList<std::shared_ptr<SubscriptionEntry>>{due}; });
    initialize(MainViewModel::Ordinary);
    ASSERT_EQ(list()->Subscriptions().size(), 1);
    // The object loaded by the view model, not the one seeded above; refreshes change this one.
    const auto subscription = list()->Subscriptions().first();
    // Nothing is refreshed while no session runs.
    EXPECT_EQ(subscription->LastRefreshAttempt(), std::optional<DateTimeOffset>(longAgo));

    // A session start runs the due check through the session.
    startStop();
    ASSERT_TRUE(TestAwait::spinUntil([&] { return subscription->LastRefreshAttempt() != std::optional<DateTimeOffset>(longAgo); }, 10000));

    // A tick runs it as well.
    TestAwait::spinUntil([&] { return !subscription->IsBusy(); }, 10000);
    // Makes the subscription due again. The wait before it matters, since a refresh still under
    // way could otherwise write its own time over this one.
    subscription->SetLastRefreshAttempt(longAgo);
    TestAwait::run(main->OnSubscriptionRefreshTimerTick());
    EXPECT_NE(subscription->LastRefreshAttempt(), std::optional<DateTimeOffset>(longAgo));

    // A guarded pointer turns null when the timer is deleted, so the deletion can be observed
    // without owning the timer.
    QPointer<QTimer> timer = main->SubscriptionRefreshTimer();
    ASSERT_TRUE(timer);
    // Stops the timer from a foreign thread. The join makes sure the call has returned before the
    // checks, while the event loop has not run in between.
    std::thread([this] { main->StopSubscriptionRefreshScheduler(); }).join();
    // The coordinator lets go of the timer at once, even though the object itself is deleted
    // later.
    EXPECT_EQ(main->SubscriptionRefreshTimer(), nullptr);
    main->StopSubscriptionRefreshScheduler();
    // A timer must be deleted on its own thread, so the event loop has to run before the pointer
    // becomes null.
    ASSERT_TRUE(TestAwait::spinUntil([&] { return timer.isNull(); }, 5000));
    // Starting again makes a new timer; stopping twice on the UI thread is harmless.
    main->StartSubscriptionRefreshScheduler();
    ASSERT_NE(main->SubscriptionRefreshTimer(), nullptr);
    main->StopSubscriptionRefreshScheduler();
    main->StopSubscriptionRefreshScheduler();
    EXPECT_EQ(main->SubscriptionRefreshTimer(), nullptr);
}

TEST_F(MainViewModelTest, UpdateCheckRunsOnceAndRetriesThroughTheSessionUntilSomethingIsFound)
{
    using Check = FakeAppUpdater::Check;
    struct Case
    {
        const char* name;
        // The outcomes the fake plays in order, the first for the start-up check and the second
        // for the one after connecting.
        std::deque<Check> checks;
        bool changelogThrows;
        // Includes the check at start-up: 2 means that the first session tried again, 1 that the
        // update had already been found.
        int checksAfterSession; // how many checks ran after the first session start
        bool available;
    };
    const QList<Case> cases = {
        {"start-up check fails", {Check::Fail, Check::Found}, false, 2, true},
        {"nothing new at start-up", {Check::NothingNew, Check::NothingNew}, false, 2, false},
        {"found at start-up", {Check::Found}, false, 1, true},
        {"release notes unreadable", {Check::Found, Check::NothingNew}, true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // Set after reset(), which creates a new updater, and before initialize(), which uses the
        // first outcome.
        updater->checks = c.checks;
        updater->changelogThrows = c.changelogThrows;
        seed({makeServer("Tokyo")});
        initialize(MainViewModel::Ordinary);
        startStop();

        ASSERT_EQ(updater->checkProxies.size(), c.checksAfterSession);
        // The start-up check happens without a session and must therefore go out directly, without
        // a proxy.
        EXPECT_FALSE(updater->checkProxies[0].has_value());
        if (c.checksAfterSession > 1) {
            EXPECT_EQ(updater->checkProxies[1], NullableString(QStringLiteral("http://127.0.0.1:16890")));
        }
        EXPECT_EQ(panel()->IsUpdateAvailable(), c.available);
        // The flag stays set after a successful find and is given back otherwise, which is what
        // allows the next session to try again. An update whose release notes cannot be read
        // counts as not found.
        EXPECT_EQ(main->UpdateCheckQueued(), c.available);
        if (c.available) {
            ASSERT_TRUE(panel()->AvailableUpdate.has_value());
            EXPECT_EQ(panel()->AvailableUpdate->NewVersion, QVersionNumber(9, 1, 0));
            EXPECT_EQ(panel()->Changelog, QStringList{"Faster start"});
            EXPECT_EQ(updater->changelogLanguage, NullableString(text("Update_ChangelogLanguage")));
        }
        // A found update is not looked for again; the others try once per session.
        startStop();
        startStop();
        // The two toggles are a stop and a start, so they add one session. With nothing new the
        // count goes from 2 to 3; with an update found by the second check it stays at 2.
        EXPECT_EQ(updater->checkProxies.size(), c.available ? c.checksAfterSession : c.checksAfterSession + 1);
        EXPECT_TRUE(dialogs->calls().isEmpty());
    }
}

TEST_F(MainViewModelTest, JumpListConnectChecksTheTargetAndTheSettingsFirst)
{
    struct Case
    {
        const char* name;
        bool missingServer;
        bool corruptSettings;
        bool checkSettingsFirst;
        QString errorTitle; // empty: connects
    };
    const QList<Case> cases = {
        {"server no longer in the list", true, false, true, text("JumpList_Title")},
        {"unreadable settings on a jump-list launch", false, true, true, text("Settings_InvalidTitle")},
        {"unreadable settings on a forwarded request", false, true, false, {}},
        {"connects", false, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        seed({makeServer("Tokyo"), makeServer("Osaka")});
        // Cut-off JSON written over the seeded file, after seeding and before the program reads
        // it. The server list is kept elsewhere and stays readable, as the forwarded request shows
        // by connecting.
        if (c.corruptSettings) {
            QFile file(AppPaths::SettingsFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("{ \"LocalMixedPort\": ");
        }
        // A relaunch leaves the session idle, so whatever runs afterwards was started by the
        // jump-list request.
        initialize(MainViewModel::Relaunch);
        // Opened on purpose, so the check below shows that a request closes the settings page,
        // also when it ends in an error.
        main->OpenPersonalize();
        // Osaka is the second server, so connecting to it cannot be confused with falling back to
        // the first.
        const QString id = c.missingServer ? QStringLiteral("ffffffffffffffffffffffffffffffff") : byName("Osaka")->Id();
        // With the flag off, unreadable settings do not stop the request and it connects with the
        // values in memory.
        TestAwait::run(main->ConnectFromJumpListAsync(JumpListRequest(id), c.checkSettingsFirst));
        settle();

        EXPECT_FALSE(main->IsPersonalizeOpen());
        if (c.errorTitle.isEmpty()) {
            EXPECT_TRUE(dialogs->calls().isEmpty());
            EXPECT_EQ(list()->SelectedServer(), byName("Osaka"));
            EXPECT_EQ(activeNames(), QStringList{"Osaka"});
            // The system proxy points at the default local port, which shows that the connection
            // was carried through and not just selected.
            EXPECT_EQ(proxy->current, NullableString(QStringLiteral("127.0.0.1:16890")));
        } else {
            // Asserted, because the next line reads the first dialog.
            ASSERT_EQ(dialogs->calls().size(), 1);
            EXPECT_EQ(dialogs->calls()[0].title, c.errorTitle);
            EXPECT_TRUE(core->started.isEmpty());
            EXPECT_FALSE(panel()->IsRunning());
        }
    }
}

TEST_F(MainViewModelTest, PresetImportReloadsTheListAndTheSessionSettingsWithoutAnActiveMark)
{
    seed({makeServer("Tokyo"), makeServer("Osaka")});
    initialize(MainViewModel::Ordinary);
    startStop();
    ASSERT_TRUE(panel()->IsRunning());

    // What an import leaves behind: a new list and new session settings.
    TestAwait::run(settings->SaveServersAsync({makeServer("Lisbon"), makeServer("Porto")}));
    // Loaded through the coordinator's own service, so the edits reach the settings object the
    // running program shares and not just the file.
    auto shared = TestAwait::run(settings->LoadSettingsAsync());
    shared->LocalMixedPort = 24000;
    shared->RoutingMode = QStringLiteral("global");
    shared->UseTunConfigProfile = true;
    shared->OpenServerFilterPanelOnStartup = true;
    TestAwait::run(settings->SaveSettingsAsync(shared));

    Announcements heard(main.get());
    TestAwait::run(main->OnPresetImported());
    settle();

    QStringList names;
    for (const ServerPtr& s : *list()->Servers())
        names << s->nameText();
    EXPECT_EQ(names, (QStringList{"Lisbon", "Porto"}));
    EXPECT_TRUE(activeNames().isEmpty());
    EXPECT_EQ(main->ActiveServer(), nullptr);
    // The session goes on although its server is no longer in the list. That is why the active
    // server is empty while the panel and the list still report a running proxy.
    EXPECT_TRUE(panel()->IsRunning());
    EXPECT_TRUE(list()->IsProxyRunning());
    // The old selection left with the old list; the detail page has to follow to the new one and
    // not hold on to a removed server.
    EXPECT_EQ(detail()->SelectedServer(), list()->SelectedServer());
    EXPECT_EQ(panel()->LocalPort(), 24000);
    EXPECT_EQ(panel()->RoutingMode(), QStringLiteral("global"));
    EXPECT_TRUE(panel()->IsTunProfileActive);
    EXPECT_TRUE(list()->IsFilterPanelOpen());
    // The tooltip names the active server, so losing that server has to be announced even though
    // the session did not stop.
    EXPECT_TRUE(heard.changed.contains(QStringLiteral("TrayTooltip")));
}

TEST_F(MainViewModelTest, SettingsPageVisibilitiesFollowOpenCloseAndBack)
{
    make();
    struct Step
    {
        const char* name;
        std::function<void(MainViewModel&)> action;
        bool open;
    };
    const QList<Step> steps = {
        {"back while closed does nothing", [](MainViewModel& m) { m.GoBackCommand()->Execute(); }, false},
        {"open", [](MainViewModel& m) { m.OpenPersonalize(); }, true},
        {"back closes", [](MainViewModel& m) { m.GoBackCommand()->Execute(); }, false},
        {"the control panel's request opens", [](MainViewModel& m) { m.ControlPanel()->ShowPersonalize(); }, true},
        {"the page's close request closes", [](MainViewModel& m) { emit m.Personalize()->PersonalizeCloseRequested(); }, false},
    };
    // The steps build on each other: each starts from the state the previous one left, so they
    // cannot be reordered or run alone. Buttons, requests from the panel and requests from the
    // page must all end in the same state.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A new recorder for each step, so only the announcements of that step are compared.
        Announcements heard(main.get());
        step.action(*main);
        EXPECT_EQ(main->IsPersonalizeOpen(), step.open);
        EXPECT_EQ(main->MainContentVisibility(), step.open ? Visibility::Collapsed : Visibility::Visible);
        EXPECT_EQ(main->PersonalizeVisibility(), step.open ? Visibility::Visible : Visibility::Collapsed);
        EXPECT_EQ(main->BackButtonVisibility(), step.open ? Visibility::Visible : Visibility::Collapsed);
        const QStringList raised{"MainContentVisibility", "PersonalizeVisibility", "BackButtonVisibility"};
        // The first step changes nothing and must announce nothing. It is recognized by the start
        // of its name, so renaming it also changes what is expected.
        EXPECT_EQ(heard.changed, QString(step.name).startsWith(QLatin1String("back while")) ? QStringList{} : raised);
    }
}

TEST_F(MainViewModelTest, MiniModeAnnouncesItsVisibilitiesInOrder)
{
    make();
    const QStringList order{"IsMiniMode", "MiniModeVisibility", "FullModeVisibility"};
    {
        Announcements heard(main.get());
        main->SetIsMiniMode(true);
        // Both lists are compared: the three names are announced before the change and again after
        // it, in the same order.
        EXPECT_EQ(heard.changing, order);
        EXPECT_EQ(heard.changed, order);
        EXPECT_EQ(main->MiniModeVisibility(), Visibility::Visible);
        EXPECT_EQ(main->FullModeVisibility(), Visibility::Collapsed);
    }
    {
        Announcements heard(main.get());
        // Setting the value it already has must stay silent.
        main->SetIsMiniMode(true);
        EXPECT_TRUE(heard.changed.isEmpty());
    }
    // Goes through the property system, as a bound view would, and so checks that the property is
    // writable and reaches the same setter.
    main->setProperty("IsMiniMode", false);
    EXPECT_EQ(main->FullModeVisibility(), Visibility::Visible);
}

TEST_F(MainViewModelTest, DisplayOptionsOfTheSettingsPageReachTheDetailPaneAndTheList)
{
    // No initialization is needed, because the pages are connected when the coordinator is built.
    make();
    page()->SetShowLatencyInDetails(false);
    page()->SetShowAiUnlockInDetails(false);
    page()->SetShowGroupInDetails(false);
    page()->SetOpenServerFilterPanelOnStartup(true);
    EXPECT_FALSE(detail()->ShowLatencyInDetails());
    EXPECT_FALSE(detail()->ShowAiUnlockInDetails());
    EXPECT_FALSE(detail()->ShowGroupInDetails());
    EXPECT_TRUE(list()->IsFilterPanelOpen());
    // Switched back once to show that the link works in both directions and does not just turn
    // things off.
    page()->SetShowGroupInDetails(true);
    EXPECT_TRUE(detail()->ShowGroupInDetails());
}

TEST_F(MainViewModelTest, TrayFlyoutFollowsTheCoordinator)
{
    seed({makeServer("Tokyo"), makeServer("Osaka")});
    initialize(MainViewModel::Ordinary);
    int opened = 0;
    // The first callback stands for opening the main window and is counted; the second is not
    // looked at here.
    auto tray = std::make_unique<TrayPanelViewModel>(
        *main, [&] { ++opened; }, [] {});
    EXPECT_EQ(tray->ServerName(), QStringLiteral("Tokyo"));
    // While idle the flyout tracks the selected server, so it has to move on when the selection
    // changes below.
    EXPECT_EQ(tray->TrackedServer(), byName("Tokyo"));
    EXPECT_FALSE(tray->ShowsRunning());

    list()->SetSelectedServer(byName("Osaka"));
    EXPECT_EQ(tray->ServerName(), QStringLiteral("Osaka"));
    EXPECT_EQ(tray->TrackedServer(), byName("Osaka"));

    // Uses the flyout's own command, so the test covers the way from the tray through the
    // coordinator to the session.
    TestAwait::run(tray->ToggleConnectionCommand()->ExecuteAsync());
    settle();
    EXPECT_TRUE(tray->IsConnected());
    EXPECT_TRUE(tray->ShowsRunning());
    EXPECT_EQ(tray->StatusText(), text("TrayPanel_Connected"));
    EXPECT_EQ(activeNames(), QStringList{"Osaka"});
    tray->OpenMainWindowCommand()->Execute();
    EXPECT_EQ(opened, 1);

    // The flyout may outlive the coordinator on the way out.
    startStop();
    // The flyout still exists at this point. Its getters must notice that the coordinator is gone
    // and answer with an empty name and not connected.
    main.reset();
    EXPECT_EQ(tray->ServerName(), QString());
    EXPECT_FALSE(tray->IsConnected());
    // Destroyed after the coordinator, the reverse of the usual order, so its clean-up must not
    // reach back either.
    tray.reset();
}

// The coordinator goes (and its pages with it) while a start, a subscription
// refresh and a latency batch wait; each of them still ends, touching nothing of it.
TEST_F(MainViewModelTest, GoesWhileAStartARefreshAndALatencyBatchWait)
{
    SubscriptionHttp::LocalHttpServer http;
    http.handler = [](const SubscriptionHttp::LocalHttpServer::Request&) {
        SubscriptionHttp::LocalHttpServer::Response x;
        // Long enough for the refresh to be still waiting for its answer when the coordinator is
        // destroyed.
        x.delayMs = 100;
        // One link in the usual subscription form, so the refresh receives a usable server and not
        // an error.
        x.body = "trojan://pw@fresh.example:443#Fresh\n";
        return x;
    };
    auto feed = std::make_shared<SubscriptionEntry>();
    feed->SetId(QStringLiteral("feed"));
    feed->SetName(QStringLiteral("Feed"));
    feed->SetUrl(http.url(QStringLiteral("/feed")));
    seed({makeServer("Tokyo"), makeServer("Osaka")}, [&](AppSettings& s) { s.Subscriptions = {feed}; });
    initialize(MainViewModel::Ordinary);
    // Without an immediate answer the probes stay open until the test answers them, which keeps
    // the batch waiting.
    prober->immediate.reset();
    list()->SetLatencyTestMode(QStringLiteral("connect"));
    list()->SetSelectedServer(byName("Tokyo"));

    // The three tasks are started and held without being awaited; each runs until it first has to
    // wait. Keeping them lets the test await them after the coordinator has gone.
    QCoro::Task<void> start = panel()->StartStop();
    QCoro::Task<void> refresh = list()->RefreshSubscriptionsAsync(list()->Subscriptions(), [](int, int) {});
    QCoro::Task<void> batch = list()->TestAllLatencies();
    // Makes sure that the batch has really reached the prober; destroying the coordinator earlier
    // would not test a waiting probe.
    ASSERT_TRUE(TestAwait::spinUntil([&] { return !prober->calls().isEmpty(); }, 5000));
    main.reset();

    // The size is read again on each pass, so a probe requested while another is being answered
    // gets its answer too.
    for (int i = 0; i < prober->calls().size(); ++i)
        prober->answer(i, FakeLatencyProber::success(5));
    // A task can be moved but not copied. The ten seconds bound the wait in case a task would
    // never resume.
    EXPECT_NO_THROW(TestAwait::run(std::move(start), 10000));
    EXPECT_NO_THROW(TestAwait::run(std::move(refresh), 10000));
    EXPECT_NO_THROW(TestAwait::run(std::move(batch), 10000));
    // Gives deletions and callbacks that are still queued a chance to run inside this test, where
    // a late access to the coordinator would show.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}
