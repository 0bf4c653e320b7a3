/*
 * Drives the control panel's view model through whole sessions, with fakes for the core, proxy,
 * TUN, elevation, shell, updater, theme and dialogs, but with the actual settings service and its
 * file. A test scripts the fakes' answers, calls the panel, and compares the event lists the fakes
 * recorded, the panel's properties and the settings read back from disk. Starting, stopping and
 * reapplying share one session gate and a busy flag, and many tests cut into an operation while it
 * waits. The last tests cover profile errors in two languages and the ownership of the editor view
 * models.
 */
#include "viewmodels/ControlPanelViewModel.h"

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
#include "../fakes/TestEditorViewModels.h"

#include "models/AppSettings.h"
#include "models/AsyncRelayCommand.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "viewmodels/ConfigProfileViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThreadPool>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The host is what tells the servers apart later: it shows up in the core's JSON and in the TUN
// cleanup events.
std::shared_ptr<ServerEntry> makeServer(const QString& name, const QString& host)
{
    auto server = SampleServer::Make();
    server->SetName(name);
    server->SetHost(host);
    return server;
}

// Runs `passes` rounds of the event loop, each after the pool's work is done, so
// that a wait on the pool ends within one pass as a wait on the loop does.
void pump(int passes)
{
    for (int i = 0; i < passes; ++i) {
        // Waiting first means that whatever finished pool work has queued for this thread is
        // already there when the events are processed.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

// Table tests call SetUp again for each case, which replaces the fakes and the panel and deletes
// the settings file, so recorded events and dialogs belong to the current case only.
class ControlPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without the file the panel starts from the default settings, which the tests rely on for
        // port 16890 and the routing mode "smart".
        QFile::remove(SettingsService::SettingsFile());
        dialogs = std::make_shared<FakeDialogService>();
        settings = std::make_shared<SettingsService>();
        core = std::make_shared<FakeSessionCore>();
        core->failureText = QStringLiteral("port already in use");
        tun = std::make_shared<FakeTunControl>();
        updater = std::make_shared<FakeAppUpdater>();
        proxy = std::make_shared<FakeSystemProxy>();
        elevation = std::make_shared<FakeElevation>();
        shell = std::make_shared<FakeShell>();
        theme = std::make_shared<FakeThemeHelper>();
        auto profiles = std::make_shared<ConfigProfileStore>();
        // The editors get the same settings, dialogs and core as the panel, so a save in an editor
        // reaches the settings the panel works with.
        editors = std::make_shared<TestEditorViewModels>(TestEditorViewModels::Services{dialogs, settings, core, profiles});
        panel = std::make_unique<ControlPanelViewModel>(
            ControlPanelViewModel::Services{dialogs, settings, core, tun, updater, profiles, proxy, elevation, shell, theme, editors});
        servers = {makeServer(QStringLiteral("Tokyo"), QStringLiteral("198.51.100.7")),
                   makeServer(QStringLiteral("Osaka"), QStringLiteral("198.51.100.8"))};
        selected = servers[0];
        // The providers read the fixture's members at each call, so a test changes the selection
        // by assigning to selected, with no need to tell the panel.
        panel->SelectedServerProvider = [this] { return selected; };
        panel->ServersProvider = [this] { return servers; };
        panel->CanStartProvider = [this] { return selected != nullptr; };
    }

    void TearDown() override
    {
        // Every road must leave the gate free (of a panel that is still there).
        if (panel) {
            // The lock taken here is a temporary and is released as soon as the check ends.
            EXPECT_TRUE(panel->SessionGate.tryLock().has_value());
        }
    }

    // Reads through a new service, so the result is what was written to disk. A change made only
    // to the cached object in settings does not show here.
    std::shared_ptr<AppSettings> stored()
    {
        SettingsService reader;
        return TestAwait::run(reader.LoadSettingsAsync());
    }

    // SetUp deletes the file, so its existence means something was saved since then. Loading alone
    // does not create it.
    bool settingsWritten() const { return QFile::exists(SettingsService::SettingsFile()); }

    // Keeps the error dialogs only, leaving out confirmations and progress dialogs that a test may
    // also have answered.
    QStringList errorTitles() const
    {
        QStringList titles;
        for (const auto& call : dialogs->calls())
            if (call.operation == QLatin1String("ShowErrorAsync"))
                titles << call.title;
        return titles;
    }

    // This is the one button for both directions: called during a session, it stops it.
    void start() { TestAwait::run(panel->StartStop()); }

    std::shared_ptr<FakeDialogService> dialogs;
    std::shared_ptr<SettingsService> settings;
    std::shared_ptr<FakeSessionCore> core;
    std::shared_ptr<FakeTunControl> tun;
    std::shared_ptr<FakeAppUpdater> updater;
    std::shared_ptr<FakeSystemProxy> proxy;
    std::shared_ptr<FakeElevation> elevation;
    std::shared_ptr<FakeShell> shell;
    std::shared_ptr<FakeThemeHelper> theme;
    std::shared_ptr<TestEditorViewModels> editors;
    std::unique_ptr<ControlPanelViewModel> panel;
    QList<std::shared_ptr<ServerEntry>> servers;
    std::shared_ptr<ServerEntry> selected;
};

} // namespace

TEST_F(ControlPanelTest, StartsInProxyModeSetsTheProxyAndSavesTheLiveValues)
{
    EXPECT_EQ(panel->StartStopButtonContent(), text("ControlPanel_Start"));
    start();

    EXPECT_TRUE(panel->IsRunning());
    EXPECT_FALSE(panel->IsReapplying());
    EXPECT_EQ(panel->ActiveServer, servers[0]);
    EXPECT_EQ(panel->StatusText(), QStringLiteral("Tokyo"));
    EXPECT_EQ(panel->StartStopButtonContent(), text("ControlPanel_Stop"));
    EXPECT_TRUE(panel->StartStopButtonChecked());
    EXPECT_EQ(proxy->current, QStringLiteral("127.0.0.1:16890"));
    EXPECT_EQ(panel->ActiveLocalProxyUrl(), QStringLiteral("http://127.0.0.1:16890"));
    ASSERT_EQ(core->started.size(), 1);
    // The core must receive a configuration built for the selected server, which its host address
    // proves.
    EXPECT_TRUE(core->started[0].Json.contains(QStringLiteral("198.51.100.7")));
    auto saved = stored();
    EXPECT_EQ(saved->LocalMixedPort, 16890);
    EXPECT_FALSE(saved->IsTunMode);
    // A host is remembered for TUN sessions only, since its routes are what a later start may have
    // to remove.
    EXPECT_FALSE(saved->LastTunServerHost.has_value());

    start(); // stop
    EXPECT_FALSE(panel->IsRunning());
    EXPECT_EQ(panel->ActiveServer, nullptr);
    EXPECT_FALSE(proxy->current.has_value());
    EXPECT_FALSE(panel->ActiveLocalProxyUrl().has_value());
    EXPECT_EQ(panel->StartStopButtonContent(), text("ControlPanel_Start"));
    EXPECT_EQ(core->events, (QStringList{"start", "stop"}));
    EXPECT_FALSE(stored()->IsTunMode);
}

