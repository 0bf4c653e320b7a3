// A person's road through the composed main window on the suite's X display:
// the real services and view models over a data folder of the test's own,
// driven with the pointer, the wheel and the keyboard through the X server.
#include "app/AppServices.h"
#include "app/DialogService.h"
#include "app/ExitCleanup.h"
#include "app/MainComposition.h"
#include "app/MainWindowController.h"
#include "app/QmlModule.h"
#include "app/ShellStatus.h"
#include "app/ThemeHelper.h"
#include "fakes/TestPrograms.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "storage/AppPaths.h"
#include "storage/GlobalHotkeyStore.h"
#include "storage/SettingsService.h"
#include "support/AwaitTask.h"
#include "support/DesktopWaits.h"
#include "support/QtPrinters.h"
#include "support/VisibleItems.h"
#include "system/HotkeyInterop.h"
#include "system/LoopbackPort.h"
#include "viewmodels/ControlPanelViewModel.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PersonalizeViewModel.h"
#include "viewmodels/ServerListViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Returns false when the tool does not start, runs past five seconds or exits with a code other
// than 0. The wait does not run the event loop, so the window handles the X events a call caused
// once the test next waits through QTest.
bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

// Reads the settings file itself instead of asking a view model, so a check on it proves what
// reached the disk. A missing file or broken JSON gives an empty object, whose values read as
// empty strings.
QJsonObject storedSettings()
{
    QFile file(SettingsService::SettingsFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

class JourneyX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If this assertion fails, gtest skips the test body but still runs TearDown, so
        // closeWindow has to cope with a window that was not built.
        ASSERT_TRUE(m_data.isValid());
        // The paths, hotkeys and theme are shared by the whole process. They are set here, before
        // a service or the QML engine can read what an earlier test left.
        AppPaths::SetDataDirectoryForTesting(m_data.path());
        ExitCleanup::ResetForTesting();
        GlobalHotkeyStore::ResetToDefaults();
        ThemeHelper::Instance()->applyTheme(QStringLiteral("Light"));
        QmlModule::Prepare(m_engine);
        // Kept before openWindow builds the services, so TearDown can put the same backend back.
        m_hotkeyBackend = HotkeyInterop::Backend();
    }
    void TearDown() override
    {
        // The window and services go first, while the data folder and shared state they were built
        // over are still in place; the resets below come after them.
        closeWindow();
        // The program's services clear the hotkey backend when they go; the
        // suite's own one serves the tests that come after.
        HotkeyInterop::SetBackend(m_hotkeyBackend);
        GlobalHotkeyStore::ResetToDefaults();
        GlobalHotkeyStore::NotifyHotkeysChanged();
        ThemeHelper::Instance()->applyTheme(QStringLiteral("Default"));
        ExitCleanup::ResetForTesting();
        AppPaths::SetInstallDirectoryForTesting({});
        AppPaths::SetDataDirectoryForTesting({});
    }

    // Writes the data folder as an earlier run would have left it, so it belongs before
    // openWindow. The loaded settings are changed and saved back; `edit` runs after the routing
    // mode is set and can override it, and an empty function is skipped.
    static void store(const SettingsService::ServerList& servers, const std::function<void(AppSettings&)>& edit)
    {
        SettingsService writer;
        auto settings = TestSupport::Await(writer.LoadSettingsAsync());
        settings->RoutingMode = QStringLiteral("global");
        if (edit)
            edit(*settings);
        // In a helper, ASSERT leaves the helper but not the test. The HasFatalFailure check that
        // the tests make after openWindow also catches a failure here.
        ASSERT_TRUE(TestSupport::Await(writer.SaveSettingsAsync(settings)));
        TestSupport::Await(writer.SaveServersAsync(servers));
    }
    static std::shared_ptr<ServerEntry> server(const QString& name, int port)
    {
        auto entry = std::make_shared<ServerEntry>();
        entry->SetName(name);
        entry->SetProtocol(QStringLiteral("vless"));
        entry->SetHost(QStringLiteral("127.0.0.1"));
        entry->SetPort(port);
        entry->SetUuid(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
        return entry;
    }

    // The program's start: services, coordinator and window over the data folder.
    void openWindow()
    {
        AppServices::Options options;
        // The start-up's update check must stay on this machine: a closed port.
        options.Update.ReleaseApiBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        options.Update.ChangelogBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        // The services come first because the composition takes a reference to them; closeWindow
        // releases everything in the opposite order.
        m_services = std::make_unique<AppServices>(std::move(options));
        // The dialogs are made before the window whose root they need, so the root is looked up at
        // each call. While there is no window the answer is null.
        m_dialogs = std::make_unique<DialogService>(&m_engine, [this] { return m_window ? m_window->GetDialogRoot() : nullptr; });
        ShellMain::Context context{&m_engine, &m_status, m_dialogs.get(), LaunchMode::Normal};
        m_composition = std::make_shared<MainComposition>(*m_services, context);
        // Replaces the program's restart with a counter, so a test can see the request while its
        // process keeps running.
        m_composition->Restart = [this] { ++m_restarts; };
        MainWindowController::Options windowOptions;
        windowOptions.UseTray = false;
        windowOptions.InstallSessionEndWatcher = false;
        m_window = std::make_unique<MainWindowController>(m_engine, LaunchMode::Normal, &m_status, MainComposition::Hooks(m_composition),
                                                          windowOptions);
        m_window->Activate();
        // Three stages: the window is on screen, its start-up has finished, and its place has
        // settled. Pointer positions are worked out in global coordinates, so a window that moved
        // later would take clicks at the wrong spot.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->Window(), 5000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->IsReady(); }, 15000));
        ASSERT_TRUE(TestSupport::WaitForWindowSettled(m_window->Window()));
    }
    void closeWindow()
    {
        // A test that fails midway may leave a connection running, so it is stopped through the
        // same command the panel offers. EXPECT rather than ASSERT lets the releases below go
        // ahead even when the stop times out.
        if (m_composition && vm().ControlPanel()->IsRunning()) {
            vm().ControlPanel()->StartStopCommand()->Execute();
            EXPECT_TRUE(QTest::qWaitFor([this] { return !vm().ControlPanel()->IsRunning(); }, 10000));
        }
        // Users go before what they use: the window before the composition, the composition before
        // the dialogs and services it was given. Each pointer is null afterwards, so a second call
        // does nothing and openWindow can build anew.
        m_window.reset();
        m_composition.reset();
        m_dialogs.reset();
        m_services.reset();
    }

    // Valid between openWindow and closeWindow; outside that span there is no composition to
    // dereference.
    MainViewModel& vm() const { return m_composition->ViewModel(); }
    QQuickWindow* window() const { return m_window->Window(); }

    QList<QQuickItem*> visibleNamed(const QString& name) const { return TestSupport::VisibleNamed(window()->contentItem(), name); }
    // Gives the first match, or null when nothing by that name is visible. pointerClick turns the
    // null into a test failure, so its callers may pass the result straight on.
    QQuickItem* visible(const QString& name) const
    {
        const QList<QQuickItem*> found = visibleNamed(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    // The part of the item a person can see: inside the window and inside
    // every clipping item above it.
    QRectF shownRect(QQuickItem* item) const
    {
        // Everything is mapped to scene coordinates first, so rectangles of items at different
        // depths can be intersected. With nothing left in common the result is an empty rectangle.
        QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        shown &= QRectF(0, 0, window()->width(), window()->height());
        for (QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
            if (above->clip())
                shown &= above->mapRectToScene(QRectF(0, 0, above->width(), above->height()));
        }
        return shown;
    }
    // Intersecting can only shrink a rectangle, so equal sizes mean nothing was cut off. A button
    // 32 high at y 580 in a window 600 high keeps 20 of its height and is not fully shown.
    bool fullyShown(QQuickItem* item) const
    {
        const QRectF whole = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return item->isVisible() && shownRect(item).size() == whole.size();
    }
    // The item's centre goes from item to scene to screen coordinates, since xdotool moves the
    // pointer in those of the screen.
    QPoint globalCentre(QQuickItem* item) const
    {
        return window()->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // A press and release of the pointer's first button, through the X server.
    void pointerClick(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        // A page still moving after the wheel would take the click elsewhere.
        QPoint at = globalCentre(item);
        // Two looks 100 ms apart must give the same centre. After 20 looks, about two seconds, the
        // click goes to the last place seen.
        for (int look = 0; look < 20; ++look) {
            QTest::qWait(100);
            const QPoint now = globalCentre(item);
            if (now == at)
                break;
            at = now;
        }
        ASSERT_TRUE(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        // The button must not go down before the pointer has arrived, or the press would land on
        // whatever lies under the old position.
        ASSERT_TRUE(TestSupport::WaitForPointerAt(at));
        ASSERT_TRUE(xdotool({"click", "1"}));
    }
    void openSettingsPage()
    {
        pointerClick(visible(QStringLiteral("SettingsButton")));
        ASSERT_TRUE(QTest::qWaitFor([this] { return visible(QStringLiteral("PersonalizeControl")) != nullptr; }, 5000))
            << "the settings page did not open";
        // The page exists before its layout is done. Positions read for the wheel and the clicks
        // would be out of date without this polish.
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window(), 5000));
    }
    // Turns the wheel over the settings page until Done is in full view; false
    // when the page stops scrolling first.
    bool scrollToDone()
    {
        QQuickItem* page = visible(QStringLiteral("PersonalizeControl"));
        QQuickItem* done = visible(QStringLiteral("DoneButton"));
        if (!page || !done)
            return false;
        // Wheel events go to what lies under the pointer, so it is parked on the middle of the
        // page first.
        const QPoint over = globalCentre(page);
        if (!xdotool({"mousemove", QString::number(over.x()), QString::number(over.y())}))
            return false;
        QRectF last;
        // X reports the wheel as buttons, 5 for down and 4 for up. Each turn sends three notches
        // and lets the scrolling run on for 250 ms; 40 turns, or 120 notches, are the limit. No
        // turn is made when Done is already in full view.
        for (int turn = 0; turn < 40 && !fullyShown(done); ++turn) {
            xdotool({"click", "--repeat", "3", "--delay", "30", "5"});
            QTest::qWait(250);
            const QRectF now = done->mapRectToScene(QRectF(0, 0, done->width(), done->height()));
            // The same place after two turns means the page has reached its end. `last` starts as
            // an empty rectangle, so the first turn has nothing to match and cannot end the
            // search.
            if (now == last && !fullyShown(done))
                return false;
            last = now;
        }
        return fullyShown(done);
    }
    void shoot(const QString& name)
    {
        // Gives colour changes and scrolling time to finish before the picture is taken.
        QTest::qWait(300);
        const QString dir = QStringLiteral(PELAGON_BUILD_DIR "/screenshots/journey");
        // Succeeds also when the folder is already there; an image of the same name is overwritten
        // by a later run.
        QDir().mkpath(dir);
        const QImage image = window()->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png")));
    }

    // Members are destroyed from the bottom up, so even without closeWindow the window goes first,
    // and the engine and the data folder outlive the services, dialogs and composition.
    std::shared_ptr<IGlobalHotkeys> m_hotkeyBackend;
    QTemporaryDir m_data;
    QQmlEngine m_engine;
    ShellStatus m_status;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<DialogService> m_dialogs;
    std::shared_ptr<MainComposition> m_composition;
    std::unique_ptr<MainWindowController> m_window;
    // Lives in the fixture, so the count carries on when a test closes the window and opens
    // another.
    int m_restarts = 0;
};

} // namespace

TEST_F(JourneyX11Test, TheSettingsPageScrollsToDoneAt950x600AndItsChoicesSurviveARestart)
{
    store({server(QStringLiteral("local"), LoopbackPort::PickFree())}, {});
    openWindow();
    if (HasFatalFailure())
        return;
    // The test is about this very size: in a taller window Done might be in view without any
    // scrolling.
    ASSERT_EQ(window()->size(), QSize(950, 600));
    openSettingsPage();
    if (HasFatalFailure())
        return;

    pointerClick(visible(QStringLiteral("ThemeButton1"))); // Dark
    // The theme has to change on the click itself, before Done is pressed.
    ASSERT_TRUE(QTest::qWaitFor([] { return ThemeHelper::Instance()->theme() == QLatin1String("Dark"); }, 3000));

    // An info bar opened above makes the page longer; Done must stay reachable.
    QMetaObject::invokeMethod(visible(QStringLiteral("PersonalizeControl")), "showHotkeyMessage",
                              Q_ARG(QVariant, QStringLiteral("A message that takes a row of its own")));
    ASSERT_TRUE(scrollToDone()) << "the wheel stopped before Done came into view";
    shoot(QStringLiteral("Settings-950x600-end-dark"));
    pointerClick(visible(QStringLiteral("DoneButton")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !vm().IsPersonalizeOpen(); }, 5000)) << "Done did not close the page";
    // Read once the page has closed, from the file, so it shows that the choice was stored and not
    // just applied.
    EXPECT_EQ(storedSettings().value(QStringLiteral("ThemeSetting")).toString(), QStringLiteral("Dark"));

    // The program starts afresh over the same data folder.
    closeWindow();
    // The theme helper outlives closeWindow and would still hold Dark. Set to Light here, it can
    // be Dark again below only if the new start read it from the settings.
    ThemeHelper::Instance()->applyTheme(QStringLiteral("Light"));
    openWindow();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(ThemeHelper::Instance()->theme(), QStringLiteral("Dark")) << "the theme chosen before the restart is lost";

    // The restart button for a new language keeps what the page applied, as Done would.
    openSettingsPage();
    if (HasFatalFailure())
        return;
    pointerClick(visible(QStringLiteral("ThemeButton0"))); // Light
    ASSERT_TRUE(QTest::qWaitFor([] { return ThemeHelper::Instance()->theme() == QLatin1String("Light"); }, 3000));
    ASSERT_TRUE(scrollToDone());
    shoot(QStringLiteral("Settings-950x600-end-light"));
    // Picks an index that differs from the present one, whatever it is: 2 becomes 1, while 0 and 1
    // become 2. Choosing the current language again would be no change and bring no restart
    // button.
    const int otherLanguage = vm().Personalize()->SelectedLanguageIndex() == 2 ? 1 : 2;
    vm().Personalize()->SetSelectedLanguageIndex(otherLanguage);
    QQuickItem* restart = nullptr;
    // The lambda stores the button it finds in `restart`, which the steps below use; the wait ends
    // when the button becomes visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (restart = visible(QStringLiteral("LanguageRestartButton"))) != nullptr; }, 3000));
    // Back up to the restart hint under the language box.
    const QPoint over = globalCentre(visible(QStringLiteral("PersonalizeControl")));
    ASSERT_TRUE(xdotool({"mousemove", QString::number(over.x()), QString::number(over.y())}));
    // Button 4 turns the wheel up. Here the 40 turns are the only limit, and the assertion after
    // the loop tells whether the button came into view.
    for (int turn = 0; turn < 40 && !fullyShown(restart); ++turn) {
        xdotool({"click", "--repeat", "3", "--delay", "30", "4"});
        QTest::qWait(200);
    }
    ASSERT_TRUE(fullyShown(restart));
    pointerClick(restart);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_restarts == 1; }, 5000)) << "the restart button did nothing";
    // Done was not pressed this time, so whatever the file holds was saved by the restart button's
    // own path.
    const QJsonObject saved = storedSettings();
    EXPECT_EQ(saved.value(QStringLiteral("ThemeSetting")).toString(), QStringLiteral("Light")) << "the theme is lost with the restart";
    EXPECT_FALSE(saved.value(QStringLiteral("Language")).toString().isEmpty());
}

