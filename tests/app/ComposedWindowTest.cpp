// The main window as the program composes it: the real services on temporary
// data folders, the main coordinator behind the window, stored servers on disk.
#include "app/AppServices.h"
#include "app/ConfigProfileWindowController.h"
#include "app/CustomRulesWindowController.h"
#include "app/DialogService.h"
#include "app/HotkeyDispatch.h"
#include "app/LogWindowController.h"
#include "app/MainComposition.h"
#include "app/MainWindowController.h"
#include "app/QmlModule.h"
#include "app/ShellStatus.h"
#include "app/ThemeHelper.h"
#include "app/TrayPanelController.h"
#include "fakes/FakeFilePicker.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "storage/GlobalHotkeyStore.h"
#include "storage/SettingsService.h"
#include "support/AwaitTask.h"
#include "support/VisibleItems.h"
#include "system/Loc.h"
#include "system/XrayService.h"
#include "viewmodels/ConfigProfileViewModel.h"
#include "viewmodels/ControlPanelViewModel.h"
#include "viewmodels/CustomRulesViewModel.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PersonalizeViewModel.h"
#include "viewmodels/ServerListViewModel.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

namespace {

// One server as a test knows it. SetUp copies the three fields into a ServerEntry and fills the
// host, password and uuid with the same values throughout, so entries differ only by what is
// listed here.
struct StoredServer
{
    QString name;
    QString protocol;
    int port;
};

// Tests pick entries by index: [0] for the compact strip, [1] for its markup, [2] for a name
// outside Latin script in the tray flyout. The settings page cases also repeat the count as plain
// numbers, 3 before an import and 5 after it, so adding an entry means changing those too.
const QList<StoredServer> Servers{
    {QStringLiteral("Tokyo relay"), QStringLiteral("vless"), 4431},
    {QStringLiteral("Frankfurt <b>edge</b>"), QStringLiteral("trojan"), 4432},
    {QStringLiteral("上海 shadowsocks"), QStringLiteral("shadowsocks"), 4433},
};

// The shared fixture. SetUp writes the servers to disk, builds the program's parts from the
// services up to the window, and returns once the list shows them; the helpers then find items by
// object name and click at their scene position, so tests go through the real QML.
class ComposedWindowTest : public ::testing::Test
{
public:
    // Qt takes the graphics API only before the first QQuickWindow exists, so this runs once ahead
    // of the suite's tests. The software renderer lets grabWindow deliver images without a GPU.
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    // The order matters: the servers must be on disk before the services start, the dialogs need
    // the engine, the composition needs the services and dialogs, and the window needs the
    // composition's hooks. An ASSERT that fails here leaves only this function, so a derived SetUp
    // has to check for it.
    void SetUp() override
    {
        SettingsService::ServerList servers;
        for (const StoredServer& stored : Servers) {
            auto server = std::make_shared<ServerEntry>();
            server->SetName(stored.name);
            server->SetProtocol(stored.protocol);
            server->SetHost(QStringLiteral("127.0.0.1"));
            server->SetPort(stored.port);
            server->SetPassword(QStringLiteral("secret"));
            server->SetUuid(QStringLiteral("a3482e88-686a-4a58-8126-99c9df64b7bf"));
            servers << server;
        }
        {
            // The writer lives only inside this block and Await returns after the save has ended,
            // so the file is complete and the writer gone before AppServices is built.
            SettingsService writer;
            TestSupport::Await(writer.SaveServersAsync(servers));
        }

        AppServices::Options options;
        // The start-up's update check must stay on this machine: a closed port.
        options.Update.ReleaseApiBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        options.Update.ChangelogBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        m_services = std::make_unique<AppServices>(std::move(options));
        QmlModule::Prepare(m_engine);
        // The window is built further down, so the lambda looks m_window up when a dialog is shown
        // instead of now. It yields null before the window exists and again once TearDown has
        // reset it.
        m_dialogs = std::make_unique<DialogService>(&m_engine, [this] { return m_window ? m_window->GetDialogRoot() : nullptr; });
        // The context carries plain pointers to fixture members. They stay valid for the
        // composition because TearDown drops it before m_dialogs, while the engine and the status
        // live until the fixture itself is destroyed.
        ShellMain::Context context{&m_engine, &m_status, m_dialogs.get(), LaunchMode::Normal};
        m_composition = std::make_shared<MainComposition>(*m_services, context);
        MainWindowController::Options windowOptions;
        windowOptions.UseTray = false; // no tray host offscreen
        windowOptions.InstallSessionEndWatcher = false;
        m_window = std::make_unique<MainWindowController>(m_engine, LaunchMode::Normal, &m_status, MainComposition::Hooks(m_composition),
                                                          windowOptions);
        m_window->Activate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->Window()));
        // Exposure only says that the window is on screen; readiness and the loaded rows come
        // later through the event loop, so both are waited for. Without the row count a test could
        // ask rowNamed for a server not listed yet and get null.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->IsReady(); }, 15000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return rows().size() == Servers.size(); }, 5000)) << rows().size();
    }

    // Takes the parts down in the reverse of their building order, since the later ones refer to
    // the earlier ones. Resetting an empty pointer does nothing, so this also works after a SetUp
    // that stopped halfway. Derived members such as m_picker still exist at this point, because
    // destructors run after TearDown.
    void TearDown() override
    {
        m_window.reset();
        m_composition.reset();
        m_dialogs.reset();
        m_services.reset();
    }

    // The coordinator behind the window. The reference is good only until TearDown releases the
    // composition.
    MainViewModel& vm() { return m_composition->ViewModel(); }

    QList<QQuickItem*> visibleNamed(const QString& name) const
    {
        return TestSupport::VisibleNamed(m_window->Window()->contentItem(), name);
    }
    // Returns the first match or null. Tests use the null to prove that something is not showing,
    // so a null check here speaks about visibility, unlike findChild, which also finds hidden
    // items.
    QQuickItem* visible(const QString& name) const
    {
        const QList<QQuickItem*> found = visibleNamed(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    QList<QQuickItem*> rows() const { return visibleNamed(QStringLiteral("ServerItem")); }
    // Compares only the end of the shown text, so a row whose name carries something in front is
    // still found. The first match wins, so names used with it must not share an ending: "Typed"
    // and "Pasted" can be told apart, "Typed" and "ReTyped" could not.
    QQuickItem* rowNamed(const QString& name) const
    {
        for (QQuickItem* row : rows()) {
            auto* text = row->findChild<QQuickItem*>(QStringLiteral("NameText"));
            if (text && text->property("text").toString().endsWith(name))
                return row;
        }
        return nullptr;
    }
    // Sends a real mouse click to the middle of the item in scene coordinates, so the item must be
    // laid out, inside the window and not covered. A null item fails the test, but the ASSERT
    // returns only from this helper and the caller runs on.
    void click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window->Window(), Qt::LeftButton, {}, centre.toPoint());
    }
    void shoot(const QString& name)
    {
        // The picture must not be taken in the middle of a switch between full and compact, so the
        // progress has to reach exactly 1.0; the polish after it lets pending layouts settle.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->Window()->property("modeProgress").toReal() == 1.0; }, 3000));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(m_window->Window(), 3000));
        // The build directory is joined to the path as adjacent string literals, so the macro must
        // expand to a literal. mkpath creates missing parents and also succeeds when the folder is
        // already there.
        const QString dir = QStringLiteral(PELAGON_BUILD_DIR "/screenshots/main");
        QDir().mkpath(dir);
        const QImage image = m_window->Window()->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png")));
    }

    // Declared first and therefore destroyed last: the dialogs, the composition and the window are
    // all given this engine by pointer or reference.
    QQmlEngine m_engine;
    ShellStatus m_status;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<DialogService> m_dialogs;
    // Shared because MainComposition::Hooks takes the shared pointer itself, not a reference to
    // the object.
    std::shared_ptr<MainComposition> m_composition;
    std::unique_ptr<MainWindowController> m_window;
};

