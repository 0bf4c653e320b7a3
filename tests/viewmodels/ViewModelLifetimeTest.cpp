// View models may go while their coroutines wait (a start, a stop, a reapply);
// what resumes afterwards must end quietly without touching them. Run under the
// sanitizers, where a touch of freed memory is a failure.

#include "viewmodels/ControlPanelViewModel.h"

#include "LocalHttp.h"
#include "ServerListFixture.h"
#include "ViewModelTestSupport.h"

#include "../fakes/FakeAppUpdater.h"
#include "../fakes/FakeDialogService.h"
#include "../fakes/FakeElevation.h"
#include "../fakes/FakeLatencyProber.h"
#include "../fakes/FakeSessionCore.h"
#include "../fakes/FakeShell.h"
#include "../fakes/FakeSystemProxy.h"
#include "../fakes/FakeThemeHelper.h"
#include "../fakes/FakeTunControl.h"
#include "../fakes/SampleServer.h"
#include "../fakes/TestEditorViewModels.h"

#include "models/AppSettings.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "viewmodels/ConfigProfileViewModel.h"
#include "viewmodels/CustomRulesViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The services outlive the panel, as the composition root's do.
struct PanelServices
{
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<SettingsService> settings = std::make_shared<SettingsService>();
    std::shared_ptr<FakeSessionCore> core = std::make_shared<FakeSessionCore>();
    std::shared_ptr<FakeTunControl> tun = std::make_shared<FakeTunControl>();
    std::shared_ptr<FakeSystemProxy> proxy = std::make_shared<FakeSystemProxy>();
    std::shared_ptr<FakeElevation> elevation = std::make_shared<FakeElevation>();
    std::shared_ptr<ServerEntry> server = SampleServer::Make();

    std::unique_ptr<ControlPanelViewModel> make(std::shared_ptr<IEditorViewModels> editors = nullptr)
    {
        auto panel = std::make_unique<ControlPanelViewModel>(ControlPanelViewModel::Services{
            dialogs, settings, core, tun, std::make_shared<FakeAppUpdater>(), std::make_shared<ConfigProfileStore>(), proxy, elevation,
            std::make_shared<FakeShell>(), std::make_shared<FakeThemeHelper>(), std::move(editors)});
        auto selected = server;
        panel->SelectedServerProvider = [selected] { return selected; };
        panel->ServersProvider = [selected] { return QList<std::shared_ptr<ServerEntry>>{selected}; };
        panel->CanStartProvider = [] { return true; };
        return panel;
    }
};

