// The main window after a window of its own (the custom rules, the log) was
// open over it: the pointer and the keyboard through the X server work at once.
#include "app/AppServices.h"
#include "app/CustomRulesWindowController.h"
#include "app/DialogService.h"
#include "app/ExitCleanup.h"
#include "app/LogWindowController.h"
#include "app/MainComposition.h"
#include "app/MainWindowController.h"
#include "app/QmlModule.h"
#include "app/ShellStatus.h"
#include "app/ThemeHelper.h"
#include "models/ServerEntry.h"
#include "storage/AppPaths.h"
#include "storage/GlobalHotkeyStore.h"
#include "storage/SettingsService.h"
#include "support/AwaitTask.h"
#include "support/DesktopWaits.h"
#include "support/VisibleItems.h"
#include "system/HotkeyInterop.h"
#include "system/LoopbackPort.h"
#include "viewmodels/ControlPanelViewModel.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/ServerListViewModel.h"

#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// False when xdotool cannot be started, needs more than five seconds or ends with an error.
// Success means that the request was sent, not that the window has handled the event, so callers
// wait for the effect.
bool runXdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

// Builds the real services, composition and main window over a temporary data directory, so that
// clicks and keys travel the same way as in the running program. It needs an X server, xdotool and
// a window manager.
class ChildWindowsX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        // Comes before anything is stored or read, so that the servers saved below and the
        // services agree on the directory.
        AppPaths::SetDataDirectoryForTesting(m_data.path());
        ExitCleanup::ResetForTesting();
        ThemeHelper::Instance()->applyTheme(QStringLiteral("Light"));
        QmlModule::Prepare(m_engine);
        // Kept before AppServices exists, because the services replace or clear the backend during
        // their life.
        m_hotkeyBackend = HotkeyInterop::Backend();
        SettingsService::ServerList servers;
        for (const QString& name : {QStringLiteral("Alpha"), QStringLiteral("Bravo")}) {
            auto entry = std::make_shared<ServerEntry>();
            entry->SetName(name);
            entry->SetProtocol(QStringLiteral("vless"));
            entry->SetHost(QStringLiteral("127.0.0.1"));
            entry->SetPort(LoopbackPort::PickFree());
            entry->SetUuid(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
            servers << entry;
        }
        {
            // The writer finishes and is gone before AppServices is built, so the program finds
            // the two servers in storage as it would on a normal start.
            SettingsService writer;
            TestSupport::Await(writer.SaveServersAsync(servers));
        }
        AppServices::Options options;
        // The start-up's update check must stay on this machine: a closed port.
        options.Update.ReleaseApiBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        options.Update.ChangelogBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        m_services = std::make_unique<AppServices>(std::move(options));
        // The window is made later and needs the dialogs through the composition, so the root is
        // looked up when a dialog asks for it. Until then the answer is null.
        m_dialogs = std::make_unique<DialogService>(&m_engine, [this] { return m_window ? m_window->GetDialogRoot() : nullptr; });
        // Holds plain pointers to members of the fixture, which therefore have to outlive the
        // composition.
        ShellMain::Context context{&m_engine, &m_status, m_dialogs.get(), LaunchMode::Normal};
        m_composition = std::make_shared<MainComposition>(*m_services, context);
        MainWindowController::Options windowOptions;
        windowOptions.UseTray = false;
        windowOptions.InstallSessionEndWatcher = false;
        m_window = std::make_unique<MainWindowController>(m_engine, LaunchMode::Normal, &m_status, MainComposition::Hooks(m_composition),
                                                          windowOptions);
        m_window->Activate();
        // From coarse to fine: on screen, start-up finished, both servers listed, then geometry
        // settled. A click sent earlier could land where a row is about to move away.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->Window(), 5000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->IsReady(); }, 15000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return rows().size() == 2; }, 5000));
        ASSERT_TRUE(TestSupport::WaitForWindowSettled(m_window->Window()));
    }
    void TearDown() override
    {
        // Taken down in the reverse order of creation, since each part uses the ones made before
        // it. Done by hand, not left to the destructor, because the services must be gone before
        // the backend is put back.
        m_window.reset();
        m_composition.reset();
        m_dialogs.reset();
        m_services.reset();
        // The program's services clear the hotkey backend when they go; the
        // suite's own one serves the tests that come after.
        HotkeyInterop::SetBackend(m_hotkeyBackend);
        // Sent after the backend is back, so that listeners act on the restored one.
        GlobalHotkeyStore::NotifyHotkeysChanged();
        ThemeHelper::Instance()->applyTheme(QStringLiteral("Default"));
        ExitCleanup::ResetForTesting();
        AppPaths::SetDataDirectoryForTesting({});
    }

    QQuickWindow* window() const { return m_window->Window(); }
    // Searched anew on each call, so the tests do not hold on to row items that the list may have
    // replaced.
    QList<QQuickItem*> rows() const { return TestSupport::VisibleNamed(window()->contentItem(), QStringLiteral("ServerItem")); }
    // A press and release of a pointer button over the item, through the X server.
    void pointerClick(QQuickItem* item, const char* button = "1")
    {
        // Callers pass the result of a lookup without checking it; a missing item ends here as a
        // failure instead of a crash.
        ASSERT_NE(item, nullptr);
        // xdotool wants screen coordinates. For an item of 200 by 40 at (10, 60) in a window at
        // (300, 150), the centre (100, 20) becomes (110, 80) in the scene and (410, 230) on the
        // screen.
        const QPoint at = item->window()->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        ASSERT_TRUE(runXdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        // The move reaches the program asynchronously, and a button pressed too early could count
        // for the old position.
        ASSERT_TRUE(TestSupport::WaitForPointerAt(at));
        ASSERT_TRUE(runXdotool({"click", QString::fromLatin1(button)}));
    }
    QObject* contextMenu() const { return window()->findChild<QObject*>(QStringLiteral("ServerContextMenu")); }
    bool menuOpened() const
    {
        // The menu may not have been created yet; that counts as closed.
        QObject* menu = contextMenu();
        return menu && menu->property("opened").toBool();
    }
    // Opened, and still open a moment later: a menu that closes again at once is none.
    bool menuStaysOpen() const
    {
        if (!QTest::qWaitFor([this] { return menuOpened(); }, 3000))
            return false;
        // A negative check: no event marks "did not close", so the menu is given the
        // time a spurious close would take and then looked at again.
        QTest::qWait(600);
        return menuOpened();
    }

    std::shared_ptr<IGlobalHotkeys> m_hotkeyBackend;
    // Members are destroyed from the last to the first, so the directory outlasts the engine and
    // all the services that may still write to it.
    QTemporaryDir m_data;
    QQmlEngine m_engine;
    ShellStatus m_status;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<DialogService> m_dialogs;
    std::shared_ptr<MainComposition> m_composition;
    std::unique_ptr<MainWindowController> m_window;
};

} // namespace