TEST_F(ComposedWindowTest, ListsTheStoredServersAndSelectingOneFillsTheDetailPane)
{
    // Names are collected first and then searched, so the test checks that the stored servers are
    // present without fixing the order of the list.
    QStringList names;
    for (QQuickItem* row : rows())
        names << row->findChild<QQuickItem*>(QStringLiteral("NameText"))->property("text").toString();
    for (const StoredServer& stored : Servers)
        EXPECT_TRUE(names.contains(stored.name)) << names.join(u'|').toStdString();

    // The second server is chosen for its name with <b> in it: the detail pane has to show the
    // very same characters, which the text comparison and the format check below establish
    // together.
    click(rowNamed(Servers[1].name));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            QQuickItem* name = visible(QStringLiteral("SelectedNameText"));
            return name && name->property("text").toString() == Servers[1].name;
        },
        3000));
    // Markup in a name is shown as it was typed.
    EXPECT_EQ(visible(QStringLiteral("SelectedNameText"))->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(vm().ActiveServerName(), Servers[1].name);
}

TEST_F(ComposedWindowTest, TheSettingsPageOpensFromTheControlPanelAndBackReturns)
{
    ASSERT_NE(visible(QStringLiteral("mainContent")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("backButton")), nullptr);

    click(visible(QStringLiteral("SettingsButton")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return visible(QStringLiteral("PersonalizeControl")) != nullptr; }, 3000));
    // The settings page replaces the main content in the same window, so opening one has to hide
    // the other. The view model's flag is checked beside the items to show that both agree, here
    // and again after going back.
    EXPECT_EQ(visible(QStringLiteral("mainContent")), nullptr);
    EXPECT_TRUE(vm().IsPersonalizeOpen());

    click(visible(QStringLiteral("backButton")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return visible(QStringLiteral("mainContent")) != nullptr; }, 3000));
    EXPECT_EQ(visible(QStringLiteral("PersonalizeControl")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("backButton")), nullptr);
    EXPECT_FALSE(vm().IsPersonalizeOpen());
}

// The control panel's editors reach their windows as the root made them, one window
// of each at a time.
TEST_F(ComposedWindowTest, TheEditorWindowsOpenOverEditorsTheRootMade)
{
    ControlPanelViewModel* panel = vm().ControlPanel();
    panel->ShowCustomRules();
    // The composition is the QObject ancestor of its window controllers, so findChild reaches them
    // without an accessor. The editor's view model is found the same way below the controller.
    auto* rules = m_composition->findChild<CustomRulesWindowController*>();
    ASSERT_NE(rules, nullptr);
    EXPECT_NE(rules->findChild<CustomRulesViewModel*>(), nullptr);
    // The second request must reuse the open window. findChildren counts the controllers, so a
    // duplicate would give 2 here.
    panel->ShowCustomRules();
    EXPECT_EQ(m_composition->findChildren<CustomRulesWindowController*>().size(), 1);

    panel->ShowConfigProfiles();
    auto* profiles = m_composition->findChild<ConfigProfileWindowController*>();
    ASSERT_NE(profiles, nullptr);
    EXPECT_NE(profiles->findChild<ConfigProfileViewModel*>(), nullptr);
    panel->ShowConfigProfiles();
    EXPECT_EQ(m_composition->findChildren<ConfigProfileWindowController*>().size(), 1);
    // Closes the editors while the composition and the services behind them still exist, ahead of
    // the fixture's TearDown.
    m_composition->CloseSecondaryWindows();
}