// Runs the event loop for `passes` rounds of posted work.
void pump(int passes)
{
    for (int i = 0; i < passes; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Every road of the session is cut at every wait it has: the panel goes after
// `cut` passes of the event loop, and the road's task still ends.
TEST(ViewModelLifetime, ControlPanelGoesWhileASessionRoadWaits)
{
    struct Road
    {
        const char* name;
        bool tun;
        bool runningFirst;
        std::function<QCoro::Task<void>(ControlPanelViewModel&, PanelServices&)> run;
    };
    const QList<Road> roads = {
        {"start", false, false, [](ControlPanelViewModel& p, PanelServices&) { return p.StartStop(); }},
        {"TUN start", true, false, [](ControlPanelViewModel& p, PanelServices&) { return p.StartStop(); }},
        {"stop", false, true, [](ControlPanelViewModel& p, PanelServices&) { return p.StartStop(); }},
        {"reapply", false, true, [](ControlPanelViewModel& p, PanelServices&) { return p.ReapplyRoutingAsync(); }},
        {"failed start", false, false,
         [](ControlPanelViewModel& p, PanelServices& s) {
             s.core->starts = {FakeSessionCore::Start::Throw};
             return p.StartStop();
         }},
        {"core dies", false, true,
         [](ControlPanelViewModel&, PanelServices& s) -> QCoro::Task<void> {
             s.core->die(QStringLiteral("killed"));
             co_return;
         }},
        {"proxy mode off", false, true, [](ControlPanelViewModel& p, PanelServices&) { return p.SetProxyMode(QStringLiteral("manual")); }},
    };
    for (const Road& road : roads) {
        for (int cut = 0; cut < 12; ++cut) {
            SCOPED_TRACE(std::string(road.name) + " cut after " + std::to_string(cut));
            QFile::remove(SettingsService::SettingsFile());
            PanelServices services;
            services.elevation->administrator = true;
            auto panel = services.make();
            if (road.tun) {
                panel->SuppressTunToggle = true;
                panel->SetIsTunMode(true);
                panel->SuppressTunToggle = false;
            }
            if (road.runningFirst) {
                TestAwait::run(panel->StartStop());
                ASSERT_TRUE(panel->IsRunning());
            }
            QCoro::Task<void> task = road.run(*panel, services);
            pump(cut);
            panel.reset();
            EXPECT_NO_THROW(TestAwait::run(std::move(task), 10000));
            // What the gone panel's work left queued runs out here.
            pump(20);
        }
    }
}

// The panel hands its rules and profile editors to windows of their own, which
// may keep them after the panel has gone; what an editor calls back on the
// panel then does nothing, and the editor ends its work as without a session.
TEST(ViewModelLifetime, EditorsThePanelMadeOutliveIt)
{
    struct Editor
    {
        const char* name;
        // Asks the panel for the editor and takes it over, as its window does.
        std::function<std::unique_ptr<QObject>(ControlPanelViewModel&)> open;
        std::function<QCoro::Task<void>(QObject&)> use;
        QString error; // the text of the error the editor shows, if any
    };
    const QList<Editor> editors = {
        {"rules saved while the core runs in smart routing",
         [](ControlPanelViewModel& panel) {
             std::unique_ptr<QObject> editor;
             const auto taken = QObject::connect(&panel, &ControlPanelViewModel::ShowCustomRulesRequested,
                                                 [&editor](CustomRulesViewModel* made) { editor.reset(made); });
             panel.ShowCustomRules();
             QObject::disconnect(taken);
             return editor;
         },
         [](QObject& editor) { return static_cast<CustomRulesViewModel&>(editor).Save(); }, QString()},
        {"profile previewed",
         [](ControlPanelViewModel& panel) {
             std::unique_ptr<QObject> editor;
             const auto taken
                 = QObject::connect(&panel, &ControlPanelViewModel::ShowConfigProfilesRequested,
                                    [&editor](ControlPanelViewModel::ConfigProfileRequest request) { editor.reset(request.ViewModel); });
             panel.ShowConfigProfiles();
             QObject::disconnect(taken);
             return editor;
         },
         [](QObject& editor) -> QCoro::Task<void> {
             auto& profile = static_cast<ConfigProfileViewModel&>(editor);
             profile.PreviewOpener = [](const QString&) { return true; };
             // As its window does when it opens: the profile as stored, nothing unsaved.
             co_await profile.LoadAsync();
             co_await profile.Preview();
         },
         Loc::GetString(QStringLiteral("ConfigProfile_PreviewNoServer"))},
    };
    for (const Editor& e : editors) {
        SCOPED_TRACE(e.name);
        QFile::remove(SettingsService::SettingsFile());
        PanelServices services;
        auto settings = TestAwait::run(services.settings->LoadSettingsAsync());
        settings->RoutingMode = QStringLiteral("smart");
        ASSERT_TRUE(TestAwait::run(services.settings->SaveSettingsAsync(settings)));
        auto made = std::make_shared<TestEditorViewModels>(
            TestEditorViewModels::Services{services.dialogs, services.settings, services.core, std::make_shared<ConfigProfileStore>()});
        auto panel = services.make(made);
        TestAwait::run(panel->StartStop());
        ASSERT_TRUE(panel->IsRunning());

        std::unique_ptr<QObject> editor = e.open(*panel);
        ASSERT_TRUE(editor);
        editor->setParent(nullptr);
        int closes = 0;
        if (auto* rules = qobject_cast<CustomRulesViewModel*>(editor.get()))
            QObject::connect(rules, &CustomRulesViewModel::CloseRequested, [&closes] { ++closes; });
        panel.reset();
        services.dialogs->clearCalls();

        EXPECT_NO_THROW(TestAwait::run(e.use(*editor), 10000));
        pump(20);
        if (e.error.isEmpty()) {
            EXPECT_EQ(closes, 1);
            EXPECT_TRUE(services.dialogs->calls().isEmpty());
        } else {
            ASSERT_EQ(services.dialogs->calls().size(), 1);
            EXPECT_EQ(services.dialogs->calls()[0].message, e.error);
        }
    }
}

class ServerListLifetime : public ServerListFixture
{
protected:
    ServerListLifetime() { vm = std::make_unique<ServerListViewModel>(dialogs, *settings, &prober, nullptr); }
    FakeLatencyProber prober;
};

// The list goes while its latency batch waits for the probes; the probes answer
// afterwards and the batch ends without touching it.
TEST_F(ServerListLifetime, GoesWhileALatencyBatchWaits)
{
    load({server("A"), server("B"), server("C")});
    vm->SetLatencyTestMode(QStringLiteral("connect"));
    QCoro::Task<void> batch = vm->TestAllLatencies();
    ASSERT_TRUE(TestAwait::spinUntil([&] { return prober.calls().size() == 3; }, 5000));
    vm.reset();
    for (int i = 0; i < 3; ++i)
        prober.answer(i, FakeLatencyProber::success(10 + i));
    EXPECT_NO_THROW(TestAwait::run(std::move(batch), 10000));
    pump(20);
}

// The list goes while a subscription refresh waits for the server, at each wait
// of the refresh: the download, the merge and the save.
TEST_F(ServerListLifetime, GoesWhileASubscriptionRefreshWaits)
{
    SubscriptionHttp::LocalHttpServer http;
    http.handler = [](const SubscriptionHttp::LocalHttpServer::Request& r) {
        SubscriptionHttp::LocalHttpServer::Response x;
        x.delayMs = 30;
        x.body = "trojan://pw@" + r.target.mid(1) + ".example:443#" + r.target.mid(1) + "\n";
        return x;
    };
    for (int cut = 0; cut < 8; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut * 10) + " ms");
        vm.reset();
        QDir(AppPaths::DataDirectory()).removeRecursively();
        settings = std::make_unique<SettingsService>();
        vm = std::make_unique<ServerListViewModel>(dialogs, *settings, &prober, nullptr);
        load({server("A")}, {subscription(QStringLiteral("s1"), QStringLiteral("S1"), http.url(QStringLiteral("/s1")))});
        QCoro::Task<void> refresh = vm->RefreshSubscriptionsAsync(vm->Subscriptions(), [](int, int) {});
        bool cutNow = false;
        QTimer::singleShot(cut * 10, [&] { cutNow = true; });
        TestAwait::spinUntil([&] { return cutNow; }, 2000);
        vm.reset();
        EXPECT_NO_THROW(TestAwait::run(std::move(refresh), 10000));
        pump(20);
    }
}

