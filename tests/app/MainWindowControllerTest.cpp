/*
 * Drives the main window controller through a real QML engine and checks its window, start-up
 * order, hotkeys and dialogs, then checks the smaller helpers around it with direct calls. The
 * controller tests share a fixture that owns the engine, the shell status and the captured exit
 * lines; each test builds its own controller from it and mostly has to call Activate before the
 * window or its dialogs can be used. Asynchronous work reports through hooks or tasks, so the
 * tests spin the Qt event loop until a condition holds. Exit state is reached through static calls
 * and outlives a single test, which is why it is reset on both sides of each fixture test.
 */
#include "app/MainWindowController.h"
#include "app/DialogBuilders.h"
#include "app/DialogService.h"
#include "app/ExitCleanup.h"
#include "app/HotkeyDispatch.h"
#include "app/MemoryTrimScheduler.h"
#include "app/QmlModule.h"
#include "app/ShellStatus.h"
#include "app/TrayIconArt.h"
#include "app/TrayPanelController.h"
#include "models/InvalidOperationError.h"
#include "system/Loc.h"

#include <QCloseEvent>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTimer>

#include <gtest/gtest.h>

namespace {
// Runs a task to its end from plain test code by spinning the event loop. An exception from the
// task is rethrown here, so callers can use an ordinary try block. On a timeout the optional comes
// back empty, and an empty optional equals neither true, false nor nullptr, so a stalled dialog
// cannot pass for an answer.
template <class T>
std::optional<T> await(QCoro::Task<T> task, int timeoutMs = 3000)
{
    std::optional<T> result;
    std::exception_ptr error;
    auto wrapper = [](QCoro::Task<T> t, std::optional<T>* out, std::exception_ptr* err) -> QCoro::Task<void> {
        try {
            *out = co_await t;
        } catch (...) {
            *err = std::current_exception();
        }
    };
    // QCoro tasks start at the call, so work that finishes without suspending has filled one of
    // the two slots before the wait first polls. The wait watches both slots; otherwise a throwing
    // task would use up the whole timeout.
    auto pending = wrapper(std::move(task), &result, &error);
    (void)QTest::qWaitFor([&] { return result.has_value() || error; }, timeoutMs);
    if (error)
        std::rethrow_exception(error);
    return result;
}

class ControllerTest : public ::testing::Test
{
protected:
    // Qt Quick takes the graphics API only before its first window sets up the scene graph, so
    // this belongs to the suite and not to SetUp. Software rendering needs no GPU.
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void SetUp() override
    {
        ExitCleanup::ResetForTesting();
        // Only the third step is filled in: it collects the exit lines in the fixture. It captures
        // this, so TearDown resets ExitCleanup while the fixture still exists.
        ExitCleanup::InstallSteps({{}, {}, [this](const QString& line) { lines << line; }, {}});
        QmlModule::Prepare(engine);
    }
    void TearDown() override { ExitCleanup::ResetForTesting(); }

    // Builds a controller that borrows the fixture's engine and status. Tests keep the result in a
    // local, so it is destroyed before either of them.
    std::unique_ptr<MainWindowController> make(LaunchMode mode, MainWindowController::ViewModelHooks hooks = {})
    {
        MainWindowController::Options options;
        options.UseTray = false; // the offscreen platform has no tray host
        options.InstallSessionEndWatcher = false;
        return std::make_unique<MainWindowController>(engine, mode, &status, std::move(hooks), options);
    }

    QQmlEngine engine;
    ShellStatus status;
    QStringList lines;
};
} // namespace

TEST_F(ControllerTest, WithoutTrayClosingTheWindowEndsTheProgramWithItsLine)
{
    auto window = make(LaunchMode::Normal);
    window->Activate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->Window()));
    // With no tray icon to bring the window back, hiding is refused and closing has to end the
    // program.
    EXPECT_FALSE(window->HideToTray());
    window->Window()->close();
    // No event loop runs between close() and these checks, so the exit must be marked, and its one
    // line written, while the close is being handled.
    EXPECT_TRUE(ExitCleanup::IsExiting());
    EXPECT_EQ(lines, QStringList{"EXIT Window closed"});
    EXPECT_FALSE(window->Window()->isVisible());
}