TEST_F(ComposedWindowTest, TheCompactStripShowsTheSelectedServerAndTheIdleStatus)
{
    // Selection reaches the view model through the event loop, so the test waits for the active
    // name before switching modes; otherwise the strip could be read with an earlier selection.
    click(rowNamed(Servers[0].name));
    ASSERT_TRUE(QTest::qWaitFor([this] { return vm().ActiveServerName() == Servers[0].name; }, 3000));

    m_window->SetMiniMode(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return visible(QStringLiteral("miniModeRoot")) != nullptr; }, 3000));
    EXPECT_TRUE(vm().IsMiniMode());
    EXPECT_EQ(visible(QStringLiteral("fullModeRoot")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("miniServerName"))->property("text").toString(), Servers[0].name);
    EXPECT_EQ(visible(QStringLiteral("miniStatusText"))->property("text").toString(), Loc::GetString(QStringLiteral("Main_NotConnected")));
    EXPECT_EQ(visible(QStringLiteral("miniRoutingText"))->property("text").toString(), vm().MiniRoutingMode());
    // The line above compares the strip with the view model, which two empty strings would also
    // satisfy. This check rules that out.
    EXPECT_FALSE(vm().MiniRoutingMode().isEmpty());
    // Nothing runs, so the strip shows no running dot.
    EXPECT_EQ(visible(QStringLiteral("miniRunningDot")), nullptr);

    m_window->SetMiniMode(false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return visible(QStringLiteral("fullModeRoot")) != nullptr; }, 3000));
    EXPECT_FALSE(vm().IsMiniMode());
}

TEST_F(ComposedWindowTest, TheTrayFlyoutAndTooltipFollowTheCoordinator)
{
    click(rowNamed(Servers[2].name));
    ASSERT_TRUE(QTest::qWaitFor([this] { return vm().ActiveServerName() == Servers[2].name; }, 3000));
    // The status object is what the shell reads and the view model is where the text is made;
    // equality shows that the change of selection was passed on between them.
    EXPECT_EQ(m_status.trayTooltip(), vm().TrayTooltip());
    EXPECT_FALSE(m_status.trayShowsRunning());

    // The fixture turns the tray icon off, so the tray's handler is called directly. This is also
    // what brings the panel into being, which is why it is checked for null only afterwards.
    m_window->OnTraySelected(std::nullopt);
    ASSERT_NE(m_window->TrayPanel(), nullptr);
    QQuickWindow* panel = m_window->TrayPanel()->Window();
    ASSERT_NE(panel, nullptr);
    // The flyout is a window of its own, so the fixture's visibleNamed, which searches the main
    // window, would not find its items. Exactly one match is required before first() is used.
    const QList<QQuickItem*> found = TestSupport::VisibleNamed(panel->contentItem(), QStringLiteral("ServerNameText"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->property("text").toString(), Servers[2].name);
    // The shell's own stand-in content stays hidden behind the real flyout.
    EXPECT_TRUE(TestSupport::VisibleNamed(panel->contentItem(), QStringLiteral("trayPanelContent")).isEmpty());
}

// The keyboard alone: what a person types reaches the box that shows the
// cursor, Tab moves on, Return presses the focused button, Escape closes.
class KeyboardTest : public ComposedWindowTest
{
public:
    QQuickWindow* window() const { return m_window->Window(); }
    // Looks inside the dialog that is open now. The result is null both when no dialog is open and
    // when the dialog has no such item, so callers wait for the dialog first.
    QQuickItem* dialogItem(const char* name) const
    {
        QObject* dialog = m_dialogs->CurrentDialog();
        return dialog ? dialog->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }
    // A dialog exists before it is usable. Keys sent before "opened" turns true could miss it, and
    // items have their final places only after the polish.
    void waitForDialog()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                QObject* dialog = m_dialogs->CurrentDialog();
                return dialog && dialog->property("opened").toBool();
            },
            3000));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window(), 3000));
    }
};

