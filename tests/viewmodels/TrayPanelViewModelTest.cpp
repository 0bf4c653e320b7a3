/*
 * Runs the tray flyout's view model against a real ControlPanelViewModel built on fake services.
 * State flows from the panel and the main object to the flyout: they raise a property name, and
 * the flyout raises its own dependent names and reads current values through the coordinator. User
 * input flows the other way, but routing, TUN and proxy changes reach the panel only once the
 * event loop runs, so the tests drain events before checking the result. The fixture's server and
 * displayed pointers steer both sides, and swapping them announces nothing by itself.
 */
#include "viewmodels/TrayPanelViewModel.h"

#include "ViewModelTestSupport.h"

#include "../fakes/FakeAppUpdater.h"
#include "../fakes/FakeDialogService.h"
#include "../fakes/FakeElevation.h"
#include "../fakes/FakeSessionCore.h"
#include "../fakes/FakeShell.h"
#include "../fakes/FakeSystemProxy.h"
#include "../fakes/FakeThemeHelper.h"
#include "../fakes/FakeTunControl.h"
#include "../fakes/SampleServer.h"

#include "models/AsyncRelayCommand.h"
#include "models/RelayCommand.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "viewmodels/ControlPanelViewModel.h"

#include <QCoreApplication>
#include <QFile>

#include "support/Announcements.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

std::shared_ptr<ServerEntry> makeServer(const QString& name, const QString& protocol)
{
    auto server = SampleServer::Make();
    server->SetName(name);
    server->SetProtocol(protocol);
    return server;
}

class TrayPanelTest : public ::testing::Test
{
protected:
    // Also called by hand inside loops to give a case a fresh panel, core and server. It leaves
    // main, openCount and exitCount alone, and a flyout from the previous case must be gone by
    // then because it points at the old panel.
    void SetUp() override
    {
        // Removed before the SettingsService below is built, so settings saved by an earlier test
        // or case cannot decide the starting values.
        QFile::remove(SettingsService::SettingsFile());
        dialogs = std::make_shared<FakeDialogService>();
        core = std::make_shared<FakeSessionCore>();
        panel = std::make_unique<ControlPanelViewModel>(ControlPanelViewModel::Services{
            dialogs, std::make_shared<SettingsService>(), core, std::make_shared<FakeTunControl>(), std::make_shared<FakeAppUpdater>(),
            std::make_shared<ConfigProfileStore>(), std::make_shared<FakeSystemProxy>(), std::make_shared<FakeElevation>(),
            std::make_shared<FakeShell>(), std::make_shared<FakeThemeHelper>()});
        server = makeServer(QStringLiteral("Tokyo"), QStringLiteral("vless"));
        // The providers capture the fixture and read server when called, so a test can set it to
        // null later and CanStartProvider then answers false.
        panel->SelectedServerProvider = [this] { return server; };
        panel->ServersProvider = [this] { return QList<std::shared_ptr<ServerEntry>>{server}; };
        panel->CanStartProvider = [this] { return server != nullptr; };
        displayed = server;
    }

    std::unique_ptr<TrayPanelViewModel> makeTray()
    {
        // The coordinator holds plain pointers to main and the panel, so both must outlive the
        // flyout. Tests keep the flyout in a local variable, which is destroyed before the
        // fixture's members.
        TrayPanelViewModel::Coordinator coordinator;
        coordinator.Main = &main;
        coordinator.ControlPanel = panel.get();
        coordinator.DisplayedServer = [this] { return displayed; };
        coordinator.ActiveServerName = [this] { return displayed ? displayed->Name().value_or(QString()) : QString(); };
        // A reapply counts as running too, so the flyout does not fall back to the idle look while
        // a session is being reapplied.
        coordinator.TrayShowsRunning = [this] { return panel->IsRunning() || panel->IsReapplying(); };
        return std::make_unique<TrayPanelViewModel>(
            coordinator, [this] { ++openCount; }, [this] { ++exitCount; });
    }

    // Waits for the start to finish, so the lines after it see a running session.
    void start() { TestAwait::run(panel->StartStop()); }

    // Lets the steps the flyout deferred run.
    static void drainEvents() { QCoreApplication::processEvents(); }