// The list goes while a subscription refresh waits for its download and a
// latency batch waits for the probes, both at once; then the download and the
// probes answer and both end without touching the list.
TEST_F(ServerListLifetime, GoesWhileARefreshAndALatencyBatchWait)
{
    SubscriptionHttp::LocalHttpServer http;
    http.handler = [](const SubscriptionHttp::LocalHttpServer::Request&) {
        SubscriptionHttp::LocalHttpServer::Response x;
        x.delayMs = 200;
        x.body = "trojan://pw@n1.example:443#N1\ntrojan://pw@n2.example:443#N2\n";
        return x;
    };
    auto s1 = subscription(QStringLiteral("s1"), QStringLiteral("S1"), http.url(QStringLiteral("/s1")));
    load({server("A"), server("B"), server("C", QStringLiteral("s1"))}, {s1});
    vm->SetLatencyTestMode(QStringLiteral("connect"));
    QCoro::Task<void> refresh = vm->RefreshSubscriptionsAsync(vm->Subscriptions(), [](int, int) {});
    QCoro::Task<void> batch = vm->TestAllLatencies();
    ASSERT_TRUE(TestAwait::spinUntil([&] { return prober.calls().size() == 3; }, 5000));
    const SubscriptionPtr refreshed = vm->Subscriptions().first();
    ASSERT_TRUE(refreshed->IsBusy());
    vm.reset();
    for (int i = 0; i < 3; ++i)
        prober.answer(i, FakeLatencyProber::success(10 + i));
    EXPECT_NO_THROW(TestAwait::run(std::move(batch), 10000));
    EXPECT_NO_THROW(TestAwait::run(std::move(refresh), 10000));
    // The entry is not the list's alone: it stops being busy all the same.
    EXPECT_FALSE(refreshed->IsBusy());
    pump(20);
}