TEST_F(KeyboardTest, TheLinkBoxTakesTypingAndPastingAndTabLeavesIt)
{
    const QString typed = QStringLiteral("ss://YWVzLTI1Ni1nY206cA==@127.0.0.1:8388#Typed");
    const QString pasted = QStringLiteral("ss://YWVzLTI1Ni1nY206cA==@127.0.0.1:8389#Pasted");
    vm().ServerList()->ImportFromLinkCommand()->Execute();
    waitForDialog();
    QQuickItem* box = dialogItem("linkBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->hasActiveFocus()) << "the link box has no focus when the dialog opens";

    // Characters go in one key press at a time to the window, not to the box, so they arrive only
    // if the box really has the focus. toLatin1 is enough because the link holds ASCII characters
    // only.
    for (const QChar c : typed)
        QTest::keyClick(window(), c.toLatin1());
    // Inside the box Return has to start a new line and leave the dialog open; the expected text
    // below therefore has a line break between the typed and the pasted link.
    QTest::keyClick(window(), Qt::Key_Return);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->property("text").toString(), typed + u'\n' + pasted);

    QTest::keyClick(window(), Qt::Key_Tab);
    QQuickItem* ok = dialogItem("primaryButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(box->hasActiveFocus()) << "Tab stayed in the link box";
    EXPECT_TRUE(ok->hasActiveFocus());
    // Tab could move the focus and still leave a tab character behind, so the text is checked as
    // well as the focus.
    EXPECT_FALSE(box->property("text").toString().contains(u'\t'));

    // Return on the focused OK imports both links.
    QTest::keyClick(window(), Qt::Key_Return);
    // The two links join the three stored servers, so five rows are expected. The names looked up
    // next are the parts after # in the links.
    ASSERT_TRUE(QTest::qWaitFor([this] { return rows().size() == Servers.size() + 2; }, 5000)) << rows().size();
    EXPECT_NE(rowNamed(QStringLiteral("Typed")), nullptr);
    EXPECT_NE(rowNamed(QStringLiteral("Pasted")), nullptr);
}

// Lets a test go on pressing keys while the dialog is awaited. The outer optional is empty until
// the dialog ends; the inner one is empty if it was cancelled. The caller drops the task and the
// coroutine writes through the reference later, so the variable must live until the dialog has
// ended.
QCoro::Task<void> editPort(DialogService* dialogs, std::optional<std::optional<LocalPortChoice>>& out)
{
    out = co_await dialogs->ShowEditPortDialogAsync(10808, false);
}

TEST_F(KeyboardTest, ReturnAndEnterPressTheFocusedButton)
{
    // One way of ending the port dialog by keyboard. The dialog opens with 10808, and port is
    // compared with the final value only when accepted is true, so the 0 of the cancelled case is
    // just a filler.
    struct Case
    {
        const char* name;
        Qt::Key key;
        const char* focused; // the button that holds the focus
        int presses;         // how often the key is pressed on it
        bool accepted;       // the dialog ends with OK
        int port;            // the port it ends with
    };
    // Starting from 10808, two presses on plus give 10810 and one on minus gives 10807. Pressing
    // OK at once keeps 10808, and Cancel ends without a choice. Return and Enter are distinct key
    // codes in Qt, so both are covered.
    for (const Case& c : {Case{"Return on OK", Qt::Key_Return, "primaryButton", 1, true, 10808},
                          Case{"Enter on Cancel", Qt::Key_Enter, "closeButton", 1, false, 0},
                          Case{"Return on plus, then on OK", Qt::Key_Return, "portUp", 2, true, 10810},
                          Case{"Enter on minus, then on OK", Qt::Key_Enter, "portDown", 1, true, 10807}}) {
        SCOPED_TRACE(c.name);
        std::optional<std::optional<LocalPortChoice>> out;
        editPort(m_dialogs.get(), out);
        waitForDialog();
        QQuickItem* button = dialogItem(c.focused);
        ASSERT_NE(button, nullptr);
        for (int i = 0; i < c.presses; ++i) {
            // The focus is set again before each press, with the reason Tab would give, so every
            // press lands on the button under test.
            button->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(window(), c.key);
        }
        // Still empty means that the key worked a step button. The box must then show the stepped
        // port, and the same key on OK ends the dialog.
        if (!out) {
            // A step button leaves the dialog open; OK ends it.
            EXPECT_EQ(dialogItem("portBox")->property("text").toString(), QString::number(c.port));
            QQuickItem* ok = dialogItem("primaryButton");
            ok->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(window(), c.key);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 3000)) << "the key pressed no button";
        // Two levels are told apart here: out itself has a value once the dialog has ended, and
        // *out has one only if it ended with OK. The port may be read only in the second case.
        ASSERT_EQ(out->has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ((*out)->Port, c.port);
        }
        // The next round opens a new dialog, and waitForDialog would accept the old one if it were
        // still current.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_dialogs->CurrentDialog(); }, 3000));
    }
}

TEST_F(KeyboardTest, TheLogWindowOpensAtItsEndAndEscapeClosesIt)
{
    for (int i = 0; i < 300; ++i)
        m_services->xray().AppendDiagnosticLog(QStringLiteral("2026/01/02 10:00:%1 line %2").arg(i % 60, 2, 10, QChar(u'0')).arg(i));
    m_composition->OpenLogWindow();
    auto* log = m_composition->findChild<LogWindowController*>();
    ASSERT_NE(log, nullptr);
    // Closing may delete the window, so it is held by a QPointer, which turns null instead of
    // dangling.
    QPointer<QQuickWindow> logWindow = log->Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(logWindow.data()));
    auto* view = logWindow->findChild<QQuickItem*>(QStringLiteral("logView"));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->property("count").toInt(), 300);
    ASSERT_TRUE(logWindow->findChild<QQuickItem*>(QStringLiteral("autoScroll"))->property("checked").toBool());
    // Moving to the end takes a turn of the event loop, so it is waited for. The check after it
    // makes sure that the end is not also the beginning.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->property("atYEnd").toBool(); }, 3000)) << "the log opened away from its end";
    EXPECT_FALSE(view->property("atYBeginning").toBool());

    // The route test's flyout takes the first Escape for itself.
    auto* flyout = logWindow->findChild<QObject*>(QStringLiteral("routeTestFlyout"));
    ASSERT_NE(flyout, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(flyout, "open"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return flyout->property("opened").toBool(); }, 3000));
    QTest::keyClick(logWindow.data(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flyout->property("visible").toBool(); }, 3000));
    EXPECT_TRUE(logWindow->isVisible());

    // Watches the controller too: closing must end the controller as well as hide its window. The
    // wait for the window accepts either outcome, deleted or hidden, and tests for null before
    // asking about visibility.
    QPointer<LogWindowController> controller = log;
    QTest::keyClick(logWindow.data(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logWindow || !logWindow->isVisible(); }, 3000)) << "Escape left the log window open";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller; }, 3000));
}

