#include "app/ExitCleanup.h"
#include "app/MainWindowController.h"
#include "app/QmlModule.h"
#include "app/ShellStatus.h"
#include "app/TrayPanelController.h"
#include "platform/linux/LinuxGlobalHotkeys.h"
#include "storage/GlobalHotkeyStore.h"
#include "support/DesktopWaits.h"

#include <QProcess>
#include <QQmlEngine>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace {
bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

class X11ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ExitCleanup::ResetForTesting();
        QmlModule::Prepare(engine);
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000)) << "the tray host did not come up";
        MainWindowController::Options options;
        options.InstallSessionEndWatcher = false;
        window
            = std::make_unique<MainWindowController>(engine, LaunchMode::Normal, &status, MainWindowController::ViewModelHooks{}, options);
        window->Activate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->Window(), 5000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->IsReady(); }, 5000));
    }
    void TearDown() override
    {
        window.reset();
        ExitCleanup::ResetForTesting();
    }

    QQmlEngine engine;
    ShellStatus status;
    std::unique_ptr<MainWindowController> window;
};
} // namespace

TEST_F(X11ShellTest, TrayIconAppearsAndAClickOpensThePanel)
{
    ASSERT_TRUE(window->HasTrayIcon());
    QRect icon;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            icon = window->TrayIcon()->geometry();
            return icon.isValid() && !icon.isEmpty();
        },
        5000))
        << "the tray icon never got a place";
    // The tray host may still be embedding the icon when it first reports a
    // place; a click that lands before that is tried again, a few times at most.
    bool opened = false;
    for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
        icon = window->TrayIcon()->geometry();
        ASSERT_TRUE(xdotool({"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y())}));
        QTest::qWait(600); // a clock rule, nothing to wait on: beyond the double-click time of the click before
        ASSERT_TRUE(xdotool({"click", "1"}));
        opened = QTest::qWaitFor([this] { return window->TrayPanel() && window->TrayPanel()->IsOpen(); }, 1500);
    }
    ASSERT_TRUE(opened) << "no click on the tray icon arrived";
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->TrayPanel()->IsVisible(); }, 3000));
}

TEST_F(X11ShellTest, CloseHidesToTheTrayAndTheProcessGoesOn)
{
    window->Window()->close();
    EXPECT_TRUE(window->IsHiddenToTray());
    EXPECT_FALSE(window->Window()->isVisible());
    EXPECT_FALSE(ExitCleanup::IsExiting()) << "no EXIT: the program keeps running in the tray";
    window->RestoreFromTray();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window->Window(), 5000));
}

TEST_F(X11ShellTest, GlobalHotkeyRestoresTheHiddenWindow)
{
    GlobalHotkeyStore::SetCombo(2, GlobalHotkeyStore::ModCtrl | GlobalHotkeyStore::ModAlt, 0x4B); // Ctrl+Alt+K
    GlobalHotkeyStore::NotifyHotkeysChanged();
    ASSERT_TRUE(TestSupport::WaitForHotkeyHeld(IGlobalHotkeys::ModControl | IGlobalHotkeys::ModAlt, 0x4B))
        << "the window never grabbed Ctrl+Alt+K";
    ASSERT_TRUE(window->HideToTray());
    ASSERT_FALSE(window->Window()->isVisible());
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+k"}));
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->Window()->isVisible(); }, 5000));
    GlobalHotkeyStore::ResetToDefaults();
}

TEST_F(X11ShellTest, HotkeyTakenByAnotherClientStaysUnregisteredSilently)
{
    // Another X client grabs Ctrl+Alt+J first.
    LinuxGlobalHotkeys other;
    ASSERT_EQ(other.Register(1, 1, IGlobalHotkeys::ModControl | IGlobalHotkeys::ModAlt, 0x4A), HotkeyResult::Ok);
    GlobalHotkeyStore::SetCombo(2, GlobalHotkeyStore::ModCtrl | GlobalHotkeyStore::ModAlt, 0x4A);
    GlobalHotkeyStore::NotifyHotkeysChanged();
    // Runs the window's queued registration now; it fails without a trace to wait on.
    QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
    ASSERT_TRUE(window->HideToTray());
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+j"}));
    // A negative check: nothing marks "the press did not arrive", so the time a
    // restore would take passes before the window is looked at.
    QTest::qWait(500);
    EXPECT_FALSE(window->Window()->isVisible()) << "the press belongs to the other client";
    GlobalHotkeyStore::ResetToDefaults();
}