    std::shared_ptr<FakeDialogService> dialogs;
    std::shared_ptr<FakeSessionCore> core;
    std::unique_ptr<ControlPanelViewModel> panel;
    // Stands in for the main view model: the tests only raise property names on it, while the
    // values come from the coordinator's functions.
    ObservableObject main;
    std::shared_ptr<ServerEntry> server;
    // What the flyout shows, kept apart from server, which is what the panel would start. SetUp
    // makes both the same entry.
    std::shared_ptr<ServerEntry> displayed;
    int openCount = 0;
    int exitCount = 0;
};

} // namespace

TEST_F(TrayPanelTest, StatusAndEnablingFollowTheSession)
{
    enum class Session
    {
        Idle,
        Running,
        Reapplying
    };
    struct Case
    {
        Session session;
        bool connected, busy, showsRunning;
        const char* statusKey;
        Visibility connectedDot, idleDot;
        bool canToggleConnection, canToggleTun, canToggleProxy, canChangeRouting;
    };
    // Running locks only the TUN switch; reapplying locks all four controls. Reapplying also hides
    // both dots, since the session is then neither plainly connected nor idle.
    const Case cases[] = {
        {Session::Idle, false, false, false, "Main_NotConnected", Visibility::Collapsed, Visibility::Visible, true, true, true, true},
        {Session::Running, true, false, true, "TrayPanel_Connected", Visibility::Visible, Visibility::Collapsed, true, false, true, true},
        {Session::Reapplying, true, true, true, "ControlPanel_StatusApplying", Visibility::Collapsed, Visibility::Collapsed, false, false,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.session));
        SetUp();
        // Keeps the unfinished reapply alive while the flyout is checked. It is optional because
        // only the third case starts one.
        std::optional<QCoro::Task<void>> reapply;
        if (c.session != Session::Idle)
            start();
        if (c.session == Session::Reapplying)
            reapply.emplace(panel->ReapplyRoutingAsync());
        // Built after the session has reached its state, so the values must come from the panel's
        // current state and not from announcements heard on the way.
        auto tray = makeTray();

        EXPECT_EQ(tray->IsConnected(), c.connected);
        EXPECT_EQ(tray->IsBusy(), c.busy);
        EXPECT_EQ(tray->ShowsRunning(), c.showsRunning);
        EXPECT_EQ(tray->StatusText(), text(c.statusKey));
        EXPECT_EQ(tray->ConnectedDotVisibility(), c.connectedDot);
        EXPECT_EQ(tray->IdleDotVisibility(), c.idleDot);
        EXPECT_EQ(tray->CanToggleConnection(), c.canToggleConnection);
        EXPECT_EQ(tray->ToggleConnectionCommand()->CanExecute(), c.canToggleConnection);
        EXPECT_EQ(tray->CanToggleTun(), c.canToggleTun);
        EXPECT_EQ(tray->CanToggleSystemProxy(), c.canToggleProxy);
        EXPECT_EQ(tray->CanChangeRouting(), c.canChangeRouting);

        // The reapply has to finish before the next SetUp replaces the panel it is working on.
        if (reapply)
            TestAwait::run(std::move(*reapply));
    }
}

TEST_F(TrayPanelTest, TheStatusTextsAreTranslated)
{
    // A missing text would show its key in the flyout.
    EXPECT_NE(text("TrayPanel_Connected"), QStringLiteral("TrayPanel_Connected"));
    EXPECT_NE(text("Main_NotConnected"), QStringLiteral("Main_NotConnected"));
}

TEST_F(TrayPanelTest, RoutingButtonsShowTheModeOnlyWithoutACustomProfile)
{
    struct Case
    {
        const char* mode;
        bool customProfile;
        bool smart, global;
    };
    // "Global" with a capital G does not match "global" and is shown as smart. With a custom
    // profile neither button is lit, whatever the mode, and routing cannot be changed.
    const Case cases[] = {
        {"smart", false, true, false}, {"global", false, false, true}, {"Global", false, true, false}, // ordinal comparison
        {"smart", true, false, false}, {"global", true, false, false},
    };
    // One flyout serves all the cases, so its getters must read the panel afresh; a value cached
    // at construction would fail from the second case on.
    auto tray = makeTray();
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromLatin1(c.mode).toStdString() + (c.customProfile ? " custom" : ""));
        panel->SetRoutingModeValue(QString::fromLatin1(c.mode));
        panel->IsProxyProfileActive = c.customProfile;
        EXPECT_EQ(tray->IsSmartRouting(), c.smart);
        EXPECT_EQ(tray->IsGlobalRouting(), c.global);
        EXPECT_EQ(tray->CanChangeRouting(), !c.customProfile);
    }
}