// The settings page's actions, run through the page's own signals with the
// dialogs answered as a person would and the picker's answer scripted.
class SettingsPageActionsTest : public ComposedWindowTest
{
public:
    void SetUp() override
    {
        ComposedWindowTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this check
        // the lines below would go on with a window that may not be ready.
        if (HasFatalFailure())
            return;
        // Replaces the restart with a counter, so a test can tell that one was asked for while the
        // process keeps running.
        m_composition->Restart = [this] { ++m_restarts; };
        m_dialogs->SetFilePicker(&m_picker);
        vm().OpenPersonalize();
        ASSERT_TRUE(QTest::qWaitFor([this] { return visible(QStringLiteral("PersonalizeControl")) != nullptr; }, 3000));
        // Kept for the whole test, so it may be used only while the settings page is open; the
        // action test stops using it before it closes the page.
        m_page = visible(QStringLiteral("PersonalizeControl"));
    }

    // Searches the page's children whether they show or not, because the tests need the bar while
    // it is closed as well.
    QQuickItem* messageBar() const { return m_page->findChild<QQuickItem*>(QStringLiteral("MessageBar")); }
    // Reads through a new service, so the number comes from what was saved and not from the list
    // that the running program holds in memory.
    static qsizetype storedServers()
    {
        SettingsService reader;
        return TestSupport::Await(reader.LoadServersAsync()).size();
    }
    // Waits until the dialog shown last has finished opening and its layouts
    // have placed their items.
    void dialogOpened()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                QObject* dialog = m_dialogs->CurrentDialog();
                return dialog && dialog->property("opened").toBool();
            },
            3000));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(m_window->Window(), 3000));
    }
    // Answers the dialog that opens with its primary or close button.
    void answer(const char* button)
    {
        dialogOpened();
        auto* target = m_dialogs->CurrentDialog()->findChild<QQuickItem*>(QString::fromLatin1(button));
        // click reports a missing button as a failure, so the result of findChild needs no check
        // here.
        click(target);
    }

    QQuickItem* m_page = nullptr;
    // The dialog service holds a plain pointer to this picker. TearDown resets the service before
    // this member is destroyed.
    FakeFilePicker m_picker;
    int m_restarts = 0;
    QTemporaryDir m_files;
};