TEST_F(X11ShellTest, CompactStripMovesWithAPointerDragAndADoubleClickDoesNotMaximiseIt)
{
    QQuickWindow* strip = window->Window();
    window->SetMiniMode(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->size() == QSize(330, 136); }, 3000))
        << strip->size().width() << "x" << strip->size().height();
    EXPECT_TRUE(strip->flags().testFlag(Qt::FramelessWindowHint));
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->property("modeProgress").toReal() == 1.0; }, 3000))
        << "the layout's fade-in never ended";
    ASSERT_TRUE(TestSupport::WaitForWindowSettled(strip));

    // A press on the strip's bare left margin (no control there), then the
    // pointer moves in steps and lets go: the window manager moves the window
    // as long as the program handed it the drag.
    const QPoint before = strip->position();
    const QPoint grab = strip->mapToGlobal(QPoint(6, strip->height() / 2));
    const QPoint offset(150, 90);
    ASSERT_TRUE(xdotool({"mousemove", QString::number(grab.x()), QString::number(grab.y())}));
    ASSERT_TRUE(TestSupport::WaitForPointerAt(grab));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    // The window manager takes the pointer only after the program's move request
    // has reached it, a step no client can watch; moves sent before it are lost.
    QTest::qWait(150);
    for (int step = 1; step <= 6; ++step) {
        const QPoint at = grab + offset * step / 6;
        ASSERT_TRUE(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        ASSERT_TRUE(TestSupport::WaitForPointerAt(at));
    }
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    const bool moved = QTest::qWaitFor([&] { return (strip->position() - (before + offset)).manhattanLength() <= 8; }, 3000);
    EXPECT_TRUE(moved) << "from (" << before.x() << ", " << before.y() << ") to (" << strip->position().x() << ", " << strip->position().y()
                       << "), expected about (" << (before + offset).x() << ", " << (before + offset).y() << ")";
    EXPECT_TRUE(window->IsMiniMode());
    EXPECT_EQ(strip->size(), QSize(330, 136));

    // A double click on the strip is a press like any other: no maximise.
    const QPoint at = strip->mapToGlobal(QPoint(6, strip->height() / 2));
    ASSERT_TRUE(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
    ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
    // A negative check: a maximise would show within this time; no event marks its absence.
    QTest::qWait(500);
    EXPECT_NE(strip->visibility(), QWindow::Maximized);
    EXPECT_EQ(strip->size(), QSize(330, 136));

    window->LeaveCompactMode();
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->size() == QSize(950, 600); }, 3000));
}

TEST(X11LogOnStartTest, StartsInTheTrayAndTheFirstRestoreCentresTheWindow)
{
    QQmlEngine engine;
    QmlModule::Prepare(engine);
    ShellStatus status;
    MainWindowController::Options options;
    options.InstallSessionEndWatcher = false;
    MainWindowController window(engine, LaunchMode::StartupMinimized, &status, {}, options);
    ASSERT_TRUE(window.HasTrayIcon());
    window.Activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.IsReady(); }, 5000));
    EXPECT_TRUE(window.IsHiddenToTray());
    EXPECT_FALSE(window.Window()->isVisible());
    window.RestoreFromTray();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.Window(), 5000));
    const QRect work = window.Window()->screen()->availableGeometry();
    const QPoint expected(work.x() + (work.width() - window.Window()->width()) / 2,
                          work.y() + (work.height() - window.Window()->height()) / 2);
    EXPECT_LE((window.Window()->position() - expected).manhattanLength(), 60) << "centred (the window manager may add its frame)";
}