// A minimized start would normally stay out of sight, but without a tray the user could not reach
// the window, so it has to appear.
TEST_F(ControllerTest, WithoutTrayALogOnStartShowsTheWindowAfterInitialisation)
{
    bool initialized = false;
    MainWindowController::ViewModelHooks hooks;
    hooks.Initialize = [&initialized](LaunchMode mode) -> QCoro::Task<void> {
        EXPECT_EQ(mode, LaunchMode::StartupMinimized);
        // The pause makes the hook really suspend. A controller that reported ready without
        // awaiting it would be caught with initialized still false.
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        initialized = true;
    };
    auto window = make(LaunchMode::StartupMinimized, hooks);
    EXPECT_EQ(window->GetDialogRoot(), nullptr) << "no dialog root before the first activation";
    window->Activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->IsReady(); }, 3000));
    EXPECT_TRUE(initialized);
    EXPECT_TRUE(window->Window()->isVisible());
    EXPECT_FALSE(window->IsHiddenToTray());
    EXPECT_EQ(window->GetDialogRoot(), window->Window());
}

// The list fills before the detail pane is made: the pane has nothing to show
// before the stored list selects a server.
TEST_F(ControllerTest, StartUpWorkBeginsOnceTheFirstFrameIsUpAndTheDetailPaneFollowsIt)
{
    bool frameBeforeWork = false;
    bool detailBeforeWork = false;
    bool swapped = false;
    // The hook has to be handed over before the window exists, so it sees the window through this
    // variable, which is filled in after make() returns.
    QQuickWindow* shown = nullptr;
    MainWindowController::ViewModelHooks hooks;
    hooks.Initialize = [&](LaunchMode) -> QCoro::Task<void> {
        // Both facts are sampled inside the hook because the order is the point: by the time
        // IsReady holds, a frame and the pane could exist whichever came first.
        frameBeforeWork = swapped;
        auto* loader = shown ? shown->findChild<QObject*>(QStringLiteral("serverDetailLoader")) : nullptr;
        detailBeforeWork = loader && loader->property("item").value<QObject*>() != nullptr;
        co_return;
    };
    auto window = make(LaunchMode::Normal, hooks);
    shown = window->Window();
    // A direct connection sets the flag at the moment of the swap. A queued one could arrive after
    // the start-up work and make a correct order look wrong.
    QObject::connect(
        shown, &QQuickWindow::frameSwapped, shown, [&swapped] { swapped = true; }, Qt::DirectConnection);
    EXPECT_EQ(shown->findChild<QObject*>(QStringLiteral("serverDetailLoader"))->property("item").value<QObject*>(), nullptr);
    window->Activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->IsReady(); }, 3000));
    EXPECT_TRUE(frameBeforeWork);
    EXPECT_FALSE(detailBeforeWork);
    // Made between frames: it follows, without anything else asking for it.
    auto* loader = shown->findChild<QObject*>(QStringLiteral("serverDetailLoader"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return loader->property("item").value<QObject*>() != nullptr; }, 3000));
}

TEST_F(ControllerTest, AMainWindowViewThatDoesNotLoadFailsTheWindowWithoutACrash)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("MainWindow.qml"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The property binding has no value, which is a QML syntax error, so the component cannot
    // compile.
    file.write("import QtQuick\nWindow { property int status: }\n");
    file.close();
    // Swaps in the broken view for the main window's URL alone; other URLs pass through unchanged,
    // so the rest of the module still loads.
    struct Redirect : QQmlAbstractUrlInterceptor
    {
        QUrl to;
        QUrl intercept(const QUrl& url, DataType) override { return url.path().endsWith(u"/MainWindow.qml") ? to : url; }
    } redirect;
    redirect.to = QUrl::fromLocalFile(broken);
    engine.addUrlInterceptor(&redirect);
    EXPECT_THROW(make(LaunchMode::Normal), std::runtime_error);
    // The engine belongs to the fixture and outlives this local, so the pointer must be taken out
    // before redirect goes out of scope.
    engine.removeUrlInterceptor(&redirect);
}

