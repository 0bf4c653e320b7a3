// Connecting and disconnecting write the desktop's proxy setting through outside
// programs (gsettings on its keyfile backend in the test's own configuration
// folder); none of that may run on the UI thread, where it would wait on them.

#include "viewmodels/ControlPanelViewModel.h"

#include "ViewModelTestSupport.h"

#include "fakes/FakeAppUpdater.h"
#include "fakes/FakeDialogService.h"
#include "fakes/FakeElevation.h"
#include "fakes/FakeProxySettingsStore.h"
#include "fakes/FakeSessionCore.h"
#include "fakes/FakeShell.h"
#include "fakes/FakeThemeHelper.h"
#include "fakes/FakeTunControl.h"
#include "fakes/SampleServer.h"
#include "models/ServerEntry.h"
#include "platform/linux/LinuxProxySettingsStore.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "system/SystemProxyService.h"
#include "viewmodels/DesktopSystemProxy.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

QString gnomeProxyMode()
{
    QProcess p;
    p.start(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The desktop's real proxy setting, with a record of whether any call reached it
// from the UI thread: such a call waits on an outside program there.
class UiThreadWatch : public IProxySettingsStore
{
public:
    explicit UiThreadWatch(std::shared_ptr<IProxySettingsStore> inner) : m_inner(std::move(inner)) {}

    int uiThreadCalls() const { return m_uiThreadCalls.load(); }
    int calls() const { return m_calls.load(); }

    bool Open() override { return note(), m_inner->Open(); }
    int LocationCount() override { return note(), m_inner->LocationCount(); }
    QString LocationName(int location) override { return note(), m_inner->LocationName(location); }
    std::optional<ProxyMode> ReadMode(int location) override { return note(), m_inner->ReadMode(location); }
    bool WriteMode(int location, ProxyMode mode) override { return note(), m_inner->WriteMode(location, mode); }
    NullableString ReadProxyServer(int location, ProxyScheme scheme) override { return note(), m_inner->ReadProxyServer(location, scheme); }
    bool WriteProxyServer(int location, ProxyScheme scheme, const QString& hostAndPort) override
    {
        return note(), m_inner->WriteProxyServer(location, scheme, hostAndPort);
    }
    bool DeleteProxyServer(int location, ProxyScheme scheme) override { return note(), m_inner->DeleteProxyServer(location, scheme); }
    bool WriteProxyOverride(int location, const QString& bypassList) override
    {
        return note(), m_inner->WriteProxyOverride(location, bypassList);
    }
    NullableString ReadStoredValue(int location, ProxyValue value) override { return note(), m_inner->ReadStoredValue(location, value); }
    bool WriteStoredValue(int location, ProxyValue value, const QString& stored) override
    {
        return note(), m_inner->WriteStoredValue(location, value, stored);
    }
    void NotifyChanged() override { note(), m_inner->NotifyChanged(); }

private:
    void note()
    {
        ++m_calls;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++m_uiThreadCalls;
    }

    std::shared_ptr<IProxySettingsStore> m_inner;
    std::atomic<int> m_calls{0};
    std::atomic<int> m_uiThreadCalls{0};
};

} // namespace

TEST(SessionResponsiveness, ConnectAndDisconnectLeaveTheUiThreadFree)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/gsettings")))
        GTEST_SKIP() << "gsettings is not installed";
    ASSERT_EQ(qEnvironmentVariable("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    auto store = std::make_shared<UiThreadWatch>(std::make_shared<LinuxProxySettingsStore>());
    SystemProxyService::Install(std::make_shared<SystemProxyService>(store));
    struct Uninstall
    {
        ~Uninstall() { SystemProxyService::Install(nullptr); }
    } uninstall;

    auto server = SampleServer::Make();
    auto core = std::make_shared<FakeSessionCore>();
    ControlPanelViewModel panel(ControlPanelViewModel::Services{
        std::make_shared<FakeDialogService>(), std::make_shared<SettingsService>(), core, std::make_shared<FakeTunControl>(),
        std::make_shared<FakeAppUpdater>(), std::make_shared<ConfigProfileStore>(), std::make_shared<DesktopSystemProxy>(),
        std::make_shared<FakeElevation>(), std::make_shared<FakeShell>(), std::make_shared<FakeThemeHelper>()});
    panel.SelectedServerProvider = [&] { return server; };
    panel.ServersProvider = [&] { return QList<std::shared_ptr<ServerEntry>>{server}; };
    panel.CanStartProvider = [] { return true; };

    for (int round = 0; round < 3; ++round) {
        TestAwait::run(panel.StartStop());
        ASSERT_TRUE(panel.IsRunning());
        EXPECT_EQ(gnomeProxyMode(), QStringLiteral("'manual'"));

        TestAwait::run(panel.StartStop());
        ASSERT_FALSE(panel.IsRunning());
        EXPECT_EQ(gnomeProxyMode(), QStringLiteral("'none'"));
    }
    EXPECT_GT(store->calls(), 0);
    EXPECT_EQ(store->uiThreadCalls(), 0) << "the UI thread waited on the desktop's proxy setting";
}

// Long work on the shared pool (an update download, a big read) must not hold
// back the clear that ends a session: the desktop's proxy goes at once.
TEST(SessionResponsiveness, TheProxyClearDoesNotWaitBehindTheSharedPool)
{
    auto store = std::make_shared<FakeProxySettingsStore>();
    SystemProxyService::Install(std::make_shared<SystemProxyService>(store));
    struct Uninstall
    {
        ~Uninstall() { SystemProxyService::Install(nullptr); }
    } uninstall;
    DesktopSystemProxy proxy;
    TestAwait::run(proxy.SetProxyAsync(QStringLiteral("127.0.0.1"), 10808));
    ASSERT_TRUE(SystemProxyService::Ownership().has_value());

    // Every thread of the shared pool held until the check below is over.
    QThreadPool* shared = QThreadPool::globalInstance();
    const int threads = shared->maxThreadCount();
    QSemaphore started;
    QSemaphore letGo;
    struct LetGo
    {
        QSemaphore& letGo;
        int threads;
        ~LetGo()
        {
            letGo.release(threads);
            QThreadPool::globalInstance()->waitForDone();
        }
    } release{letGo, threads};
    for (int i = 0; i < threads; ++i)
        shared->start([&] {
            started.release();
            letGo.acquire();
        });
    ASSERT_TRUE(started.tryAcquire(threads, 10000));

    bool cleared = false;
    auto clear = [&]() -> QCoro::Task<void> {
        co_await proxy.ClearProxyAsync();
        cleared = true;
    };
    QCoro::Task<void> clearing = clear();
    EXPECT_TRUE(TestAwait::spinUntil([&] { return cleared; }, 10000)) << "the clear waited behind the shared pool's work";
    letGo.release(threads);
    ASSERT_TRUE(TestAwait::spinUntil([&] { return cleared; }));
    EXPECT_FALSE(SystemProxyService::Ownership().has_value());
    EXPECT_EQ(store->First().Mode, ProxyMode::Off);
}