TEST_F(JourneyX11Test, LatencyResultsReachEveryVisibleRowAfterAnImport)
{
    // Four local listeners: three stored servers and one to import.
    QList<std::shared_ptr<QTcpServer>> listeners;
    // Port 0 lets the system choose a free port for each listener. QTcpServer cannot be copied, so
    // the list holds shared pointers, which also keep the listeners open until the test ends.
    for (int i = 0; i < 4; ++i) {
        auto listener = std::make_shared<QTcpServer>();
        ASSERT_TRUE(listener->listen(QHostAddress::LocalHost, 0));
        listeners << listener;
    }
    store({server(QStringLiteral("Alpha"), listeners[0]->serverPort()), server(QStringLiteral("Bravo"), listeners[1]->serverPort()),
           server(QStringLiteral("Charlie"), listeners[2]->serverPort())},
          {});
    openWindow();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([this] { return visibleNamed(QStringLiteral("ServerItem")).size() == 3; }, 5000));

    // A fourth server pasted as a link.
    ServerListViewModel* list = vm().ServerList();
    list->ImportFromLinkCommand()->Execute();
    // Waits for the dialog's `opened` property and not just for the dialog, because a button still
    // moving in is a poor target for the pointer.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return m_dialogs->CurrentDialog() && m_dialogs->CurrentDialog()->property("opened").toBool(); }, 3000));
    auto* box = m_dialogs->CurrentDialog()->findChild<QObject*>(QStringLiteral("linkBox"));
    ASSERT_NE(box, nullptr);
    // The text is set directly; the path under test starts at the button. The port of the fourth
    // listener fills %1, and the part after # is the name of the new server.
    box->setProperty("text", QStringLiteral("ss://YWVzLTI1Ni1nY206cA==@127.0.0.1:%1#Delta").arg(listeners[3]->serverPort()));
    pointerClick(m_dialogs->CurrentDialog()->findChild<QQuickItem*>(QStringLiteral("primaryButton")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return visibleNamed(QStringLiteral("ServerItem")).size() == 4; }, 5000));

    list->SetLatencyTestMode(QStringLiteral("connect"));
    pointerClick(visible(QStringLiteral("TestButton")));
    // The start is awaited before the end. Waiting for the end alone could succeed at once, before
    // the click had been handled.
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->IsTestingLatencies(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->IsTestingLatencies(); }, 15000));

    QStringList missing;
    // The view model may finish before the rows have caught up, so they are polled for three more
    // seconds. `missing` is rebuilt at each look, so on a timeout it names the rows that still
    // lacked a figure at the last one.
    const bool all = QTest::qWaitFor(
        [&] {
            missing.clear();
            for (QQuickItem* row : visibleNamed(QStringLiteral("ServerItem"))) {
                auto* name = row->findChild<QQuickItem*>(QStringLiteral("NameText"));
                auto* latency = row->findChild<QQuickItem*>(QStringLiteral("LatencyText"));
                // A row counts as missing when its text item is absent, hidden or empty; a blank
                // label would otherwise pass for a result.
                if (!latency || !latency->isVisible() || latency->property("text").toString().isEmpty())
                    missing << (name ? name->property("text").toString() : QStringLiteral("?"));
            }
            return missing.isEmpty();
        },
        3000);
    EXPECT_TRUE(all) << "rows without their latency: " << missing.join(QStringLiteral(", ")).toStdString();
}