TEST_F(TrayPanelTest, PanelAnnouncementsRaiseTheFlyoutsProperties)
{
    struct Case
    {
        const char* panelProperty;
        QStringList raised;
    };
    const QStringList status{"ShowsRunning", "StatusText", "ConnectedDotVisibility", "IdleDotVisibility"};
    const QStringList routing{"IsSmartRouting", "IsGlobalRouting"};
    // Names and order must match exactly: IsReapplying, for example, raises IsBusy followed by the
    // four status names. The last two raise no property; CanStartStop acts on the connect command
    // instead, as the next test shows.
    const Case cases[] = {
        {"IsReapplying", QStringList{"IsBusy"} + status},
        {"IsRunning", QStringList{"IsConnected"} + status},
        {"RoutingMode", routing},
        {"IsCustomConfigActive", routing},
        {"IsTunMode", {"IsTunOn"}},
        {"IsBuiltInConfigEnabled", {"CanChangeRouting"}},
        {"IsSystemProxyEnabled", {"IsSystemProxyOn"}},
        {"IsModeToggleEnabled", {"CanToggleSystemProxy"}},
        {"IsTunToggleEnabled", {"CanToggleTun"}},
        {"CanStartStop", {}},
        {"RoutingModeText", {}},
    };
    auto tray = makeTray();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panelProperty);
        Announcements seen(tray.get());
        // Raised by hand without changing the panel's state, so this checks only how names are
        // passed on.
        panel->RaisePropertyChanged(QString::fromLatin1(c.panelProperty));
        EXPECT_EQ(seen.changed, c.raised);
    }
}

TEST_F(TrayPanelTest, TheConnectButtonIsRequeriedWhenThePanelCanStartOrStopAgain)
{
    auto tray = makeTray();
    int requeries = 0;
    QObject::connect(tray->ToggleConnectionCommand(), &AsyncRelayCommand::CanExecuteChanged, [&] { ++requeries; });
    // Without a server the panel cannot start. The flyout's command learns of it through the
    // CanStartStop announcement, which must cause exactly one requery.
    server = nullptr;
    panel->RaisePropertyChanged(QStringLiteral("CanStartStop"));
    EXPECT_EQ(requeries, 1);
    EXPECT_FALSE(tray->ToggleConnectionCommand()->CanExecute());
}

TEST_F(TrayPanelTest, ASessionStartedFromThePanelReachesTheFlyout)
{
    auto tray = makeTray();
    Announcements seen(tray.get());
    start();
    // A real start may announce more than these names, so the test looks for them instead of
    // comparing the whole list.
    EXPECT_TRUE(seen.changed.contains(QStringLiteral("IsConnected")));
    EXPECT_TRUE(seen.changed.contains(QStringLiteral("CanToggleTun")));
    EXPECT_EQ(tray->StatusText(), text("TrayPanel_Connected"));
}

TEST_F(TrayPanelTest, ToggleConnectionStartsAndStopsThroughThePanel)
{
    auto tray = makeTray();
    TestAwait::run(tray->ToggleConnectionCommand()->ExecuteAsync());
    EXPECT_TRUE(panel->IsRunning());
    EXPECT_TRUE(tray->IsConnected());
    TestAwait::run(tray->ToggleConnectionCommand()->ExecuteAsync());
    EXPECT_FALSE(panel->IsRunning());
    // The core saw one start and one stop, so the second run of the same command ended the session
    // instead of starting another.
    EXPECT_EQ(core->events, (QStringList{"start", "stop"}));
}

TEST_F(TrayPanelTest, OpenAndExitRunTheMainWindowsActions)
{
    auto tray = makeTray();
    tray->OpenMainWindowCommand()->Execute();
    EXPECT_EQ(openCount, 1);
    EXPECT_EQ(exitCount, 0);
    tray->ExitApplicationCommand()->Execute();
    EXPECT_EQ(exitCount, 1);
    // Repeated calls return the same command object, so a connection made to it stays valid.
    EXPECT_EQ(tray->OpenMainWindowCommand(), tray->OpenMainWindowCommand());
}