TEST_F(SettingsPageActionsTest, ActionsEndInTheirMessagesAndChangeOnlyWhatTheyMay)
{
    // The only entry has port 0, so the file parses but offers nothing to import.
    const QString noProxies = QStringLiteral("proxies:\n  - {name: broken, type: ss, server: 127.0.0.1, port: 0}\n");
    // Osaka and Seoul can be imported and the trojan entry, which has no password, cannot. That
    // gives the arguments {2, 1} of the success message: two taken over, one skipped.
    const QString twoProxies
        = QStringLiteral("proxies:\n"
                         "  - {name: Osaka, type: ss, server: 127.0.0.1, port: 8388, cipher: aes-256-gcm, password: p}\n"
                         "  - {name: broken, type: trojan, server: 127.0.0.1, port: 1}\n"
                         "  - {name: Seoul, type: socks5, server: 127.0.0.1, port: 1080}\n");
    struct Case
    {
        const char* name;
        bool sessionRunning;
        const char* signal;
        QString clashYaml;        // the picked file's content (Clash import only; empty: the picker is cancelled)
        quint32 pickerError;      // the picker fails with this code
        const char* dialogAnswer; // the button that answers the confirmation; null: none may open
        // The value that the bar's severity property must have: among these cases 1 goes with
        // success, 2 with a warning and 3 with a failure.
        int severity;             // -1: the message bar stays closed
        QString titleKey;
        QString message; // empty: not compared
        // Read from disk after the case. The cases share one store, so this is a running total and
        // not a count per case.
        int serversAfter;
    };
    // The successful import has to stand last: it raises the stored servers from 3 to 5, and a
    // case placed after it would start from 5.
    const QList<Case> cases{
        {"clear data declined", false, "clearDataRequested", {}, 0, "closeButton", -1, {}, {}, 3},
        {"clear data while a session runs",
         true,
         "clearDataRequested",
         {},
         0,
         "primaryButton",
         2,
         QStringLiteral("Personalize_ClearDataBlockedTitle"),
         Loc::GetString(QStringLiteral("Personalize_ClearDataBlockedMsg")),
         3},
        {"preset import without a preset",
         false,
         "importPresetRequested",
         {},
         0,
         nullptr,
         2,
         QStringLiteral("Personalize_PresetMissingTitle"),
         Loc::GetString(QStringLiteral("Personalize_PresetMissingMsg")),
         3},
        {"Clash file without usable proxies", false, "importClashRequested", noProxies, 0, nullptr, 2,
         QStringLiteral("Personalize_ClashImportNoNodesTitle"), Loc::GetString(QStringLiteral("Personalize_ClashImportNoNodesMsg")), 3},
        // The check comes before the picker: no file dialog opens.
        {"Clash import while a session runs",
         true,
         "importClashRequested",
         {},
         0,
         nullptr,
         2,
         QStringLiteral("Personalize_ImportBlockedTitle"),
         Loc::GetString(QStringLiteral("Personalize_ImportBlockedMsg")),
         3},
        {"Clash picker cancelled", false, "importClashRequested", {}, 0, nullptr, -1, {}, {}, 3},
        {"Clash picker failed",
         false,
         "importClashRequested",
         {},
         0x80070005,
         nullptr,
         3,
         QStringLiteral("Personalize_ClashImportFailed"),
         QStringLiteral("0x80070005"),
         3},
        {"Clash file with proxies", false, "importClashRequested", twoProxies, 0, nullptr, 1,
         QStringLiteral("Personalize_ClashImportSuccess"), Loc::Format(QStringLiteral("Personalize_ClashImportSuccessMsg"), {2, 1}), 5},
    };
    PersonalizeViewModel* page = vm().Personalize();
    ASSERT_TRUE(m_files.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* bar = messageBar();
        ASSERT_NE(bar, nullptr);
        // The bar is shared by the cases. Left open by an earlier one, it would satisfy the wait
        // for a message before the new action had ended.
        bar->setProperty("open", false);
        const bool running = c.sessionRunning;
        // The provider stays on the view model after this round, so it captures the flag by value
        // and not a reference into the loop.
        page->IsProxyRunningProvider = [running] { return running; };
        QSignalSpy opened(m_dialogs.get(), &DialogService::dialogOpened);

        // No paths and error 0 stand for a cancelled picker; a nonzero code stands for a failed
        // one. A case with YAML fills in the path below.
        m_picker.FileAnswer = FilePickResult{{}, c.pickerError};
        if (!c.clashYaml.isEmpty()) {
            const QString path = m_files.filePath(QString::fromLatin1(c.name) + QStringLiteral(".yaml"));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.clashYaml.toUtf8());
            // Closed before the action runs, so the buffered content is on disk when the import
            // reads the file.
            file.close();
            m_picker.FileAnswer.Paths = {path};
        }
        // The picker's counter runs on through the cases, so only the difference belongs to this
        // one.
        const int picksBefore = m_picker.FileCalls;
        // Emits the page's signal by name, as its button would. A false result means that the page
        // has no such signal, so a renamed one fails here and not in a later wait.
        ASSERT_TRUE(QMetaObject::invokeMethod(m_page, c.signal));
        if (c.dialogAnswer)
            answer(c.dialogAnswer);

        if (c.severity < 0) {
            // A declined question ends without a message once the page is usable again.
            ASSERT_TRUE(QTest::qWaitFor([this] { return m_page->isEnabled() && !m_dialogs->CurrentDialog(); }, 3000));
            QTest::qWait(100); // a negative check: a message would have opened by now
            EXPECT_FALSE(bar->property("open").toBool());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->property("open").toBool(); }, 5000));
            EXPECT_EQ(bar->property("severity").toInt(), c.severity);
            EXPECT_EQ(bar->property("title").toString(), Loc::GetString(c.titleKey));
            if (!c.message.isEmpty()) {
                EXPECT_EQ(bar->property("message").toString(), c.message);
            }
            // No question was asked where none may be.
            if (!c.dialogAnswer) {
                EXPECT_EQ(opened.size(), 0);
            }
        }
        EXPECT_TRUE(m_page->isEnabled());
        // The picker may open only for the Clash import and only while no session runs. The
        // blocked import must therefore leave the count unchanged, while the cancelled and the
        // failed picker still count as one call.
        const bool picks = QLatin1String(c.signal) == QLatin1String("importClashRequested") && !c.sessionRunning;
        EXPECT_EQ(m_picker.FileCalls - picksBefore, picks ? 1 : 0);
        if (picks) {
            EXPECT_EQ(m_picker.LastNameFilters, QStringList{QStringLiteral("YAML (*.yaml *.yml)")});
        }
        EXPECT_EQ(storedServers(), c.serversAfter);
        // Checked after each case, including the ones about clearing data: neither a declined nor
        // a blocked request may restart the program.
        EXPECT_EQ(m_restarts, 0);
    }
    // The imported servers reach the list.
    vm().ClosePersonalize();
    ASSERT_TRUE(QTest::qWaitFor([this] { return rows().size() == 5; }, 5000)) << rows().size();
    EXPECT_NE(rowNamed(QStringLiteral("Osaka")), nullptr);
    EXPECT_NE(rowNamed(QStringLiteral("Seoul")), nullptr);
}

