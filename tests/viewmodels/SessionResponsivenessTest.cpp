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
#include <functional>
#include <optional>

namespace {

// Asks gsettings directly instead of the store under test, so the check is independent of it. The
// output is a quoted text, which is why the callers compare with 'manual' including the quotes.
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
    // Wraps another store: every call is counted first and then passed on with its arguments and
    // result unchanged.
    explicit UiThreadWatch(std::shared_ptr<IProxySettingsStore> inner) : m_inner(std::move(inner)) {}

    int uiThreadCalls() const { return m_uiThreadCalls.load(); }
    int calls() const { return m_calls.load(); }

    // The comma runs note() before the forwarded call and returns that call's result. An override
    // without note() would let a call from the UI thread go unseen.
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
        // The application object lives on the thread that created it, which in these tests is the
        // one running the event loop.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++m_uiThreadCalls;
    }

    std::shared_ptr<IProxySettingsStore> m_inner;
    // Atomic because the calls may come from worker threads while the test reads the totals on its
    // own.
    std::atomic<int> m_calls{0};
    std::atomic<int> m_uiThreadCalls{0};
};

// Every thread of the shared pool held by a long task until the hold ends: the
// pool as an update download or a big read leaves it.
class SharedPoolHold
{
public:
    // Starts as many blocking tasks as the pool has threads, so work queued later cannot begin
    // until the hold ends. The tasks use this object's semaphores, so it must outlive them.
    SharedPoolHold() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i)
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_letGo.acquire();
            });
    }
    ~SharedPoolHold()
    {
        // Order matters: the tasks are released first, or the wait would never finish. The wait
        // then ensures that no task still touches the semaphores when they are destroyed.
        end();
        QThreadPool::globalInstance()->waitForDone();
    }
    SharedPoolHold(const SharedPoolHold&) = delete;
    SharedPoolHold& operator=(const SharedPoolHold&) = delete;

    // Needs one release from every task. With 4 threads it takes 4 permits, and it returns false
    // if a task has still not started after 10 seconds, for example because other work occupies a
    // thread.
    bool holdsEveryThread() { return m_started.tryAcquire(m_threads, 10000); }
    void end()
    {
        // A test calls end() itself and the destructor calls it again; the flag makes sure the
        // permits are released only once.
        if (!m_ended)
            m_letGo.release(m_threads);
        m_ended = true;
    }

private:
    int m_threads;
    bool m_ended = false;
    QSemaphore m_started;
    QSemaphore m_letGo;
};

// Only the core comes from the caller, which keeps its own pointer to it so that it can end the
// core or read its events later.
ControlPanelViewModel::Services servicesWith(std::shared_ptr<FakeSessionCore> core)
{
    return ControlPanelViewModel::Services{
        std::make_shared<FakeDialogService>(),  std::make_shared<SettingsService>(), std::move(core),
        std::make_shared<FakeTunControl>(),     std::make_shared<FakeAppUpdater>(),  std::make_shared<ConfigProfileStore>(),
        std::make_shared<DesktopSystemProxy>(), std::make_shared<FakeElevation>(),   std::make_shared<FakeShell>(),
        std::make_shared<FakeThemeHelper>()};
}

} // namespace

