// Hotkey 3 over the real control panel (fake core, real settings store): it
// follows the routing toggle, which is off while a custom profile drives the
// core or a reapply runs.
#include "app/HotkeyDispatch.h"

#include "fakes/FakeAppUpdater.h"
#include "fakes/FakeDialogService.h"
#include "fakes/FakeElevation.h"
#include "fakes/FakeSessionCore.h"
#include "fakes/FakeShell.h"
#include "fakes/FakeSystemProxy.h"
#include "fakes/FakeThemeHelper.h"
#include "fakes/FakeTunControl.h"
#include "fakes/SampleServer.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "support/AwaitTask.h"
#include "viewmodels/ControlPanelViewModel.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What keeps the routing toggle off in a case. The rows with No are the control: they show that
// the same press does work when nothing is in its way.
enum class Disabled
{
    No,
    ProxyProfile,
    TunProfile,
    Reapplying
};

struct Case
{
    const char* name;
    Disabled disabled;
    bool running;
};

QByteArray settingsBytes()
{
    // An absent file gives a marker text, so "no file before, no file after" compares equal while
    // a newly created empty file does not.
    QFile file(SettingsService::SettingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

} // namespace

TEST(HotkeyRoutingTest, TheRoutingHotkeyDoesNothingWhileTheRoutingToggleIsDisabled)
{
    const Case cases[] = {
        {"custom proxy profile, idle", Disabled::ProxyProfile, false},
        {"custom proxy profile, running", Disabled::ProxyProfile, true},
        {"custom TUN profile in TUN mode, idle", Disabled::TunProfile, false},
        {"during a reapply", Disabled::Reapplying, true},
        {"enabled, idle", Disabled::No, false},
        {"enabled, running", Disabled::No, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without stored settings; otherwise the "global" saved by one case would
        // be what the next one loads.
        QFile::remove(SettingsService::SettingsFile());
        auto core = std::make_shared<FakeSessionCore>();
        auto settings = std::make_shared<SettingsService>();
        ControlPanelViewModel panel(ControlPanelViewModel::Services{
            std::make_shared<FakeDialogService>(), settings, core, std::make_shared<FakeTunControl>(), std::make_shared<FakeAppUpdater>(),
            std::make_shared<ConfigProfileStore>(), std::make_shared<FakeSystemProxy>(), std::make_shared<FakeElevation>(),
            std::make_shared<FakeShell>(), std::make_shared<FakeThemeHelper>()});
        auto server = SampleServer::Make();
        panel.SelectedServerProvider = [server] { return server; };
        panel.ServersProvider = [server] { return QList<std::shared_ptr<ServerEntry>>{server}; };
        panel.CanStartProvider = [] { return true; };
        // Every case starts from "smart", so a press that gets through can be told by the mode
        // becoming "global".
        panel.SetRoutingModeValue(QStringLiteral("smart"));
        if (c.running) {
            TestSupport::Await(panel.StartStop());
            ASSERT_TRUE(panel.IsRunning());
        }
        if (c.disabled == Disabled::ProxyProfile)
            panel.IsProxyProfileActive = true;
        // This case needs both the TUN profile and TUN mode itself. The suppress flag is up just
        // for the one assignment and comes down again before the key is pressed.
        if (c.disabled == Disabled::TunProfile) {
            panel.IsTunProfileActive = true;
            panel.SuppressTunToggle = true;
            panel.SetIsTunMode(true);
            panel.SuppressTunToggle = false;
        }
        // Both snapshots are taken after the set-up, so a start made by StartStop above is not
        // counted against the hotkey.
        const QByteArray before = settingsBytes();
        const qsizetype startsBefore = core->events.count(QStringLiteral("start"));

        auto press = [&panel] {
            HotkeyDispatch::Actions actions;
            // Handle gets the current mode and works out the target; the action then decides
            // whether the panel accepts it. This is the one action filled in, as the routing key
            // needs no other.
            actions.SetRoutingMode = [&panel](const QString& target) { HotkeyDispatch::SetRoutingModeIfEnabled(panel, target); };
            HotkeyDispatch::Handle(HotkeyDispatch::SwitchRouting, actions, panel.RoutingMode());
        };
        if (c.disabled == Disabled::Reapplying) {
            // Pressed at the moment the reapply begins, while it holds the session.
            bool pressed = false;
            // The signal fires for both the start and the end of a reapply. The IsReapplying test
            // picks the start, and the flag keeps the press to a single one.
            QObject::connect(&panel, &ControlPanelViewModel::isReapplyingChanged, &panel, [&] {
                if (panel.IsReapplying() && !pressed) {
                    pressed = true;
                    press();
                }
            });
            TestSupport::Await(panel.ReapplyRoutingAsync());
            ASSERT_TRUE(pressed);
        } else {
            press();
        }
        if (c.disabled == Disabled::No) {
            // The wait covers the command as well as the mode, since the mode can change before
            // the command has finished its work.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return panel.RoutingMode() == QLatin1String("global") && !panel.SetRoutingModeCommand()->IsRunning(); }, 3000));
            EXPECT_EQ(panel.RoutingMode(), QStringLiteral("global"));
            // A new service reads the stored file, so this checks what was saved and not what the
            // panel holds in memory.
            EXPECT_EQ(TestSupport::Await(SettingsService().LoadSettingsAsync())->RoutingMode, QStringLiteral("global"));
            // A running core must be restarted to take the new routing, which gives one more
            // start; an idle one stays idle.
            EXPECT_EQ(core->events.count(QStringLiteral("start")) - startsBefore, c.running ? 1 : 0);
            continue;
        }
        // A negative check: a command the press wrongly started would have run on the event loop by now.
        QTest::qWait(50);
        EXPECT_EQ(panel.RoutingMode(), QStringLiteral("smart"));
        EXPECT_EQ(settingsBytes(), before);
        // A reapply restarts the core once by itself; the hotkey adds nothing.
        const qsizetype ownStarts = c.disabled == Disabled::Reapplying ? 1 : 0;
        EXPECT_EQ(core->events.count(QStringLiteral("start")) - startsBefore, ownStarts);
        EXPECT_EQ(panel.IsRunning(), c.running);
    }
}