TEST_F(SettingsPageActionsTest, HotkeyRecordingClearsOrKeepsTheOldCombinationOnAConflict)
{
    // No hotkey backend runs here, so every registration is refused as taken.
    struct Case
    {
        const char* name;
        bool record; // press Ctrl+K and save; else clear
        HotkeyCombo storedAfter;
        QString barMessageKey; // empty: the hotkey bar stays closed
        bool conflictDialog;
    };
    // The combination stored before each round. Clearing must turn it into {0, 0}, and a refused
    // new one must leave it as it is.
    const HotkeyCombo old{GlobalHotkeyStore::ModAlt, 0x50};
    for (const Case& c : {Case{"cleared", false, {0, 0}, QStringLiteral("Personalize_HotkeyClearedMsg"), false},
                          Case{"taken by another program", true, old, {}, true}}) {
        SCOPED_TRACE(c.name);
        GlobalHotkeyStore::SetCombo(HotkeyDispatch::ShowWindow, old.Modifiers, old.Key);
        // The store was written directly, past the view model, so the displayed text has to be
        // read again by hand.
        vm().Personalize()->RefreshDisplay(HotkeyDispatch::ShowWindow);
        auto* hotkeyBar = m_page->findChild<QQuickItem*>(QStringLiteral("HotkeyBar"));
        ASSERT_NE(hotkeyBar, nullptr);
        hotkeyBar->setProperty("open", false);
        // Attached before the request, so the recording dialog itself is counted: one dialog for
        // clearing, two when the conflict dialog follows.
        QSignalSpy opened(m_dialogs.get(), &DialogService::dialogOpened);

        ASSERT_TRUE(QMetaObject::invokeMethod(m_page, "hotkeyRecordRequested", Q_ARG(int, HotkeyDispatch::ShowWindow)));
        if (c.record) {
            dialogOpened();
            QTest::keyClick(m_window->Window(), Qt::Key_K, Qt::ControlModifier);
            answer("primaryButton");
            // Waits for the second dialog by count. Asking only for an open dialog could be
            // answered by the recording dialog before it has gone, and the click on closeButton
            // would land there.
            ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; }, 3000)) << "no conflict dialog";
            dialogOpened();
            click(m_dialogs->CurrentDialog()->findChild<QQuickItem*>(QStringLiteral("closeButton")));
        } else {
            answer("secondaryButton");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return GlobalHotkeyStore::GetCombo(HotkeyDispatch::ShowWindow) == c.storedAfter; }, 3000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return hotkeyBar->property("open").toBool() == !c.barMessageKey.isEmpty(); }, 3000));
        EXPECT_EQ(opened.size(), c.conflictDialog ? 2 : 1);
        EXPECT_EQ(hotkeyBar->property("open").toBool(), !c.barMessageKey.isEmpty());
        if (!c.barMessageKey.isEmpty()) {
            EXPECT_EQ(hotkeyBar->property("message").toString(), Loc::GetString(c.barMessageKey));
        }
        // A key of 0 means that no hotkey is set, and then the "not set" text is expected. In the
        // other round the old combination must still be displayed, not Ctrl+K.
        const QString shown = c.storedAfter.Key ? GlobalHotkeyStore::FormatDisplay(old.Modifiers, old.Key)
                                                : Loc::GetString(QStringLiteral("Personalize_HotkeyNotSet"));
        EXPECT_EQ(vm().Personalize()->HotkeyRestoreDisplay(), shown);
    }
    // The store is reached through static calls and not through the fixture, so its defaults are
    // put back for whatever runs next.
    GlobalHotkeyStore::ResetToDefaults();
}

// A result shows under the buttons that caused it, on screen, without moving
// them out of sight; the page read from its end stays at its end.
TEST_F(SettingsPageActionsTest, AResultShowsBesideTheButtonsThatCausedIt)
{
    auto* scroller = m_page->findChild<QQuickItem*>(QStringLiteral("PersonalizeScroller"));
    ASSERT_NE(scroller, nullptr);
    auto* flick = scroller->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flick, nullptr);
    ASSERT_TRUE(QQuickTest::qWaitForPolish(m_window->Window(), 3000));
    // The largest contentY that still fills the view: with content 1500 high in a view of 600, it
    // would be 900. Zero or less means nothing to scroll, and the test could prove nothing.
    const qreal end = flick->property("contentHeight").toReal() - flick->height();
    ASSERT_GT(end, 0) << "the page fits the window; nothing to scroll";
    flick->setProperty("contentY", end);
    ASSERT_TRUE(QQuickTest::qWaitForPolish(m_window->Window(), 3000));
    QQuickItem* exportButton = visible(QStringLiteral("ExportButton"));
    ASSERT_NE(exportButton, nullptr);
    // Taken once in scene coordinates. Scrolling moves the content and not the scroller, so the
    // rectangle also holds for the later checks.
    const QRectF viewport = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
    // True only for an item that lies wholly inside the viewport; one cut off at an edge counts as
    // out of sight.
    const auto inView
        = [&](QQuickItem* item) { return viewport.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))); };
    ASSERT_TRUE(inView(exportButton));

    // No preset to import: the warning comes at once.
    vm().Personalize()->IsProxyRunningProvider = [] { return false; };
    ASSERT_TRUE(QMetaObject::invokeMethod(m_page, "importPresetRequested"));
    QQuickItem* bar = messageBar();
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->property("open").toBool(); }, 3000));
    ASSERT_TRUE(QQuickTest::qWaitForPolish(m_window->Window(), 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return inView(bar); }, 2000)) << "the result opened out of sight";
    EXPECT_TRUE(inView(exportButton)) << "the buttons moved out of sight";
    const QRectF buttons = exportButton->mapRectToScene(QRectF(0, 0, exportButton->width(), exportButton->height()));
    const QRectF shown = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    // Both rectangles are in scene coordinates, where y grows downwards. A bar starting at 500
    // under buttons ending at 488 leaves a gap of 12 and passes; one above the buttons or 40 or
    // more below them fails.
    EXPECT_GE(shown.top(), buttons.bottom());
    EXPECT_LT(shown.top() - buttons.bottom(), 40) << "the result is not next to its buttons";
}

// The hotkey notice is a passing one; a result of the page's actions stays.
TEST_F(SettingsPageActionsTest, TheHotkeyNoticeClosesByItselfAndResultsStay)
{
    auto* hotkeyBar = m_page->findChild<QQuickItem*>(QStringLiteral("HotkeyBar"));
    ASSERT_NE(hotkeyBar, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(m_page, "showHotkeyMessage",
                                          Q_ARG(QVariant, Loc::GetString(QStringLiteral("Personalize_HotkeySavedMsg")))));
    // Opened right after the notice, so the result has been up for almost as long when the notice
    // closes; finding it still open then shows that only the notice has a time limit.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_page, "showInfo", Q_ARG(QVariant, 1), Q_ARG(QVariant, QStringLiteral("Exported")),
                                          Q_ARG(QVariant, QStringLiteral("/tmp/preset"))));
    EXPECT_TRUE(hotkeyBar->property("open").toBool());
    EXPECT_TRUE(QTest::qWaitFor([hotkeyBar] { return !hotkeyBar->property("open").toBool(); }, 10000)) << "the hotkey notice stays";
    EXPECT_TRUE(messageBar()->property("open").toBool());
}