TEST_F(ControllerTest, CompactModeSizesAndBackToFull)
{
    auto window = make(LaunchMode::Normal);
    window->Activate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->Window()));
    QQuickWindow* w = window->Window();
    EXPECT_EQ(w->size(), QSize(950, 600));
    EXPECT_EQ(w->minimumSize(), QSize(430, 260));
    window->SetMiniMode(true);
    EXPECT_TRUE(window->IsMiniMode());
    EXPECT_EQ(w->size(), QSize(330, 136));
    // A maximum equal to the current size keeps the compact strip from being enlarged.
    EXPECT_EQ(w->maximumSize(), QSize(330, 136));
    EXPECT_TRUE(w->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w->property("miniMode").toBool());
    window->LeaveCompactMode();
    EXPECT_EQ(w->size(), QSize(950, 600));
    EXPECT_FALSE(w->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(w->property("miniMode").toBool());

    // "Open" in the tray panel brings back the full window, not the strip.
    window->SetMiniMode(true);
    // The panel pointer is used only after a tray selection, and is checked before the signal is
    // emitted through it.
    window->OnTraySelected(std::nullopt);
    ASSERT_NE(window->TrayPanel(), nullptr);
    emit window->TrayPanel()->openMainWindowRequested();
    EXPECT_FALSE(window->IsMiniMode());
    EXPECT_EQ(w->size(), QSize(950, 600));
    EXPECT_TRUE(w->isVisible());
}

TEST_F(ControllerTest, HotkeysDispatchToTheirActions)
{
    MainWindowController::ViewModelHooks hooks;
    int toggles = 0;
    QStringList routes;
    QString mode = QStringLiteral("global");
    hooks.ToggleConnection = [&toggles] { ++toggles; };
    // The mode is read afresh at each press. The setter only records its target, so the test moves
    // the mode itself.
    hooks.RoutingMode = [&mode] { return mode; };
    hooks.SetRoutingMode = [&routes](const QString& target) { routes << target; };
    auto window = make(LaunchMode::Normal, hooks);
    window->HandleHotkey(1);
    window->HandleHotkey(3);
    mode = QStringLiteral("smart");
    window->HandleHotkey(3);
    mode = QStringLiteral("GLOBAL");
    window->HandleHotkey(3);
    window->HandleHotkey(7);
    EXPECT_EQ(toggles, 1);
    // Hotkey 3 ran three times: global gave smart, smart gave global, and GLOBAL gave global
    // because the match is case-sensitive. Id 7 is unknown and adds nothing.
    EXPECT_EQ(routes, (QStringList{"smart", "global", "global"}));
    window->HandleHotkey(2);
    EXPECT_TRUE(window->Window()->isVisible());
}

TEST(HotkeyDispatchTest, RoutingSwitchTable)
{
    EXPECT_EQ(HotkeyDispatch::NextRoutingMode("global"), "smart");
    EXPECT_EQ(HotkeyDispatch::NextRoutingMode("smart"), "global");
    EXPECT_EQ(HotkeyDispatch::NextRoutingMode("Global"), "global");
    // Only the exact text "global" leads to smart; anything else, the empty string included, falls
    // back to global.
    EXPECT_EQ(HotkeyDispatch::NextRoutingMode(""), "global");
}

TEST(MemoryTrimSchedulerTest, GenerationCancelsAPendingRelease)
{
    bool hidden = true;
    int releases = 0;
    // The scheduler asks the first callback whether the window is hidden and calls the second to
    // release memory, so two locals are enough to steer and count it.
    MemoryTrimScheduler trim([&hidden] { return hidden; }, [&releases] { ++releases; });
    trim.SetDelay(std::chrono::milliseconds(30));

    trim.Schedule(false);
    trim.Invalidate(); // shown again before the low-priority item ran
    // The checks below without a wait to go with them are negative ones: a release
    // leaves no trace when it does not happen, so the time it would take passes first.
    QTest::qWait(20);
    EXPECT_EQ(releases, 0);

    trim.Schedule(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return releases == 1; }, 1000));
    EXPECT_EQ(releases, 1);

    trim.Schedule(true);
    QTest::qWait(10); // a clock rule: well inside the delay
    EXPECT_EQ(releases, 1) << "the delayed release waits";
    ASSERT_TRUE(QTest::qWaitFor([&] { return releases == 2; }, 1000));

    // The hidden state is asked again when the delay runs out, so a release already queued still
    // gives way to a visible window.
    trim.Schedule(true);
    hidden = false;   // restored meanwhile without a bump: the release is skipped all the same
    QTest::qWait(80); // past the delay
    EXPECT_EQ(releases, 2);

    hidden = false;
    trim.Schedule(false);
    QTest::qWait(20);
    EXPECT_EQ(releases, 2) << "nothing is scheduled while the window shows";
}