TEST_F(ChildWindowsX11Test, TheFirstRightClickAfterAChildWindowClosedOpensTheRowMenu)
{
    QQuickItem* row = rows().first();
    pointerClick(row);
    // A clock rule, nothing to wait on: past the double-click time the next press is a click of its own.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    // The control case: the menu has to work before any child window was open, or a failure
    // further down would prove nothing about child windows.
    pointerClick(row, "3");
    ASSERT_TRUE(menuStaysOpen()) << "no menu even before a child window";
    ASSERT_TRUE(runXdotool({"key", "Escape"}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !menuOpened(); }, 3000));

    // The three lambdas each open and close one child in a different way. They return nothing so
    // that ASSERT can be used, which leaves only the lambda; the loop below looks for such
    // failures itself.
    const auto rulesFromThePanelMenu = [this] {
        pointerClick(TestSupport::VisibleNamed(window()->contentItem(), QStringLiteral("MoreButton")).value(0));
        QQuickItem* item = nullptr;
        // Waits for the menu to be fully open and not just for the item to exist, because the
        // click needs the item's final position. The predicate also fills in item for the click
        // after it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QObject* panelMenu = window()->findChild<QObject*>(QStringLiteral("ControlPanelMenu"));
                item = panelMenu ? panelMenu->findChild<QQuickItem*>(QStringLiteral("CustomRulesItem")) : nullptr;
                return item && panelMenu->property("opened").toBool();
            },
            3000));
        pointerClick(item);
        CustomRulesWindowController* rules = nullptr;
        // Polled, because the click arrives through the X server and the controller appears some
        // time later.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (rules = m_composition->findChild<CustomRulesWindowController*>()) != nullptr; }, 3000));
        // Closing may delete the window, so the wait at the end has to accept a vanished window as
        // well as a hidden one.
        QPointer<QQuickWindow> shown = rules->Window();
        ASSERT_TRUE(TestSupport::WaitForWindowSettled(shown.data()));
        pointerClick(TestSupport::VisibleNamed(shown->contentItem(), QStringLiteral("cancelButton")).value(0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, 5000)) << "the rules window stayed open";
    };
    const auto logClosedByTheWindowManager = [this] {
        m_composition->OpenLogWindow();
        auto* log = m_composition->findChild<LogWindowController*>();
        ASSERT_NE(log, nullptr);
        QPointer<QQuickWindow> shown = log->Window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.data(), 5000));
        // Alt+F4 goes to whichever window has the focus. Sent too early, it would close the main
        // window instead.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown->isActive(); }, 5000));
        ASSERT_TRUE(runXdotool({"key", "alt+F4"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, 5000)) << "the log window stayed open";
    };
    const auto editDialogFromTheRowMenu = [this] {
        pointerClick(rows().first(), "3");
        ASSERT_TRUE(menuStaysOpen());
        pointerClick(contextMenu()->findChild<QQuickItem*>(QStringLiteral("ContextItem_edit")));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return m_dialogs->CurrentDialog() && m_dialogs->CurrentDialog()->property("opened").toBool(); }, 3000));
        // The dialog's items get their final places during polish, and the click on its close
        // button is aimed by position.
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window(), 3000));
        pointerClick(m_dialogs->CurrentDialog()->findChild<QQuickItem*>(QStringLiteral("closeButton")));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_dialogs->CurrentDialog(); }, 3000));
    };
    // The children run one after another on the same main window, so a later round also starts
    // from whatever the earlier ones left behind.
    const QList<std::pair<const char*, std::function<void()>>> children{{"the rules window", rulesFromThePanelMenu},
                                                                        {"the log window", logClosedByTheWindowManager},
                                                                        {"the editor dialog", editDialogFromTheRowMenu}};
    for (const auto& [name, openAndClose] : children) {
        SCOPED_TRACE(name);
        openAndClose();
        // A fatal failure inside the lambda does not stop this function. Without the check, the
        // next clicks would go to a window that may still be covered.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(TestSupport::WaitForWindowSettled(window())) << "the main window did not take the focus back";
        // Exactly one right-click, with no retry: a repeated click would hide the very fault this
        // test looks for, a first click that gets lost.
        pointerClick(rows().first(), "3");
        EXPECT_TRUE(menuStaysOpen()) << "the first right-click after the child window closed was ignored";
        // Tidying up for the next round, so neither result is checked; a menu left open would
        // swallow that round's first click.
        runXdotool({"key", "Escape"});
        (void)QTest::qWaitFor([this] { return !menuOpened(); }, 3000);
    }
}

TEST_F(ChildWindowsX11Test, EscapeTypedIntoTheLogWindowClosesIt)
{
    m_composition->OpenLogWindow();
    auto* log = m_composition->findChild<LogWindowController*>();
    ASSERT_NE(log, nullptr);
    QPointer<QQuickWindow> logWindow = log->Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(logWindow.data(), 5000));
    // The key is typed at the X server and not sent to a window, so it reaches the log only when
    // that window has the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logWindow->isActive(); }, 5000)) << "the log window did not take the keyboard";
    ASSERT_TRUE(runXdotool({"key", "Escape"}));
    // A null pointer means that closing also destroyed the window, which counts as closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logWindow || !logWindow->isVisible(); }, 3000)) << "Escape left the log window open";
}