// The backdrop box offers what this desktop can show: no "Mica".
TEST_F(SettingsPageActionsTest, TheBackdropBoxOffersThePlainSurfaceAndAcrylic)
{
    QQuickItem* box = visible(QStringLiteral("BackdropCombo"));
    ASSERT_NE(box, nullptr);
    QStringList entries;
    // Reads the entries from the box itself, so the comparison covers what the control shows,
    // order included, and not just the view model's list.
    for (int i = 0; i < box->property("count").toInt(); ++i) {
        QString text;
        ASSERT_TRUE(QMetaObject::invokeMethod(box, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i)));
        entries << text;
    }
    EXPECT_EQ(entries, PersonalizeViewModel::BackdropOptions());
    vm().Personalize()->SetSelectedBackdropIndex(0);
    EXPECT_EQ(box->property("displayText").toString(), Loc::GetString(QStringLiteral("Personalize_BackdropPlain")));
    EXPECT_EQ(ThemeHelper::Instance()->backdrop(), QStringLiteral("Mica")); // the stored name stays
}

TEST_F(SettingsPageActionsTest, TheRestartButtonStoresTheRegionAndRestarts)
{
    // The index is looked up from the code, so the test does not depend on the order of the
    // regions.
    vm().Personalize()->SetSelectedRegionIndex(int(PersonalizeViewModel::RegionCodes.indexOf(QStringLiteral("ru"))));
    ASSERT_TRUE(QMetaObject::invokeMethod(m_page, "languageRestartRequested"));
    // The settings are read from disk only after the restart was requested, which shows that they
    // were stored by the time the program would go down.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_restarts > 0; }, 5000));
    SettingsService reader;
    const std::shared_ptr<AppSettings> stored = TestSupport::Await(reader.LoadSettingsAsync());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->RoutingRegion, NullableString(QStringLiteral("ru")));
    // The wait above ends at one restart or more; this requires exactly one, after the load has
    // given a second one time to arrive.
    EXPECT_EQ(m_restarts, 1);
}

// The composed window as a person sees it, in both themes, full and compact,
// with the settings page open; one process per language.
class ComposedWindowScreenshots : public ComposedWindowTest
{
public:
    // gtest's Test class leaves TestBody pure virtual. The empty body makes the class concrete, so
    // screenshotsIn can create it as an ordinary object and call all() itself.
    void TestBody() override {}
    void all(const QString& language)
    {
        for (const QString& theme : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
            ThemeHelper::Instance()->applyTheme(theme);
            // Gives names such as MainWindow-settings-dark-zh-CN.png, so the runs for different
            // languages and themes do not overwrite each other.
            const QString suffix = u'-' + theme.toLower() + u'-' + language;
            // The second round starts from the compact mode that the first one ended in, and the
            // server rows to click exist only in the full one.
            m_window->SetMiniMode(false);
            click(rowNamed(Servers[0].name));
            shoot(QStringLiteral("MainWindow") + suffix);
            vm().OpenPersonalize();
            shoot(QStringLiteral("MainWindow-settings") + suffix);
            vm().GoBack();
            m_window->SetMiniMode(true);
            shoot(QStringLiteral("MainWindow-compact") + suffix);
            m_window->OnTraySelected(std::nullopt);
            if (QQuickWindow* panel = m_window->TrayPanel() ? m_window->TrayPanel()->Window() : nullptr) {
                // Gives the flyout a fixed time to settle before its picture. shoot cannot be
                // used, since it grabs the main window; the folder exists because shoot made it
                // earlier.
                QTest::qWait(350);
                const QImage image = panel->grabWindow();
                ASSERT_FALSE(image.isNull());
                ASSERT_TRUE(image.save(QStringLiteral(PELAGON_BUILD_DIR "/screenshots/main/TrayPanel") + suffix + QStringLiteral(".png")));
                m_window->TrayPanel()->HidePanel();
            }
        }
        m_window->SetMiniMode(false);
        // The theme belongs to a singleton that outlives this fixture, so the light one is put
        // back at the end.
        ThemeHelper::Instance()->applyTheme(QStringLiteral("Light"));
    }
};

// Does by hand what gtest does for a TEST_F: suite set-up, SetUp, body, TearDown. The language
// must be set before any of it, because the fixture loads translated text.
void screenshotsIn(const QString& language)
{
    Loc::SetPrimaryLanguageOverride(language);
    // An override that came too late leaves another language active. Pictures would then be saved
    // under the wrong language's name, so the test is skipped; GTEST_SKIP also returns from this
    // function.
    if (Loc::CurrentLanguage() != language)
        GTEST_SKIP() << "the language was chosen earlier in this process";
    ComposedWindowScreenshots::SetUpTestSuite();
    ComposedWindowScreenshots test;
    test.SetUp();
    // SetUp reports a failure without throwing, so it has to be asked for before the window is
    // used. TearDown runs either way.
    if (!::testing::Test::HasFatalFailure())
        test.all(language);
    test.TearDown();
}

} // namespace

TEST(ComposedWindowScreenshotTest, InEnglish)
{
    screenshotsIn(QStringLiteral("en-US"));
}

// Needs a process in which no other language has been settled, for example by the English test
// above; otherwise it is skipped.
TEST(ComposedWindowScreenshotTest, InChinese)
{
    screenshotsIn(QStringLiteral("zh-CN"));
}