TEST(TrayPanelPlacementTest, BottomRightOrBesideTheIcon)
{
    const QRect work(0, 0, 1920, 1040);
    const QSize panel(320, 140);
    EXPECT_EQ(TrayPanelController::PanelPosition(work, panel, QRect(), 1.0), QPoint(1920 - 12 - 320, 1040 - 12 - 140));
    // Only the margin follows the scale, 12 * 1.5 = 18; the panel size is used as given.
    EXPECT_EQ(TrayPanelController::PanelPosition(work, panel, QRect(), 1.5), QPoint(1920 - 18 - 320, 1040 - 18 - 140));
    // A tray at the top: under it, centred on the icon, inside the work area.
    const QRect topWork(0, 30, 1920, 1050);
    // The icon's centre is x = 1910, so centring would put the left edge at 1750 and the right
    // edge at 2070, outside the work area. It is pulled back to 1920 - 12 - 320 = 1588.
    EXPECT_EQ(TrayPanelController::PanelPosition(topWork, panel, QRect(1900, 4, 22, 22), 1.0), QPoint(1920 - 12 - 320, 30 + 12));
    // QRect's integer centre for x = 500 and width 22 is 510, giving a left edge of 350. The top
    // is 1040 - 12 - 140 = 888.
    EXPECT_EQ(TrayPanelController::PanelPosition(work, panel, QRect(500, 1045, 22, 22), 1.0), QPoint(510 - 160, 888));
}

TEST(TrayIconArtTest, TooltipIsOneLineOfPlainBoundedText)
{
    EXPECT_EQ(TrayIconArt::TooltipText("Pelagon - Tokyo"), "Pelagon - Tokyo");
    // The \r\n pair becomes one space, not two.
    EXPECT_EQ(TrayIconArt::TooltipText("a\nb\r\nc\td"), "a b c d");
    // Bidirectional control characters, which can reorder the displayed text, are dropped without
    // leaving a space.
    EXPECT_EQ(TrayIconArt::TooltipText(QStringLiteral("x\u202Eevil\u2066y")), "xevily");
    EXPECT_EQ(TrayIconArt::TooltipText(QString(500, u'n')).size(), 120);
    EXPECT_FALSE(TrayIconArt::Render(32, true).isNull());
}