TEST(SessionResponsiveness, ConnectAndDisconnectLeaveTheUiThreadFree)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/gsettings")))
        GTEST_SKIP() << "gsettings is not installed";
    ASSERT_EQ(qEnvironmentVariable("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    auto store = std::make_shared<UiThreadWatch>(std::make_shared<LinuxProxySettingsStore>());
    SystemProxyService::Install(std::make_shared<SystemProxyService>(store));
    // A destructor removes the service even when an ASSERT returns early. It is declared before
    // the panel, so the panel is destroyed while the service is still installed.
    struct Uninstall
    {
        ~Uninstall() { SystemProxyService::Install(nullptr); }
    } uninstall;

    auto server = SampleServer::Make();
    auto core = std::make_shared<FakeSessionCore>();
    ControlPanelViewModel panel(servicesWith(core));
    panel.SelectedServerProvider = [&] { return server; };
    panel.ServersProvider = [&] { return QList<std::shared_ptr<ServerEntry>>{server}; };
    panel.CanStartProvider = [] { return true; };

    // Repeated so that a connect is also tried on whatever the previous disconnect left behind.
    for (int round = 0; round < 3; ++round) {
        TestAwait::run(panel.StartStop());
        ASSERT_TRUE(panel.IsRunning());
        // Read right after the awaited start, so the setting has to be written by the time the
        // start reports that it is done.
        EXPECT_EQ(gnomeProxyMode(), QStringLiteral("'manual'"));

        TestAwait::run(panel.StartStop());
        ASSERT_FALSE(panel.IsRunning());
        EXPECT_EQ(gnomeProxyMode(), QStringLiteral("'none'"));
    }
    // Without this the next check would also pass if the store had never been called.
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
    // The clear has to have something to remove, or the check at the end would prove nothing.
    ASSERT_TRUE(SystemProxyService::Ownership().has_value());

    // Taken after the proxy is set, so only the clear meets a full pool.
    SharedPoolHold hold;
    ASSERT_TRUE(hold.holdsEveryThread());

    bool cleared = false;
    // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
    // variable that outlives the task.
    auto clear = [&]() -> QCoro::Task<void> {
        co_await proxy.ClearProxyAsync();
        cleared = true;
    };
    QCoro::Task<void> clearing = clear();
    // Not fatal on purpose: after a failure the hold still has to end and the clear has to finish,
    // because the running coroutine writes to this test's local variables.
    EXPECT_TRUE(TestAwait::spinUntil([&] { return cleared; }, 10000)) << "the clear waited behind the shared pool's work";
    hold.end();
    ASSERT_TRUE(TestAwait::spinUntil([&] { return cleared; }));
    EXPECT_FALSE(SystemProxyService::Ownership().has_value());
    EXPECT_EQ(store->First().Mode, ProxyMode::Off);
}

// The stop of a session saves settings on the shared pool; the desktop's proxy
// must not wait for that behind the pool's long work, or every program keeps
// sending its traffic to a core that is going away.
TEST(SessionResponsiveness, ADisconnectClearsTheProxyWhileTheSharedPoolIsBusy)
{
    // One way for a session to end. The stop button gives a task to wait for; a core that ends by
    // itself gives none, hence the optional.
    struct Road
    {
        const char* name;
        // Starts the end of the session; a task it returns is kept until the end.
        std::function<std::optional<QCoro::Task<void>>(ControlPanelViewModel&, FakeSessionCore&)> end;
    };
    const Road roads[] = {
        {"the stop button", [](ControlPanelViewModel& panel, FakeSessionCore&) { return std::optional(panel.StartStop()); }},
        {"the core ending by itself",
         [](ControlPanelViewModel&, FakeSessionCore& core) {
             // Returns nothing to await: the panel learns of the end from the core and does its
             // cleanup without a call from the test.
             core.die(QStringLiteral("exit code 137"));
             return std::optional<QCoro::Task<void>>();
         }},
    };
    for (const Road& road : roads) {
        // Names the road in every failure message of this round, since both share the same checks.
        SCOPED_TRACE(road.name);
        // Store, service, core and panel are new for each road, so the second cannot pass on what
        // the first left cleared.
        auto store = std::make_shared<FakeProxySettingsStore>();
        SystemProxyService::Install(std::make_shared<SystemProxyService>(store));
        struct Uninstall
        {
            ~Uninstall() { SystemProxyService::Install(nullptr); }
        } uninstall;

        auto server = SampleServer::Make();
        auto core = std::make_shared<FakeSessionCore>();
        ControlPanelViewModel panel(servicesWith(core));
        panel.SelectedServerProvider = [&] { return server; };
        panel.ServersProvider = [&] { return QList<std::shared_ptr<ServerEntry>>{server}; };
        panel.CanStartProvider = [] { return true; };
        // Connects while the pool is still free, so that only the ending has to cope with the busy
        // pool.
        TestAwait::run(panel.StartStop());
        ASSERT_TRUE(panel.IsRunning());
        ASSERT_TRUE(SystemProxyService::Ownership().has_value());

        {
            SharedPoolHold hold;
            ASSERT_TRUE(hold.holdsEveryThread());
            std::optional<QCoro::Task<void>> ending = road.end(panel, *core);
            // Checked while every pool thread is still held: giving up ownership here shows that
            // the clear did not need one of them.
            EXPECT_TRUE(TestAwait::spinUntil([] { return !SystemProxyService::Ownership().has_value(); }, 10000))
                << "the disconnect waited behind the shared pool's work before it cleared the proxy";
            hold.end();
            // With the pool free again the rest of the ending can finish. The panel must be idle,
            // and a returned task complete, before either is destroyed; the road without a task
            // skips that last condition.
            ASSERT_TRUE(
                TestAwait::spinUntil([&] { return !panel.IsRunning() && !panel.IsReapplying() && (!ending || ending->isReady()); }));
        }
        EXPECT_FALSE(core->IsRunning());
        // On both roads the last event is a stop, even when the core had already ended by itself.
        EXPECT_EQ(core->events.constLast(), QStringLiteral("stop"));
        EXPECT_EQ(store->First().Mode, ProxyMode::Off);
    }
}