TEST_F(ControlPanelTest, FailedStartsShowTheirErrorAndLeaveTheSessionIdle)
{
    // One way for a start to fail: the first fields script it, and title and message are what the
    // single error dialog must show.
    struct Case
    {
        const char* name;
        bool noServer;
        FakeSessionCore::Start outcome;
        QString coreReason;
        QString title;
        QString message;
    };
    const QList<Case> cases = {
        {"no server", true, FakeSessionCore::Start::Succeed, {}, text("Error_NoServer"), text("Error_NoServerMsg")},
        {"core refuses with a reason", false, FakeSessionCore::Start::Fail, "port already in use", text("Error_StartFailed"),
         "port already in use"},
        {"core refuses silently", false, FakeSessionCore::Start::Fail, "", text("Error_StartFailed"), text("Error_XrayStartFailed")},
        {"start throws", false, FakeSessionCore::Start::Throw, {}, text("Error_StartFailed"), "core start blew up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // CanStartProvider answers false without a selection, so this case calls
        // StartSelectedServerAsync directly and does not press the button.
        if (c.noServer) {
            selected = nullptr;
            TestAwait::run(panel->StartSelectedServerAsync());
        } else {
            // An empty reason from the core must not give an empty dialog: the third case expects
            // the general Error_XrayStartFailed text in its place.
            core->starts = {c.outcome};
            core->failureText = c.coreReason;
            start();
        }
        EXPECT_FALSE(panel->IsRunning());
        EXPECT_FALSE(panel->IsReapplying());
        EXPECT_EQ(panel->StatusText(), text("ControlPanel_StatusNotRunning"));
        EXPECT_FALSE(panel->ActiveLocalProxyUrl().has_value());
        // Looking through the events rather than at the current value also catches a proxy that
        // was set and then cleared again.
        EXPECT_FALSE(proxy->events.contains(QStringLiteral("set 127.0.0.1:16890")));
        ASSERT_EQ(dialogs->calls().size(), 1);
        EXPECT_EQ(dialogs->calls()[0].title, c.title);
        EXPECT_EQ(dialogs->calls()[0].message, c.message);
        // The fake lists only starts that succeeded, so this stays empty even where the core was
        // asked to start.
        EXPECT_TRUE(core->started.isEmpty());
        // TearDown sees only the last case's panel, so the gate is checked here for each one.
        EXPECT_TRUE(panel->SessionGate.tryLock().has_value());
    }
}

TEST_F(ControlPanelTest, IsRunningIsAnnouncedLastWithTheWholeSessionInPlace)
{
    QStringList seen;
    // The changing signal comes before the value flips, so the proxy and the server sampled here
    // must be in place before anyone can see the session as running.
    QObject::connect(panel.get(), &ObservableObject::propertyChanging, [&](const QString& name) {
        if (name == QLatin1String("IsRunning"))
            seen << QStringLiteral("changing proxy=%1 server=%2").arg(proxy->current.value_or("-"), panel->ActiveServer ? "set" : "null");
    });
    QObject::connect(panel.get(), &ObservableObject::propertyChanged, [&](const QString& name) {
        // The texts are read inside the handler, because a listener on IsRunning reads them at
        // that same moment. Names other than these three are left out of the sequence.
        if (name == QLatin1String("IsRunning"))
            seen << QStringLiteral("changed button=%1 status=%2").arg(panel->StartStopButtonContent(), panel->StatusText());
        else if (name == QLatin1String("StartStopButtonContent") || name == QLatin1String("CanStartStop"))
            seen << name;
    });
    start();
    // The busy flag is cleared after the session is complete, so the status reads
    // the server's name once it is announced.
    EXPECT_EQ(
        seen,
        (QStringList{"CanStartStop", "changing proxy=127.0.0.1:16890 server=set", "StartStopButtonContent", "CanStartStop",
                     QStringLiteral("changed button=%1 status=%2").arg(text("ControlPanel_Stop"), text("ControlPanel_StatusApplying")),
                     "CanStartStop"}));
}

TEST_F(ControlPanelTest, ADoublePressStartsOneSession)
{
    // The coroutine runs at once up to its first wait, so the busy flag is already up when this
    // call returns.
    auto first = panel->StartStop();
    // The second press finds the panel busy.
    EXPECT_FALSE(panel->CanStartStop());
    EXPECT_FALSE(panel->StartStopCommand()->CanExecute());
    auto second = panel->StartStop();
    TestAwait::run(std::move(first));
    TestAwait::run(std::move(second));
    EXPECT_TRUE(panel->IsRunning());
    // Had the second press been taken as a stop, a "stop" would follow in this list.
    EXPECT_EQ(core->events, (QStringList{"start"}));
}

TEST_F(ControlPanelTest, APressThatWaitedForTheGateSeesTheChangedSessionAndDoesNothing)
{
    // StartSelectedServerAsync leaves the gate to its caller. If it took the gate itself, the call
    // below would never finish while the test holds the lock.
    auto held = panel->SessionGate.tryLock();
    ASSERT_TRUE(held.has_value());
    auto press = panel->StartStop(); // passes the busy check, waits for the gate
    // Another gated operation starts a session meanwhile (the test holds the gate for it).
    EXPECT_TRUE(TestAwait::run(panel->StartSelectedServerAsync(servers[1])));
    // The press was made while the panel was idle, so it meant a start. Acting on the session it
    // now finds would stop what another operation has just begun.
    held.reset();
    TestAwait::run(std::move(press));
    EXPECT_TRUE(panel->IsRunning());
    EXPECT_EQ(panel->ActiveServer, servers[1]);
    EXPECT_EQ(core->events, (QStringList{"start"}));
}

TEST_F(ControlPanelTest, AThrowingErrorDialogLeavesTheGateFreeAndStartStopQuiet)
{
    // The thrown start opens an error dialog, and that dialog throws as well, so the error
    // handling itself is what fails here.
    core->starts = {FakeSessionCore::Start::Throw};
    int shown = 0;
    auto throwing = [&shown](FakeDialogService::Call&) -> QCoro::Task<std::any> {
        ++shown;
        throw std::runtime_error("dialog host gone");
        // This line is never reached. It makes the lambda a coroutine, so the exception is kept in
        // the task and surfaces where the panel awaits the dialog.
        co_return std::any();
    };
    // Each queued answer serves one dialog, and two dialogs are expected.
    dialogs->answerWith(throwing);
    dialogs->answerWith(throwing);
    EXPECT_NO_THROW(start());
    EXPECT_EQ(shown, 2); // inside the gate, then once more after it was released
    EXPECT_FALSE(panel->IsReapplying());
    EXPECT_FALSE(panel->IsRunning());
    EXPECT_TRUE(panel->SessionGate.tryLock().has_value());
}

TEST_F(ControlPanelTest, SwitchRestartsOnTheNewServerOnlyWhenItDiffers)
{
    start();
    TestAwait::run(panel->SwitchToSelectedServerAsync()); // same server
    EXPECT_EQ(core->events, (QStringList{"start"}));

    // Changing the selection alone leaves the session as it is. The switch then runs a full stop
    // and start, unlike a reapply in proxy mode.
    selected = servers[1];
    TestAwait::run(panel->SwitchToSelectedServerAsync());
    EXPECT_EQ(core->events, (QStringList{"start", "stop", "start"}));
    EXPECT_EQ(panel->ActiveServer, servers[1]);
    EXPECT_EQ(panel->StatusText(), QStringLiteral("Osaka"));

    // A failed start leaves the session stopped.
    selected = servers[0];
    // The old session has already been stopped when the new start fails, so the proxy must be gone
    // too, or the desktop would point at a port nobody listens on.
    core->starts = {FakeSessionCore::Start::Fail};
    TestAwait::run(panel->SwitchToSelectedServerAsync());
    EXPECT_FALSE(panel->IsRunning());
    EXPECT_FALSE(proxy->current.has_value());
}

TEST_F(ControlPanelTest, SwitchDuringAReapplyDoesNothing)
{
    start();
    selected = servers[1];
    // Left waiting on purpose: the busy flag is up, and the switch below has to return without
    // queuing up behind it.
    auto reapply = panel->ReapplyRoutingAsync();
    EXPECT_TRUE(panel->IsReapplying());
    TestAwait::run(panel->SwitchToSelectedServerAsync());
    TestAwait::run(std::move(reapply));
    // Osaka is selected by now, yet the reapply goes on with the server of the running session,
    // not with the selection.
    EXPECT_EQ(panel->ActiveServer, servers[0]);
    // Two starts without a stop between them show that the core was restarted in place by the
    // reapply alone.
    EXPECT_EQ(core->events, (QStringList{"start", "start"}));
}

TEST_F(ControlPanelTest, JumpListConnect)
{
    // running and coreDied set up the state before the connect, targetFound is what the lookup
    // callback answers, and the rest is the expected result.
    struct Case
    {
        const char* name;
        bool running;
        bool coreDied;
        bool targetFound;
        QStringList coreEvents;
        bool errorShown;
    };
    // The dead core is stopped before the new start, so the second case lists a stop too. With a
    // missing target the running session is kept and only the error appears.
    const QList<Case> cases = {
        {"same server, live core: kept", true, false, true, {"start"}, false},
        {"same server, core died: restarted", true, true, true, {"start", "stop", "start"}, false},
        {"target missing", true, false, false, {"start"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.running)
            start();
        // Only the flag changes here and no exit is reported, so the panel still believes in its
        // session and has to ask the core itself.
        if (c.coreDied)
            core->running = false;
        const bool found = c.targetFound;
        // The last argument is the forced connect. With false the current modes stay as they are;
        // the next test passes true.
        TestAwait::run(panel->ConnectFromJumpListAsync(
            servers[0]->Id(), [found] { return found; }, false));
        EXPECT_EQ(core->events, c.coreEvents);
        EXPECT_EQ(errorTitles().contains(text("JumpList_Title")), c.errorShown);
        EXPECT_FALSE(panel->IsReapplying());
    }
}

TEST_F(ControlPanelTest, ForcedJumpListConnectTurnsTunOffWithoutAskingForElevation)
{
    // Administrator rights are needed only to turn TUN on without a question. They are taken away
    // again so that an attempt to keep TUN would have to ask.
    elevation->administrator = true;
    panel->SetIsTunMode(true);
    elevation->administrator = false;
    // With the proxy switched off beforehand, the check below shows that the forced connect turns
    // it on itself.
    panel->SetIsSystemProxyEnabled(false);
    TestAwait::run(panel->ConnectFromJumpListAsync(
        servers[0]->Id(), [] { return true; }, true));
    EXPECT_FALSE(panel->IsTunMode());
    EXPECT_TRUE(panel->IsSystemProxyEnabled());
    EXPECT_TRUE(panel->IsRunning());
    EXPECT_TRUE(dialogs->calls().isEmpty());
    EXPECT_TRUE(elevation->relaunches.isEmpty());
    EXPECT_EQ(proxy->current, QStringLiteral("127.0.0.1:16890"));
}

TEST_F(ControlPanelTest, TurningTunOnUnelevatedSpringsBackInsideTheSetterAndAsks)
{
    QList<bool> announced;
    // Recording the value inside the handler shows what a bound switch would read at each
    // announcement.
    QObject::connect(panel.get(), &ObservableObject::propertyChanged, [&](const QString& name) {
        if (name == QLatin1String("IsTunMode"))
            announced << panel->IsTunMode();
    });
    // Queued before the setter, because the setter opens the dialog.
    dialogs->answer(false); // declines
    panel->SetIsTunMode(true);
    // The inner "off" is announced first; the outer announcement already reads off.
    EXPECT_EQ(announced, (QList<bool>{false, false}));
    EXPECT_FALSE(panel->IsTunMode());
    // A setter cannot be awaited, so the test spins until the dialog has been shown and its answer
    // taken.
    ASSERT_TRUE(TestAwait::spinUntil([&] { return dialogs->pendingAnswers() == 0 && !dialogs->calls().isEmpty(); }));
    // One more turn of the loop lets the code behind the answer run, so that a wrong relaunch or
    // save would be seen by the checks below.
    TestAwait::run(AsyncTasks::yieldToEventLoop());
    EXPECT_EQ(dialogs->operations(), (QStringList{"ShowTunConfirmationDialogAsync"}));
    EXPECT_TRUE(elevation->relaunches.isEmpty());
    EXPECT_FALSE(settingsWritten());
}

TEST_F(ControlPanelTest, ConfirmingTunSavesAndTheAnswerToThePasswordPromptDecidesTheExit)
{
    // The outcome is the user's reply to the password prompt, and only Started may end the
    // program.
    struct Case
    {
        const char* name;
        RelaunchOutcome outcome;
        bool exits;
    };
    const Case cases[] = {
        {"authorized", RelaunchOutcome::Started, true},
        {"declined", RelaunchOutcome::Declined, false},
        {"not started", RelaunchOutcome::Failed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        elevation->outcome = c.outcome;
        // The relaunch then stays pending until answerPrompt, which gives the test time to look at
        // the state behind the open prompt.
        elevation->promptStaysOpen = true;
        auto confirm = [](FakeDialogService::Call& call) -> QCoro::Task<std::any> {
            // Plays a user who edits a value in the dialog before confirming. The edit goes into
            // the settings object that the dialog was handed.
            call.settings->TunMtu = 1400;
            co_return std::any(true);
        };
        dialogs->answerWith(confirm);
        panel->SetIsTunMode(true);
        ASSERT_TRUE(TestAwait::spinUntil([&] { return !elevation->relaunches.isEmpty(); }));
        // The new process gets the mode to start in and the id of this one. The order matters to
        // the comparison: the mode comes first.
        EXPECT_EQ(elevation->relaunches[0],
                  (QStringList{"--tun", QStringLiteral("--parent-pid=%1").arg(QCoreApplication::applicationPid())}));
        EXPECT_EQ(stored()->TunMtu, 1400) << "saved before the prompt";
        // While the prompt is open the program goes on as it was.
        TestAwait::run(AsyncTasks::yieldToEventLoop());
        EXPECT_TRUE(shell->events.isEmpty());
        EXPECT_TRUE(elevation->watchdogs.isEmpty());

        elevation->answerPrompt(c.outcome);
        if (c.exits) {
            ASSERT_TRUE(TestAwait::spinUntil([&] { return shell->exitCode.has_value(); }));
            // The watchdog belongs to the exit road only; in the two other cases the list must
            // stay empty.
            EXPECT_EQ(elevation->watchdogs, (QList<int>{800}));
            // The whole order is compared: the exit is announced first, and the process ends only
            // after the preview file, the log entry and the background work are dealt with.
            EXPECT_EQ(shell->events,
                      (QStringList{"exiting", "delete-preview", "log EXIT Restart as administrator", "stop-background false", "exit 0"}));
            EXPECT_EQ(proxy->events, (QStringList{"clear"}));
        } else {
            // Nothing is shown and nothing ends: TUN stays off, the proxy setting stays.
            ASSERT_TRUE(TestAwait::spinUntil([&] { return elevation->answered == 1; }));
            TestAwait::run(AsyncTasks::yieldToEventLoop());
            EXPECT_TRUE(shell->events.isEmpty());
            EXPECT_TRUE(elevation->watchdogs.isEmpty());
            EXPECT_TRUE(proxy->events.isEmpty());
            EXPECT_FALSE(panel->IsTunMode());
            EXPECT_EQ(dialogs->operations(), (QStringList{"ShowTunConfirmationDialogAsync"}));
        }
    }
}

TEST_F(ControlPanelTest, ASecondRestartWhileThePromptIsOpenIsIgnored)
{
    elevation->promptStaysOpen = true;
    elevation->outcome = RelaunchOutcome::Declined;
    bool firstDone = false;
    // The wrapper sets firstDone once the restart returns. The lambda is kept in a variable
    // because its captures live in the lambda object, which has to outlast the waiting coroutine.
    auto first = [&]() -> QCoro::Task<void> {
        co_await panel->RestartAsAdmin(QStringLiteral("--tun"));
        firstDone = true;
    };
    // The returned task is dropped; the coroutine runs up to the open prompt and continues once
    // the prompt is answered. That is why one relaunch is already recorded on the next line.
    first();
    ASSERT_EQ(elevation->relaunches.size(), 1);
    // This second call returns while the first is still waiting. If it joined the wait, the test
    // would hang, because the prompt is answered only further down.
    TestAwait::run(panel->RestartAsAdmin(QStringLiteral("--tun")));
    EXPECT_EQ(elevation->relaunches.size(), 1) << "no second prompt";
    EXPECT_FALSE(firstDone);

    elevation->answerPrompt(RelaunchOutcome::Declined);
    // A declined prompt also has to release the block on further requests, which the request below
    // depends on.
    ASSERT_TRUE(TestAwait::spinUntil([&] { return firstDone; }));
    EXPECT_TRUE(shell->events.isEmpty());

    // Once answered, the next request asks again.
    elevation->promptStaysOpen = false;
    elevation->outcome = RelaunchOutcome::Started;
    TestAwait::run(panel->RestartAsAdmin(std::nullopt));
    EXPECT_EQ(elevation->relaunches.size(), 2);
    EXPECT_EQ(shell->events,
              (QStringList{"exiting", "delete-preview", "log EXIT Restart as administrator", "stop-background false", "exit 0"}));
}

TEST_F(ControlPanelTest, RelaunchArguments)
{
    EXPECT_EQ(ControlPanelViewModel::RelaunchArguments(std::nullopt, 42), (QStringList{"--parent-pid=42"}));
    // A blank argument is dropped like a missing one, so the new process does not receive an
    // argument made of spaces.
    EXPECT_EQ(ControlPanelViewModel::RelaunchArguments(QStringLiteral("  "), 42), (QStringList{"--parent-pid=42"}));
    EXPECT_EQ(ControlPanelViewModel::RelaunchArguments(QStringLiteral("--tun"), 42), (QStringList{"--tun", "--parent-pid=42"}));
}

TEST_F(ControlPanelTest, ElevatedTunToggleTakesEffectAtTheNextStart)
{
    // With administrator rights the setter keeps its value, and no dialog or relaunch follows.
    elevation->administrator = true;
    panel->SetIsTunMode(true);
    EXPECT_TRUE(panel->IsTunMode());
    EXPECT_TRUE(dialogs->calls().isEmpty());
    EXPECT_FALSE(panel->IsModeToggleEnabled() && panel->IsRunning());
}

TEST_F(ControlPanelTest, TunStartWithoutTheDriverShowsThePathAndTouchesNothing)
{
    elevation->administrator = true;
    panel->SetIsTunMode(true);
    // The driver is checked before anything else is changed, so there is nothing to undo when it
    // is missing: the proxy and the core record no events.
    tun->driverAvailable = false;
    start();
    EXPECT_FALSE(panel->IsRunning());
    EXPECT_EQ(errorTitles(), (QStringList{text("Tun_PreflightErrorTitle")}));
    // The message must name the device path, so the user can see what is missing.
    EXPECT_TRUE(dialogs->calls()[0].message.contains(QStringLiteral("/dev/net/tun")));
    EXPECT_TRUE(proxy->events.isEmpty());
    EXPECT_TRUE(core->events.isEmpty());
}

TEST_F(ControlPanelTest, TunSessionCleansOldRoutesRemembersItsHostAndCleansAtStop)
{
    // The service hands out the object it keeps, so this host reaches the panel without a save.
    auto seeded = TestAwait::run(settings->LoadSettingsAsync());
    seeded->LastTunServerHost = QStringLiteral("203.0.113.9"); // left by a crashed session
    elevation->administrator = true;
    panel->SetIsTunMode(true);

    start();
    ASSERT_TRUE(panel->IsRunning());
    // The old session's leftovers go first: the DNS reset, then the routes of the remembered host
    // and not of the server now being started.
    EXPECT_EQ(tun->events(), (QStringList{"reset-dns", "cleanup 203.0.113.9"}));
    EXPECT_EQ(proxy->events, (QStringList{"clear"})); // cleared before the core, never set
    EXPECT_EQ(panel->CurrentTunServerHost, QStringLiteral("198.51.100.7"));
    // The host is written to disk as well as kept in the panel. That copy is what lets a later
    // start remove the routes if this process ends without a stop.
    EXPECT_EQ(stored()->LastTunServerHost, QStringLiteral("198.51.100.7"));
    EXPECT_TRUE(stored()->IsTunMode);
    // Neither switch may be moved while TUN carries the session.
    EXPECT_FALSE(panel->IsModeToggleEnabled());
    EXPECT_FALSE(panel->IsTunToggleEnabled());

    start(); // stop
    // The stop removes the routes of its own host, and the remembered host is then cleared so that
    // the next start finds nothing left to remove.
    EXPECT_EQ(tun->events().last(), QStringLiteral("cleanup 198.51.100.7"));
    EXPECT_FALSE(panel->CurrentTunServerHost.has_value());
    EXPECT_FALSE(stored()->IsTunMode);
    EXPECT_FALSE(stored()->LastTunServerHost.has_value());
}

TEST_F(ControlPanelTest, CleanupTunOnExit)
{
    // Set by hand, since the method works from this value and the stored settings and needs no
    // session started.
    panel->CurrentTunServerHost = QStringLiteral("198.51.100.7");
    panel->CleanupTunOnExit(true); // unelevated: removes nothing
    EXPECT_TRUE(tun->events().isEmpty());
    EXPECT_FALSE(panel->CurrentTunServerHost.has_value());

    auto cached = TestAwait::run(settings->LoadSettingsAsync());
    cached->IsTunMode = true;
    cached->LastTunServerHost = QStringLiteral("203.0.113.9");
    // The fake records the cleanup even though it throws. The stored flag and host must still be
    // cleared after that failure.
    tun->cleanupThrows = true;
    panel->CleanupTunOnExit(false); // synchronous, failures swallowed
    EXPECT_EQ(tun->events(), (QStringList{"cleanup 203.0.113.9"}));
    EXPECT_FALSE(stored()->IsTunMode);
    EXPECT_FALSE(stored()->LastTunServerHost.has_value());
}

TEST_F(ControlPanelTest, ReapplyInProxyModeKeepsTheSessionAndRepointsTheProxy)
{
    TestAwait::run(panel->ReapplyRoutingAsync()); // not running: nothing
    EXPECT_TRUE(core->events.isEmpty());

    start();
    // The port is changed from 16890 to 20001 while the session runs.
    dialogs->answer(std::make_optional(LocalPortChoice{20001, false}));
    TestAwait::run(panel->EditLocalPort());
    // The second start without a stop is the in-place reapply. The system proxy and the local URL
    // must both move to 20001 with it, or programs would go on using the old port.
    EXPECT_EQ(core->events, (QStringList{"start", "start"}));
    EXPECT_EQ(panel->ActiveServer, servers[0]);
    EXPECT_EQ(panel->StatusText(), QStringLiteral("Tokyo"));
    EXPECT_EQ(proxy->current, QStringLiteral("127.0.0.1:20001"));
    EXPECT_EQ(panel->ActiveLocalProxyUrl(), QStringLiteral("http://127.0.0.1:20001"));
    EXPECT_EQ(stored()->LocalMixedPort, 20001);

    // An empty reason again calls for a general text, here the reapply's own and not the one for a
    // start.
    core->starts = {FakeSessionCore::Start::Fail};
    core->failureText.clear();
    TestAwait::run(panel->ReapplyRoutingAsync());
    EXPECT_FALSE(panel->IsRunning());
    // The old core is gone once the reapply fails, so the proxy setting must not stay behind
    // pointing at port 20001.
    EXPECT_FALSE(proxy->current.has_value());
    EXPECT_EQ(errorTitles(), (QStringList{text("Error_ReapplyFailed")}));
    EXPECT_EQ(dialogs->calls().last().message, text("Error_XrayReapplyFailed"));
}

TEST_F(ControlPanelTest, ReapplyInTunModeRunsAFullStopAndStart)
{
    elevation->administrator = true;
    panel->SetIsTunMode(true);
    start();
    // Routes belong to the TUN session, so here the reapply goes through a stop, which removes
    // them, before the new start. In proxy mode there is no such stop.
    TestAwait::run(panel->ReapplyRoutingAsync());
    EXPECT_EQ(core->events, (QStringList{"start", "stop", "start"}));
    EXPECT_TRUE(panel->IsRunning());
    EXPECT_TRUE(tun->events().contains(QStringLiteral("cleanup 198.51.100.7")));
    EXPECT_FALSE(panel->IsReapplying());
}

TEST_F(ControlPanelTest, SettingsCommands)
{
    // "smart" is what the default settings hold, so choosing it again must neither save nor
    // restart.
    TestAwait::run(panel->SetRoutingMode(QStringLiteral("smart"))); // already set
    EXPECT_FALSE(settingsWritten());
    dialogs->answer(std::make_optional(LocalPortChoice{16890, false})); // unchanged
    TestAwait::run(panel->EditLocalPort());
    EXPECT_FALSE(settingsWritten());

    TestAwait::run(panel->SetRoutingMode(QStringLiteral("global"))); // idle: saved, core untouched
    EXPECT_EQ(stored()->RoutingMode, QStringLiteral("global"));
    EXPECT_EQ(panel->RoutingModeText(), text("ControlPanel_RoutingGlobal"));
    EXPECT_TRUE(core->events.isEmpty());

    start();
    TestAwait::run(panel->SetRoutingMode(QStringLiteral("smart"))); // running: one restart
    EXPECT_EQ(core->events, (QStringList{"start", "start"}));

    // Manual mode takes away the desktop's proxy setting only; the core goes on serving its local
    // port.
    TestAwait::run(panel->SetProxyMode(QStringLiteral("manual")));
    EXPECT_FALSE(proxy->current.has_value());
    EXPECT_TRUE(core->running);
    EXPECT_FALSE(stored()->IsSystemProxyEnabled);
    TestAwait::run(panel->SetProxyMode(QStringLiteral("system")));
    EXPECT_EQ(proxy->current, QStringLiteral("127.0.0.1:16890"));

    // Same mode but a stale stored flag: the flag is rewritten.
    auto cached = TestAwait::run(settings->LoadSettingsAsync());
    cached->IsSystemProxyEnabled = false;
    TestAwait::run(panel->SetProxyMode(QStringLiteral("system")));
    EXPECT_TRUE(stored()->IsSystemProxyEnabled);
    // The two events are the start and the routing change. None of the proxy mode changes
    // restarted the core.
    EXPECT_EQ(core->events.size(), 2);
}

TEST_F(ControlPanelTest, PreviewChangesNothingStored)
{
    EXPECT_FALSE(TestAwait::run(panel->BuildSelectedConfigPreviewAsync(std::nullopt)).has_value() == false);
    // This is the object the panel itself works with, so a region swapped in for the preview and
    // left there would show in it.
    auto cached = TestAwait::run(settings->LoadSettingsAsync());
    const QString regionBefore = cached->RoutingRegion.value_or(QString());
    // The argument replaces the stored region for this one build.
    const NullableString json = TestAwait::run(panel->BuildSelectedConfigPreviewAsync(QStringLiteral("ir")));
    ASSERT_TRUE(json.has_value());
    EXPECT_TRUE(json->contains(QStringLiteral("198.51.100.7")));
    EXPECT_EQ(cached->RoutingRegion.value_or(QString()), regionBefore);
    EXPECT_FALSE(settingsWritten());

    // Without a server there is no configuration to show, and the result has no value. No error is
    // thrown.
    selected = nullptr;
    EXPECT_FALSE(TestAwait::run(panel->BuildSelectedConfigPreviewAsync(std::nullopt)).has_value());
}

TEST_F(ControlPanelTest, UpdateFlow)
{
    TestAwait::run(panel->UpdateAppAsync()); // nothing available
    EXPECT_TRUE(dialogs->calls().isEmpty());

    // The script for the updater comes first, then the dialogs expected in order and whether the
    // program ends.
    struct Case
    {
        const char* name;
        FakeAppUpdater::Download download;
        bool launchThrows;
        QStringList dialogOps;
        bool exits;
    };
    // A cancelled download ends quietly, while a failed one and an updater that cannot be started
    // each add an error dialog. Only the last case leaves the program.
    const QList<Case> cases = {
        {"cancelled", FakeAppUpdater::Download::Cancel, false, {"ShowUpdateConfirmDialogAsync", "ShowProgressBarDialogAsync"}, false},
        {"download fails",
         FakeAppUpdater::Download::Fail,
         false,
         {"ShowUpdateConfirmDialogAsync", "ShowProgressBarDialogAsync", "ShowErrorAsync"},
         false},
        {"updater cannot start",
         FakeAppUpdater::Download::Succeed,
         true,
         {"ShowUpdateConfirmDialogAsync", "ShowProgressBarDialogAsync", "ShowErrorAsync"},
         false},
        {"hand-over", FakeAppUpdater::Download::Succeed, false, {"ShowUpdateConfirmDialogAsync", "ShowProgressBarDialogAsync"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Set directly, as no check for updates runs in this test. Without it UpdateAppAsync
        // returns before its first dialog, as the call at the top shows.
        panel->AvailableUpdate = UpdateInfo{QVersionNumber(2, 1), "v2.1", {}, {}, {}};
        updater->download = c.download;
        updater->launchThrows = c.launchThrows;
        // Accepts the update question; how the progress dialog ends is decided by the scripted
        // download.
        dialogs->answer(true);
        TestAwait::run(panel->UpdateAppAsync());
        EXPECT_EQ(dialogs->operations(), c.dialogOps);
        EXPECT_EQ(shell->exitCode.has_value(), c.exits);
        if (c.exits) {
            // The same exit road as the restart as administrator, but stop-background gets true
            // here where the restart passes false.
            EXPECT_EQ(shell->events,
                      (QStringList{"exiting", "delete-preview", "log EXIT Updater handoff", "stop-background true", "exit 0"}));
        }
        if (dialogs->operations().contains(QStringLiteral("ShowErrorAsync"))) {
            EXPECT_EQ(dialogs->calls().last().title, text("Error_UpdateFailed"));
        }
    }
}

TEST_F(ControlPanelTest, AProfileSavedInTheEditorSwitchesTheRoutingText)
{
    // The panel does not open a window itself. It raises a signal with the view model and the
    // slot, and the test stands in for the window.
    ControlPanelViewModel::ConfigProfileRequest request;
    QObject::connect(panel.get(), &ControlPanelViewModel::ShowConfigProfilesRequested,
                     [&](ControlPanelViewModel::ConfigProfileRequest r) { request = r; });
    QStringList raised;
    // Connected before the editor opens, so the comparison at the end covers opening, loading and
    // saving together.
    QObject::connect(panel.get(), &ObservableObject::propertyChanged, [&](const QString& name) { raised << name; });
    panel->ShowConfigProfiles();
    ASSERT_NE(request.ViewModel, nullptr);
    // TUN mode is off, so the proxy slot is the one offered.
    EXPECT_FALSE(request.TunSlot);
    TestAwait::run(request.ViewModel->LoadAsync());
    // The switch changes nothing in the panel yet; the profile becomes active with the save.
    request.ViewModel->SetIsProfileEnabled(true);
    TestAwait::run(request.ViewModel->Save());
    EXPECT_TRUE(panel->IsProxyProfileActive);
    EXPECT_TRUE(panel->IsCustomConfigActive());
    EXPECT_FALSE(panel->IsBuiltInConfigEnabled());
    EXPECT_EQ(panel->RoutingModeText(), text("ControlPanel_RoutingCustom"));
    // The exact list shows that one save announces each of the three dependent properties once.
    EXPECT_EQ(raised, (QStringList{"IsCustomConfigActive", "IsBuiltInConfigEnabled", "RoutingModeText"}));
}

TEST_F(ControlPanelTest, AFailedReapplyWhoseDialogThrowsLeavesTheGateFreeAndTheCommandQuiet)
{
    start();
    // The reapply fails first and its error dialog then throws, so the session has to be wound up
    // by code that runs in spite of that exception.
    core->starts = {FakeSessionCore::Start::Fail};
    auto throwing = [](FakeDialogService::Call&) -> QCoro::Task<std::any> {
        throw std::runtime_error("dialog host gone");
        co_return std::any();
    };
    dialogs->answerWith(throwing);
    // The command handles the exception itself; the caller awaiting it sees a normal end.
    EXPECT_NO_THROW(TestAwait::run(panel->SetRoutingMode(QStringLiteral("global"))));
    EXPECT_FALSE(panel->IsRunning());
    EXPECT_FALSE(panel->IsReapplying());
    EXPECT_FALSE(proxy->current.has_value());
    EXPECT_TRUE(panel->SessionGate.tryLock().has_value());
}

TEST_F(ControlPanelTest, StartUpAppliesTheStoredThemeAndBackdropOrTheDefaults)
{
    // Here a missing value is a setting that was never stored, and applied lists the theme before
    // the backdrop.
    struct Case
    {
        NullableString theme, backdrop;
        QStringList applied;
    };
    const Case cases[] = {
        {QStringLiteral("Dark"), QStringLiteral("Acrylic"), {"theme Dark", "backdrop Acrylic"}},
        {QStringLiteral("Light"), std::nullopt, {"theme Light", "backdrop Mica"}},
        // Only the two names are themes; anything else follows the desktop.
        {QStringLiteral("dark"), QStringLiteral("Mica"), {"theme Default", "backdrop Mica"}},
        {std::nullopt, std::nullopt, {"theme Default", "backdrop Mica"}},
    };
    for (const Case& c : cases) {
        // One panel serves all cases, so the events of the previous case have to go first.
        theme->events.clear();
        AppSettings stored;
        stored.ThemeSetting = c.theme;
        stored.BackdropSetting = c.backdrop;
        panel->InitializePersonalize(stored);
        EXPECT_EQ(theme->events, c.applied) << c.theme.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST_F(ControlPanelTest, ACoreThatDiesDuringTheSessionEndsItAndTheUserIsTold)
{
    start();
    ASSERT_TRUE(panel->IsRunning());
    ASSERT_TRUE(proxy->current.has_value());

    // Reports an exit nobody asked for, with its reason, while the panel is idle between
    // operations.
    core->die(QStringLiteral("exit code 137"));
    // The report is handled through the event loop. Both conditions are needed, since the session
    // may already read as stopped before the error dialog is up.
    ASSERT_TRUE(TestAwait::spinUntil([&] { return !panel->IsRunning() && !dialogs->calls().isEmpty(); }, 5000));
    EXPECT_FALSE(proxy->current.has_value());
    EXPECT_EQ(panel->ActiveServer, nullptr);
    EXPECT_FALSE(panel->ActiveLocalProxyUrl().has_value());
    EXPECT_FALSE(panel->IsReapplying());
    EXPECT_EQ(panel->StatusText(), text("ControlPanel_StatusNotRunning"));
    EXPECT_EQ(panel->StartStopButtonContent(), text("ControlPanel_Start"));
    EXPECT_EQ(errorTitles(), QStringList{text("Error_SessionEnded")});
    // The core's reason is passed on to the user word for word.
    EXPECT_EQ(dialogs->calls().constLast().message, QStringLiteral("exit code 137"));
    EXPECT_EQ(core->events, (QStringList{"start", "died", "stop"})) << "the dead core is released as a stop releases it";

    // A new connect works as any other.
    start();
    EXPECT_TRUE(panel->IsRunning());
    EXPECT_EQ(proxy->current, QStringLiteral("127.0.0.1:16890"));
    EXPECT_EQ(core->started.size(), 2);
}

TEST_F(ControlPanelTest, ACoreExitReportedDuringOurStopChangesNothing)
{
    start();
    // The task is kept rather than awaited, so that the core's death arrives in the middle of the
    // stop.
    auto stop = panel->StartStop(); // holds the gate while it waits
    core->die(QStringLiteral("killed by the stop"));
    TestAwait::run(std::move(stop));
    // Waits until the gate is free, so that work started by the exit report has had its chance to
    // act before the checks.
    ASSERT_TRUE(TestAwait::spinUntil([&] { return panel->SessionGate.tryLock().has_value(); }, 5000));
    EXPECT_FALSE(panel->IsRunning());
    EXPECT_TRUE(dialogs->calls().isEmpty());
    // One stop only: the exit report must not release the core a second time or tell the user of
    // an error during a stop they asked for.
    EXPECT_EQ(core->events, (QStringList{"start", "died", "stop"}));
}

// The panel goes while a switch, a jump-list connect, a TUN reapply, a settings
// change or the TUN switch waits, cut at each of its waits in turn; what resumes
// afterwards ends without touching the panel (a touch of freed memory fails under
// the sanitizers) and the task still completes.
TEST_F(ControlPanelTest, GoingWhileAnyOfItsWorkWaitsLeavesThatWorkQuiet)
{
    // One operation to cut short: tun and runningFirst set up the session it starts from, and run
    // begins the operation on the fixture's current panel.
    struct Road
    {
        const char* name;
        bool tun;
        bool runningFirst;
        std::function<QCoro::Task<void>()> run;
    };
    const QList<Road> roads = {
        {"switch", false, true,
         [this] {
             selected = servers[1];
             return panel->SwitchToSelectedServerAsync();
         }},
        {"jump-list connect", false, true,
         [this] {
             return panel->ConnectFromJumpListAsync(
                 servers[1]->Id(),
                 [this] {
                     // Moves the selection as a caller's lookup would, so the connect goes on to a
                     // server other than the running one and has more waits to be cut at.
                     selected = servers[1];
                     return true;
                 },
                 true);
         }},
        {"TUN reapply", true, true, [this] { return panel->ReapplyRoutingAsync(); }},
        {"local port while running", false, true,
         [this] {
             dialogs->answer(std::make_optional(LocalPortChoice{20001, true}));
             return panel->EditLocalPort();
         }},
        {"TUN switch", false, false,
         [this] {
             // The loop below grants administrator rights to every road, so this one takes them
             // away again in order to reach the question and the relaunch.
             elevation->administrator = false;
             elevation->outcome = RelaunchOutcome::Declined;
             dialogs->answer(true);
             return panel->HandleTunToggleAsync(true);
         }},
    };
    for (const Road& road : roads) {
        // The cut is the number of event loop rounds the operation gets before the panel goes: 0
        // destroys it at the first wait, 3 after three rounds. An operation that ends sooner has
        // nothing left to cut.
        for (int cut = 0; cut < 12; ++cut) {
            SCOPED_TRACE(std::string(road.name) + " cut after " + std::to_string(cut));
            SetUp();
            elevation->administrator = true;
            if (road.tun)
                panel->SetIsTunMode(true);
            if (road.runningFirst) {
                start();
                ASSERT_TRUE(panel->IsRunning());
            }
            // The task is held outside the panel, so it outlives it and can still be awaited
            // afterwards.
            QCoro::Task<void> task = road.run();
            pump(cut);
            panel.reset();
            // Finishing matters as much as not throwing: a coroutine dropped at its wait would
            // leave whoever awaits it hanging.
            EXPECT_NO_THROW(TestAwait::run(std::move(task), 10000));
            // What the gone panel's work left queued runs out here.
            pump(20);
        }
    }
}

// The texts are looked up in the language fixed by the process's first lookup,
// so each language runs in a fresh copy of this test program.
TEST_F(ControlPanelTest, ProfileErrorsShowTheirTextWithThePath_Child)
{
    // The variable is set by the parent test below. In an ordinary run it is empty and the test
    // skips itself.
    const QString language = qEnvironmentVariable("PELAGON_PROFILE_ERRORS_CHILD");
    if (language.isEmpty())
        GTEST_SKIP() << "runs only as a child of ProfileErrorsShowTheirTextWithThePath";
    const bool zh = language == QLatin1String("zh-CN");
    // Stops here if the process has settled on another language, since every text compared below
    // would then differ.
    ASSERT_EQ(Loc::CurrentLanguage(), language);
    const QString path = ConfigProfileStore::PathFor(false);
    const QString missing
        = zh ? QStringLiteral("未找到配置文件：") + path : QStringLiteral("The configuration profile was not found: ") + path;
    // InboundsMissing is the reason expected for the broken file, whose whole content is an empty
    // JSON object.
    const QString broken = zh
        ? QStringLiteral("配置文件“") + path + QStringLiteral("”无法使用：InboundsMissing")
        : QStringLiteral("The configuration profile \"") + path + QStringLiteral("\" cannot be used: InboundsMissing");
    const QString startTitle = zh ? QStringLiteral("无法连接") : QStringLiteral("Could not connect");
    const QString reapplyTitle = zh ? QStringLiteral("无法应用设置") : QStringLiteral("Could not apply the settings");
    const QString previewTitle = zh ? QStringLiteral("预览") : QStringLiteral("Preview");

    // The three ways to come upon an unusable profile. Each has its own dialog title, while the
    // message is shared.
    enum class Road
    {
        Start,
        Reapply,
        EditorPreview
    };
    struct Case
    {
        const char* name;
        bool profileFileExists;
        Road road;
        QString title;
        QString message;
    };
    const Case cases[] = {
        {"start, missing", false, Road::Start, startTitle, missing},
        {"start, broken", true, Road::Start, startTitle, broken},
        {"reapply, missing", false, Road::Reapply, reapplyTitle, missing},
        {"reapply, broken", true, Road::Reapply, reapplyTitle, broken},
        {"editor preview, missing", false, Road::EditorPreview, previewTitle, missing},
        {"editor preview, broken", true, Road::EditorPreview, previewTitle, broken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This loop keeps one panel and one settings object for all cases, so the dialogs of the
        // previous case are dropped by hand.
        dialogs->clearCalls();
        auto cached = TestAwait::run(settings->LoadSettingsAsync());
        // The profile is switched off before the reapply cases start their session, because with
        // it on that first start would already fail.
        cached->UseProxyConfigProfile = false;
        QFile::remove(path);
        if (c.road == Road::Reapply) {
            start();
            ASSERT_TRUE(panel->IsRunning());
        }
        // Changing the cached object is enough: the panel reads the flag at the next start,
        // reapply or preview.
        cached->UseProxyConfigProfile = true;
        if (c.profileFileExists) {
            // The folder may not exist yet, and opening a file for writing does not create it.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Valid JSON with no inbounds, so the file is found and parsed and then refused. The
            // file object closes at the end of this block, before the panel reads it.
            file.write("{}");
        }
        switch (c.road) {
        case Road::Start:
            start();
            break;
        case Road::Reapply:
            TestAwait::run(panel->ReapplyRoutingAsync());
            break;
        case Road::EditorPreview: {
            ConfigProfileViewModel* editor = nullptr;
            // The connection is kept so that it can be cut right after use: the handler writes to
            // a local variable of this case.
            auto connection = QObject::connect(panel.get(), &ControlPanelViewModel::ShowConfigProfilesRequested,
                                               [&](ControlPanelViewModel::ConfigProfileRequest request) { editor = request.ViewModel; });
            panel->ShowConfigProfiles();
            QObject::disconnect(connection);
            ASSERT_NE(editor, nullptr);
            editor->PreviewOpener = [](const QString&) { return true; };
            TestAwait::run(editor->LoadAsync());
            TestAwait::run(editor->Preview());
            // The test takes the window's part as the owner. Deleting the view model also removes
            // it from its parent, so the panel will not delete it again.
            delete editor;
            break;
        }
        }
        // On the reapply road this also shows that the running session was ended when its profile
        // turned out to be unusable.
        EXPECT_FALSE(panel->IsRunning());
        QStringList shown;
        for (const auto& call : dialogs->calls())
            if (call.operation == QLatin1String("ShowErrorAsync"))
                shown << call.title + QStringLiteral(" | ") + call.message;
        // Comparing the whole list demands exactly one error for each case, with the title of its
        // road and the path in its message.
        EXPECT_EQ(shown, QStringList{c.title + QStringLiteral(" | ") + c.message});
    }
    // This fixture's SetUp deletes only the settings file, so the profile would otherwise stay for
    // later tests.
    QFile::remove(path);
}

TEST_F(ControlPanelTest, ProfileErrorsShowTheirTextWithThePath)
{
    for (const char* language : {"en-US", "zh-CN"}) {
        QProcess child;
        // The child inherits the whole environment and gets two changes: the marker that lets the
        // child test run, and the language.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELAGON_PROFILE_ERRORS_CHILD"), QString::fromLatin1(language));
        // LANGUAGE takes an underscore, so "zh-CN" becomes "zh_CN", while the marker keeps the
        // hyphen that the child compares with.
        env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(language).replace(u'-', u'_'));
        child.setProcessEnvironment(env);
        // Both output channels are joined, so the message on a failed exit code contains
        // everything the child printed.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter names the child test alone, so the new process does not run this test again
        // and start further children.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ControlPanelTest.ProfileErrorsShowTheirTextWithThePath_Child")});
        ASSERT_TRUE(child.waitForFinished(60000)) << language;
        // A crash is told apart from failed checks: the exit code is meaningful only after a
        // normal exit.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << language;
        EXPECT_EQ(child.exitCode(), 0) << language << "\n" << child.readAll().toStdString();
    }
}

// The editors come from the factory the root hands in, owned by the panel until
// the window that shows them takes them; a panel built without one opens neither.
TEST_F(ControlPanelTest, TheEditorWindowsOpenOverTheHandedInFactory)
{
    struct Case
    {
        const char* editor;
        bool withFactory;
    };
    for (const Case c :
         {Case{"CustomRules", true}, Case{"ConfigProfile", true}, Case{"CustomRules", false}, Case{"ConfigProfile", false}}) {
        SCOPED_TRACE(std::string(c.editor) + (c.withFactory ? " with a factory" : " without a factory"));
        // Each case has its own factory, so made starts empty and lists only what this page asked
        // for.
        auto factory = std::make_shared<TestEditorViewModels>(
            TestEditorViewModels::Services{dialogs, settings, core, std::make_shared<ConfigProfileStore>()});
        // A separate page is built because the fixture's panel has a factory in every case. It
        // shares the fixture's fakes and lives until the end of the round.
        ControlPanelViewModel page(ControlPanelViewModel::Services{dialogs, settings, core, tun, updater,
                                                                   std::make_shared<ConfigProfileStore>(), proxy, elevation, shell, theme,
                                                                   c.withFactory ? factory : nullptr});
        // The two view models have different types, and this base pointer can hold whichever of
        // them is announced.
        QObject* opened = nullptr;
        QObject::connect(&page, &ControlPanelViewModel::ShowCustomRulesRequested, [&](CustomRulesViewModel* vm) { opened = vm; });
        QObject::connect(&page, &ControlPanelViewModel::ShowConfigProfilesRequested,
                         [&](ControlPanelViewModel::ConfigProfileRequest request) { opened = request.ViewModel; });
        if (QLatin1String(c.editor) == QLatin1String("CustomRules"))
            page.ShowCustomRules();
        else
            page.ShowConfigProfiles();
        if (c.withFactory) {
            ASSERT_NE(opened, nullptr);
            // With the page as its parent, a view model that no window takes over is deleted
            // together with the page.
            EXPECT_EQ(opened->parent(), &page);
            EXPECT_EQ(factory->made, QStringList{QLatin1String(c.editor)});
        } else {
            // Without a factory no signal is raised at all, so a window never receives an empty
            // view model.
            EXPECT_EQ(opened, nullptr);
            EXPECT_TRUE(factory->made.isEmpty());
        }
    }
}