TEST_F(JourneyX11Test, TheConnectHotkeyConnectsAndThenDisconnects)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/v2ray")))
        GTEST_SKIP() << "v2ray is not installed";
    if (!QFileInfo(TestProgramPath(QStringLiteral("xray"))).isExecutable())
        GTEST_SKIP() << "the xray test wrapper is not built";
    // The core from the program's engine folder: the stand-in in a folder of the test's own.
    QTemporaryDir install;
    ASSERT_TRUE(install.isValid());
    ASSERT_TRUE(QDir().mkpath(install.filePath(QStringLiteral("Assets/engine"))));
    // QFile::copy carries the permissions over, so the copy stays executable. The install folder
    // is set before openWindow, so the services are built with it in place.
    ASSERT_TRUE(QFile::copy(TestProgramPath(QStringLiteral("xray")), install.filePath(QStringLiteral("Assets/engine/xray"))));
    AppPaths::SetInstallDirectoryForTesting(install.path());

    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    // A port free on this machine, so the connection's local proxy does not collide with a program
    // already listening there.
    const int localPort = LoopbackPort::PickFree();
    store({server(QStringLiteral("local"), listener.serverPort())}, [localPort](AppSettings& s) {
        s.LocalMixedPort = localPort;
        // The store turns the modifier flags and the key code into the text form in which the
        // settings keep a combination.
        s.HotkeyToggleCombo = GlobalHotkeyStore::FormatCombo(GlobalHotkeyStore::ModCtrl | GlobalHotkeyStore::ModAlt, 0x4B); // Ctrl+Alt+K
    });
    openWindow();
    if (HasFatalFailure())
        return;
    ControlPanelViewModel* panel = vm().ControlPanel();
    pointerClick(visible(QStringLiteral("ServerItem"))); // the server to connect to
    ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->CanStartStop(); }, 5000)) << "no server to connect";
    // The key grab is made with the X server. A press sent before it is in place would not reach
    // the program, and the test would blame the connection.
    ASSERT_TRUE(TestSupport::WaitForHotkeyHeld(IGlobalHotkeys::ModControl | IGlobalHotkeys::ModAlt, 0x4B))
        << "the window never grabbed Ctrl+Alt+K";

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+k"}));
    // IsRunning alone is not enough: the panel must also accept the next start or stop, or the
    // second press could come while the first is still being carried out.
    EXPECT_TRUE(QTest::qWaitFor([panel] { return panel->IsRunning() && panel->CanStartStop(); }, 20000))
        << "the first press did not connect";
    ASSERT_TRUE(TestSupport::WaitForHotkeyHeld(IGlobalHotkeys::ModControl | IGlobalHotkeys::ModAlt, 0x4B))
        << "the window let go of Ctrl+Alt+K";
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+k"}));
    EXPECT_TRUE(QTest::qWaitFor([panel] { return !panel->IsRunning() && panel->CanStartStop(); }, 20000))
        << "the second press did not disconnect";
}

TEST_F(JourneyX11Test, StartedInChineseTheLanguageBoxShowsChinese)
{
    // The language is stored before the program starts, so the box has to take it from the
    // settings without anybody choosing it.
    store({server(QStringLiteral("local"), LoopbackPort::PickFree())}, [](AppSettings& s) { s.Language = QStringLiteral("zh-CN"); });
    openWindow();
    if (HasFatalFailure())
        return;
    openSettingsPage();
    if (HasFatalFailure())
        return;
    QQuickItem* box = visible(QStringLiteral("LanguageCombo"));
    ASSERT_NE(box, nullptr);
    // The index, the shown text and the view model's index are checked apart, since a box can hold
    // the right index and still display another text.
    EXPECT_EQ(box->property("currentIndex").toInt(), 1);
    EXPECT_EQ(box->property("displayText").toString(), QStringLiteral("简体中文"));
    EXPECT_EQ(vm().Personalize()->SelectedLanguageIndex(), 1);
    // The selected language is the one the program started in, so there is nothing to restart for.
    EXPECT_FALSE(vm().Personalize()->ShowRestartHint());
}
