// Connecting and disconnecting write the desktop's proxy setting through outside
// programs (gsettings on its keyfile backend in the test's own configuration
// folder); none of that may hold up the UI thread.

#include "viewmodels/ControlPanelViewModel.h"

#include "ViewModelTestSupport.h"

#include "fakes/FakeAppUpdater.h"
#include "fakes/FakeDialogService.h"
#include "fakes/FakeElevation.h"
#include "fakes/FakeSessionCore.h"
#include "fakes/FakeShell.h"
#include "fakes/FakeThemeHelper.h"
#include "fakes/FakeTunControl.h"
#include "models/ServerEntry.h"
#include "platform/linux/LinuxProxySettingsStore.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "system/SystemProxyService.h"
#include "viewmodels/DesktopSystemProxy.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString gnomeProxyMode()
{
    QProcess p;
    p.start(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The longest time between two ticks of a 5 ms timer on this thread.
class GapMeter
{
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_timer.start(5);
    }

    // Work the test itself does on this thread is not counted.
    void restart() { m_last = m_clock.elapsed(); }
    qint64 longest() const { return m_longest; }
    int ticks() const { return m_ticks; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        ++m_ticks;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

} // namespace

TEST(SessionResponsiveness, ConnectAndDisconnectLeaveTheUiThreadFree)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/gsettings")))
        GTEST_SKIP() << "gsettings is not installed";
    ASSERT_EQ(qEnvironmentVariable("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    SystemProxyService::Install(std::make_shared<SystemProxyService>(std::make_shared<LinuxProxySettingsStore>()));
    struct Uninstall
    {
        ~Uninstall() { SystemProxyService::Install(nullptr); }
    } uninstall;

    auto server = std::make_shared<ServerEntry>();
    server->SetName(QStringLiteral("Tokyo"));
    server->SetProtocol(QStringLiteral("vless"));
    server->SetHost(QStringLiteral("198.51.100.7"));
    server->SetPort(443);
    server->SetUuid(QStringLiteral("0b7d3f7c-5c39-4b2f-9c54-0f3a2d6e7b11"));
    auto core = std::make_shared<FakeSessionCore>();
    ControlPanelViewModel panel(ControlPanelViewModel::Services{
        std::make_shared<FakeDialogService>(), std::make_shared<SettingsService>(), core, std::make_shared<FakeTunControl>(),
        std::make_shared<FakeAppUpdater>(), std::make_shared<ConfigProfileStore>(), std::make_shared<DesktopSystemProxy>(),
        std::make_shared<FakeElevation>(), std::make_shared<FakeShell>(), std::make_shared<FakeThemeHelper>()});
    panel.SelectedServerProvider = [&] { return server; };
    panel.ServersProvider = [&] { return QList<std::shared_ptr<ServerEntry>>{server}; };
    panel.CanStartProvider = [] { return true; };

    // The program's pool has its threads long before a session starts, and the
    // settings are loaded at start-up.
    QtConcurrent::run([] {}).waitForFinished();
    SettingsService warm;
    TestAwait::run(warm.LoadSettingsAsync());

    GapMeter gaps;
    for (int round = 0; round < 3; ++round) {
        TestAwait::run(panel.StartStop());
        ASSERT_TRUE(panel.IsRunning());
        EXPECT_EQ(gnomeProxyMode(), QStringLiteral("'manual'"));
        gaps.restart();

        TestAwait::run(panel.StartStop());
        ASSERT_FALSE(panel.IsRunning());
        EXPECT_EQ(gnomeProxyMode(), QStringLiteral("'none'"));
        gaps.restart();
    }
    EXPECT_GT(gaps.ticks(), 6);
    EXPECT_LT(gaps.longest(), 50) << "the UI thread was blocked";
}