TEST_F(ControllerTest, DialogServiceRefusesBeforeTheFirstActivationAndReturnsResults)
{
    auto window = make(LaunchMode::Normal);
    MainWindowController* controller = window.get();
    DialogService dialogs(&engine, [controller] { return controller->GetDialogRoot(); });
    try {
        await(dialogs.ShowConfirmationAsync("t", "m", std::nullopt, std::nullopt, false, nullptr));
        ADD_FAILURE() << "expected the missing-root error";
    } catch (const InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "XamlRoot not available.");
    }
    window->Activate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->Window()));

    QObject* opened = nullptr;
    QObject::connect(&dialogs, &DialogService::dialogOpened, [&opened](QObject* d) { opened = d; });
    // Waits for the next dialog, clicks the named button and clears opened, so that the following
    // wait cannot pick up the dialog just answered. A failed ASSERT in here leaves only the
    // lambda, not the test.
    const auto press = [&opened](const char* button) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened != nullptr; }, 2000));
        QObject* target = opened->findChild<QObject*>(QString::fromLatin1(button));
        ASSERT_NE(target, nullptr) << button;
        QMetaObject::invokeMethod(target, "clicked");
        opened = nullptr;
    };

    auto yes = dialogs.ShowConfirmationAsync("Remove", "Sure?", std::nullopt, std::nullopt, false, nullptr);
    QObject* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = opened) != nullptr; }, 2000));
    EXPECT_EQ(dialog->property("primaryText").toString(), Loc::GetString(QStringLiteral("Dialog_OK")));
    EXPECT_EQ(dialog->property("closeText").toString(), Loc::GetString(QStringLiteral("Dialog_Cancel")));
    EXPECT_TRUE(dialog->property("primaryIsDefault").toBool());
    EXPECT_TRUE(dialog->property("modal").toBool());
    press("primaryButton");
    EXPECT_EQ(await(std::move(yes)), true);

    auto no = dialogs.ShowConfirmationAsync("Remove", "Sure?", "Delete", "Keep", true, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened != nullptr; }, 2000));
    // A dangerous confirmation does not make its primary button the default, unlike the plain one
    // above.
    EXPECT_FALSE(opened->property("primaryIsDefault").toBool());
    EXPECT_TRUE(opened->property("danger").toBool());
    QMetaObject::invokeMethod(opened, "reject"); // Escape
    opened = nullptr;
    EXPECT_EQ(await(std::move(no)), false);

    // Wraps a task without a result into one that yields a bool, since await needs a value to
    // store. The service is passed as a parameter, which is copied into the coroutine frame; a
    // capture would die with the temporary lambda while the dialog is still open.
    auto error = [](DialogService* d) -> QCoro::Task<bool> {
        co_await d->ShowErrorAsync("Start failed", "", nullptr);
        co_return true;
    }(&dialogs);
    press("closeButton");
    EXPECT_EQ(await(std::move(error)), true);

    auto import = dialogs.ShowImportLinkDialogAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened != nullptr; }, 2000));
    // Blanks around the whole text are trimmed, while the line break between the two links stays.
    opened->findChild<QObject*>("linkBox")->setProperty("text", "  ss://one\nvmess://two  \n");
    press("primaryButton");
    EXPECT_EQ(await(std::move(import)), std::optional<QString>(QStringLiteral("ss://one\nvmess://two")));

    auto edit = dialogs.ShowEditServerDialogAsync(nullptr);
    press("closeButton");
    EXPECT_EQ(await(std::move(edit)), nullptr);
}

TEST(DialogBuildersTest, SharedRules)
{
    EXPECT_EQ(DialogBuilders::ImportLinkResult(true, "   \n\t "), std::nullopt);
    EXPECT_EQ(DialogBuilders::ImportLinkResult(false, "ss://x"), std::nullopt);
    EXPECT_EQ(DialogBuilders::ImportLinkResult(true, "  a\nb  "), std::optional<QString>("a\nb"));
    // Both \r\n and a lone \r become \n, so the text ends up with one kind of line break.
    EXPECT_EQ(DialogBuilders::JsonBoxText(QStringLiteral("{\r\n\"a\": 1\n}\r")), QStringLiteral("{\n\"a\": 1\n}\n"));
    EXPECT_EQ(DialogBuilders::JsonBoxText(std::nullopt), QString());
    const QStringList tags{"ss", "vmess", QString(), "vless"};
    // The lookup ignores case, so VMESS finds index 1. The unknown trojan keeps the current index,
    // 3.
    EXPECT_EQ(DialogBuilders::SetProtocolCode(tags, 0, "VMESS"), 1);
    EXPECT_EQ(DialogBuilders::SetProtocolCode(tags, 3, "trojan"), 3);
    EXPECT_EQ(DialogBuilders::GetProtocolCode(tags, 1), std::optional<QString>("vmess"));
    // A null tag and an index of -1 both read as no protocol.
    EXPECT_EQ(DialogBuilders::GetProtocolCode(tags, 2), std::nullopt);
    EXPECT_EQ(DialogBuilders::GetProtocolCode(tags, -1), std::nullopt);
    // The tooltip names what the next click will do, so a revealed password offers hiding.
    EXPECT_EQ(DialogBuilders::SetRevealed(true).TooltipKey, "EditServer_HidePassword");
    EXPECT_EQ(DialogBuilders::SetRevealed(false).TooltipKey, "EditServer_ShowPassword");
    const auto error = DialogBuilders::Error("T", "");
    EXPECT_TRUE(error.PrimaryText.isEmpty());
    EXPECT_FALSE(error.PrimaryIsDefault);
}