TEST_F(TrayPanelTest, SelectingARoutingMode)
{
    struct Case
    {
        const char* name;
        const char* current;
        bool customProfile;
        const char* chosen;
        const char* modeAfter;
        // True when the choice is not passed on and the flyout raises both routing names at once,
        // so the clicked button goes back to what the panel holds.
        bool resynced;
    };
    const Case cases[] = {
        {"another mode goes to the panel", "smart", false, "global", "global", false},
        {"the active mode only re-syncs", "smart", false, "smart", "smart", true},
        {"a custom profile blocks the change", "smart", true, "global", "smart", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh panel keeps the mode and profile flag of one case out of the next.
        SetUp();
        panel->SetRoutingModeValue(QString::fromLatin1(c.current));
        panel->IsProxyProfileActive = c.customProfile;
        auto tray = makeTray();
        Announcements seen(tray.get());
        tray->SelectRoutingCommand()->Execute(QString::fromLatin1(c.chosen));
        // Nothing reaches the panel inside the flyout's own input.
        EXPECT_EQ(panel->RoutingMode(), QString::fromLatin1(c.current));
        EXPECT_EQ(seen.changed, (c.resynced ? QStringList{"IsSmartRouting", "IsGlobalRouting"} : QStringList{}));
        // Draining starts the panel's asynchronous command, and the wait below lets it finish. For
        // smart to global, the mode is still smart before this line and global after the wait.
        drainEvents();
        EXPECT_TRUE(TestAwait::spinUntil([&] { return !panel->SetRoutingModeCommand()->IsRunning(); }));
        EXPECT_EQ(panel->RoutingMode(), QString::fromLatin1(c.modeAfter));
    }
}

TEST_F(TrayPanelTest, TheTunSwitchIsDeferredAndIgnoredWhileDisabled)
{
    panel->SuppressTunToggle = true; // the elevation road is the panel's own business
    auto tray = makeTray();
    tray->SetIsTunOn(true);
    EXPECT_FALSE(panel->IsTunMode());
    drainEvents();
    EXPECT_TRUE(panel->IsTunMode());
    EXPECT_TRUE(tray->IsTunOn());

    // Setting the value the panel already holds changes nothing.
    tray->SetIsTunOn(true);
    drainEvents();
    EXPECT_TRUE(panel->IsTunMode());

    // Turned off first, because the steps above left it on and the last check could not otherwise
    // tell an ignored switch from an accepted one. The running session then disables the switch.
    panel->SetIsTunMode(false);
    start();
    ASSERT_FALSE(tray->CanToggleTun());
    tray->SetIsTunOn(true);
    drainEvents();
    EXPECT_FALSE(panel->IsTunMode());
}

TEST_F(TrayPanelTest, TheSystemProxySwitchIsDeferredAndIgnoredWhileDisabled)
{
    auto tray = makeTray();
    ASSERT_TRUE(tray->IsSystemProxyOn());
    tray->SetIsSystemProxyOn(false);
    EXPECT_TRUE(panel->IsSystemProxyEnabled());
    drainEvents();
    // The deferred step only starts the proxy command, so the setting is read after that command
    // has ended.
    EXPECT_TRUE(TestAwait::spinUntil([&] { return !panel->SetProxyModeCommand()->IsRunning(); }));
    EXPECT_FALSE(panel->IsSystemProxyEnabled());
    EXPECT_FALSE(tray->IsSystemProxyOn());

    start();
    // Left unfinished so that the proxy switch is disabled when it is set below. A running session
    // alone would still allow the change.
    auto reapply = panel->ReapplyRoutingAsync();
    ASSERT_FALSE(tray->CanToggleSystemProxy());
    tray->SetIsSystemProxyOn(true);
    drainEvents();
    // The refused change must not even start the command; the value is checked again once the
    // reapply is over.
    EXPECT_FALSE(panel->SetProxyModeCommand()->IsRunning());
    TestAwait::run(std::move(reapply));
    EXPECT_FALSE(panel->IsSystemProxyEnabled());
}

TEST_F(TrayPanelTest, FollowsTheDisplayedServer)
{
    // Cleared before the flyout is built, so it starts with no server: the node label takes the
    // place of the protocol badge.
    displayed = nullptr;
    auto tray = makeTray();
    EXPECT_EQ(tray->ProtocolVisibility(), Visibility::Collapsed);
    EXPECT_EQ(tray->NodeLabelVisibility(), Visibility::Visible);
    EXPECT_EQ(tray->ProtocolText(), QString());
    EXPECT_FALSE(tray->Protocol().has_value());

    Announcements seen(tray.get());
    displayed = server;
    main.RaisePropertyChanged(QStringLiteral("DisplayedServer"));
    // ServerName is missing from this list because it follows ActiveServerName, raised separately
    // further down.
    EXPECT_EQ(seen.changed, (QStringList{"ProtocolText", "Protocol", "ProtocolVisibility", "NodeLabelVisibility"}));
    EXPECT_EQ(tray->TrackedServer(), server);
    EXPECT_EQ(tray->ProtocolVisibility(), Visibility::Visible);
    EXPECT_EQ(tray->NodeLabelVisibility(), Visibility::Collapsed);
    EXPECT_EQ(tray->ProtocolText(), ServerEntry::GetDisplayProtocol(QStringLiteral("vless")));

    // The same server again: nothing to announce.
    seen.changed.clear();
    main.RaisePropertyChanged(QStringLiteral("DisplayedServer"));
    EXPECT_TRUE(seen.changed.isEmpty());

    // No announcement from main is needed here: the flyout listens to the tracked entry itself.
    server->SetName(QStringLiteral("Kyoto"));
    EXPECT_EQ(seen.changed, (QStringList{"ServerName"}));
    EXPECT_EQ(tray->ServerName(), QStringLiteral("Kyoto"));

    seen.changed.clear();
    server->SetProtocol(QStringLiteral("trojan"));
    // The two visibilities are not raised, as a protocol was already showing and still is.
    EXPECT_EQ(seen.changed, (QStringList{"ProtocolText", "Protocol"}));
    EXPECT_EQ(tray->Protocol(), NullableString(QStringLiteral("trojan")));

    seen.changed.clear();
    main.RaisePropertyChanged(QStringLiteral("ActiveServerName"));
    EXPECT_EQ(seen.changed, (QStringList{"ServerName"}));

    // Once another server is displayed the old one is no longer followed.
    auto old = server;
    displayed = makeServer(QStringLiteral("Osaka"), QStringLiteral("vmess"));
    main.RaisePropertyChanged(QStringLiteral("DisplayedServer"));
    // Cleared after the switch, which makes announcements of its own, so the list holds only what
    // the old server causes.
    seen.changed.clear();
    old->SetName(QStringLiteral("Nara"));
    EXPECT_TRUE(seen.changed.isEmpty());
}

TEST_F(TrayPanelTest, DisposeStopsFollowingAndMayRunTwice)
{
    auto tray = makeTray();
    Announcements seen(tray.get());
    tray->Dispose();
    EXPECT_EQ(tray->TrackedServer(), nullptr);

    // The server leaves the list after the flyout let it go.
    server->SetName(QStringLiteral("Kyoto"));
    displayed = nullptr;
    server.reset();
    // Both sources are raised after Dispose, since the flyout has to let go of main and the panel
    // as well as the server.
    main.RaisePropertyChanged(QStringLiteral("DisplayedServer"));
    panel->RaisePropertyChanged(QStringLiteral("IsRunning"));
    EXPECT_TRUE(seen.changed.isEmpty());

    // A second call must be harmless, with nothing tracked any more and nothing announced.
    tray->Dispose();
    EXPECT_TRUE(seen.changed.isEmpty());
}

TEST_F(TrayPanelTest, ADeferredChangeIsDroppedWithTheFlyout)
{
    panel->SuppressTunToggle = true;
    auto tray = makeTray();
    tray->SetIsTunOn(true);
    // The order matters: the flyout goes while its TUN change is still waiting, and only then do
    // events run. With a living flyout the same steps would turn TUN on, so false here shows that
    // the waiting step was dropped.
    tray.reset();
    drainEvents();
    EXPECT_FALSE(panel->IsTunMode());
}
