// The pages' view models may go while their coroutines wait (a dialog, a read or
// write of the settings, a probe, an operation of the server list); what resumes
// afterwards must end quietly without touching them. Run under the sanitizers,
// where a touch of freed memory is a failure.

#include "viewmodels/ConfigProfileViewModel.h"
#include "viewmodels/CustomRulesViewModel.h"
#include "viewmodels/ManageSubscriptionsViewModel.h"
#include "viewmodels/PersonalizeViewModel.h"
#include "viewmodels/ServerDetailViewModel.h"
#include "viewmodels/forms/AddRuleForm.h"

#include "ViewModelTestSupport.h"

#include "../fakes/FakeAiUnlockChecker.h"
#include "../fakes/FakeAnswerGate.h"
#include "../fakes/FakeAutostartEntry.h"
#include "../fakes/FakeDialogService.h"
#include "../fakes/FakeFilePicker.h"
#include "../fakes/FakeLatencyProber.h"
#include "../fakes/FakeSessionCore.h"
#include "../fakes/FakeThemeHelper.h"
#include "../fakes/SampleServer.h"

#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "models/SubscriptionEntry.h"
#include "storage/AppPaths.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "system/StartupService.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using SubscriptionPtr = std::shared_ptr<SubscriptionEntry>;

// Turns of the event loop, each waiting briefly for what the thread pool posts back.
void step(int turns)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// Stands for work a page starts without handing back its task (a switch's save):
// long enough for that work to reach its waits and end.
QCoro::Task<void> ticks(int count)
{
    for (int i = 0; i < count; ++i) {
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(10);
        co_await tick;
    }
}

QCoro::Task<void> oneTick()
{
    co_await ticks(1);
}

template <class T>
QCoro::Task<void> dropResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

QCoro::Task<std::any> heldAnswer(std::shared_ptr<FakeAnswerGate> gate, std::any value)
{
    co_await gate->wait(CancellationToken());
    co_return value;
}

// The services outlive the page, as the composition root's do.
struct Services
{
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<SettingsService> store = std::make_shared<SettingsService>();
    std::shared_ptr<FakeAutostartEntry> entry = std::make_shared<FakeAutostartEntry>();
    std::shared_ptr<FakeLatencyProber> prober = std::make_shared<FakeLatencyProber>();
    std::shared_ptr<FakeAiUnlockChecker> checker = std::make_shared<FakeAiUnlockChecker>();
    std::shared_ptr<FakeSessionCore> core = std::make_shared<FakeSessionCore>();
    // Every dialog answer waits on this gate while the road is held at its first dialog.
    std::shared_ptr<FakeAnswerGate> dialogGate = std::make_shared<FakeAnswerGate>();
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();

    void answer(std::any value, bool held)
    {
        if (!held) {
            dialogs->answer(std::move(value));
            return;
        }
        dialogs->answerWith([gate = dialogGate, value](FakeDialogService::Call&) { return heldAnswer(gate, value); });
    }

    // Whatever the fakes still hold back answers now, after the page has gone.
    void releaseAll()
    {
        dialogGate->settleLater(false);
        picker->Release();
        for (int i = 0; i < prober->calls().size(); ++i)
            prober->answer(i, FakeLatencyProber::success(5));
        for (int i = 0; i < checker->calls().size(); ++i)
            checker->answer(i, AiUnlockStatus::Unlocked);
    }

    std::unique_ptr<PersonalizeViewModel> settingsPage(const QString& executable = QStringLiteral("/opt/pelagon/Pelagon-dev"))
    {
        return std::make_unique<PersonalizeViewModel>(dialogs, store, std::make_shared<StartupService>(entry, executable),
                                                      std::make_shared<FakeThemeHelper>());
    }

    std::unique_ptr<ConfigProfileViewModel> profileEditor()
    {
        // The preview's text comes after a wait, as the real builder's does.
        auto build = []() -> QCoro::Task<NullableString> {
            co_await oneTick();
            co_return QStringLiteral("{\"preview\": 1}");
        };
        auto editor = std::make_unique<ConfigProfileViewModel>(store, std::make_shared<ConfigProfileStore>(), dialogs, build);
        editor->PreviewOpener = [](const QString&) { return true; };
        return editor;
    }

    std::unique_ptr<CustomRulesViewModel> rulesEditor()
    {
        return std::make_unique<CustomRulesViewModel>(store, core, dialogs, [] { return oneTick(); });
    }
};

struct Started
{
    // The page's model, whatever its type: reset() destroys it.
    std::shared_ptr<void> viewModel;
    QCoro::Task<void> task;
};

struct Road
{
    const char* name;
    // The dialogs' answers, in the order the road opens them.
    QList<std::any> answers;
    std::function<Started(Services&)> start;
};

// Each road is cut at each of its waits: the page goes after `cut` turns of the
// event loop, what it waited for answers afterwards, and the road's task still
// ends. A road with dialogs is also cut while its first dialog is open.
void cutEveryRoad(const QList<Road>& roads)
{
    for (const Road& road : roads) {
        for (const bool held : {false, true}) {
            if (held && road.answers.isEmpty())
                continue;
            for (int cut = 0; cut < (held ? 3 : 24); ++cut) {
                SCOPED_TRACE(std::string(road.name) + (held ? " (dialog held)" : "") + " cut after " + std::to_string(cut));
                QDir(AppPaths::DataDirectory()).removeRecursively();
                Services services;
                for (const std::any& answer : road.answers)
                    services.answer(answer, held);
                Started started = road.start(services);
                step(cut);
                const bool endedFirst = started.task.isReady();
                started.viewModel.reset();
                services.releaseAll();
                EXPECT_NO_THROW(TestAwait::run(std::move(started.task), 10000));
                // What the gone page's work left queued runs out here.
                step(5);
                if (endedFirst)
                    break;
            }
        }
    }
}

} // namespace

TEST(PageViewModelLifetime, SettingsPageGoesWhileItsWorkWaits)
{
    const QList<Road> roads = {
        {"Done",
         {},
         [](Services& s) {
             auto page = s.settingsPage();
             QCoro::Task<void> task = page->Done();
             return Started{std::move(page), std::move(task)};
         }},
        {"restart button",
         {},
         [](Services& s) {
             auto page = s.settingsPage();
             QCoro::Task<void> task = dropResult(page->ApplyPendingChangesAsync());
             return Started{std::move(page), std::move(task)};
         }},
        {"clear all data",
         {true},
         [](Services& s) {
             auto page = s.settingsPage();
             QCoro::Task<void> task = dropResult(page->ConfirmAndResetAllDataAsync());
             return Started{std::move(page), std::move(task)};
         }},
        {"preset import",
         {true},
         [](Services& s) {
             auto page = s.settingsPage();
             QCoro::Task<void> task = dropResult(page->ConfirmAndImportPresetAsync());
             return Started{std::move(page), std::move(task)};
         }},
        {"start-up entry refused",
         {std::any()},
         [](Services& s) {
             auto page = s.settingsPage(QString());
             page->SetIsStartupEnabled(true);
             return Started{std::move(page), ticks(30)};
         }},
        {"auto-connect switch",
         {},
         [](Services& s) {
             auto page = s.settingsPage();
             page->SetIsAutoConnectOnOpen(true);
             return Started{std::move(page), ticks(30)};
         }},
    };
    cutEveryRoad(roads);
}

TEST(PageViewModelLifetime, ProfileEditorGoesWhileItsWorkWaits)
{
    const QList<Road> roads = {
        {"load",
         {},
         [](Services& s) {
             auto editor = s.profileEditor();
             QCoro::Task<void> task = editor->LoadAsync();
             return Started{std::move(editor), std::move(task)};
         }},
        {"save",
         {},
         [](Services& s) {
             auto editor = s.profileEditor();
             editor->SetEditorText(QStringLiteral("{\"inbounds\": [{\"protocol\": \"mixed\", \"port\": 1080}]}"));
             QCoro::Task<void> task = editor->Save();
             return Started{std::move(editor), std::move(task)};
         }},
        {"reset to default",
         {true},
         [](Services& s) {
             auto editor = s.profileEditor();
             QCoro::Task<void> task = editor->ResetToDefault();
             return Started{std::move(editor), std::move(task)};
         }},
        {"switch slot with unsaved text",
         {true},
         [](Services& s) {
             auto editor = s.profileEditor();
             editor->SetEditorText(QStringLiteral("{}"));
             QCoro::Task<void> task = editor->SwitchSlotAsync(1);
             return Started{std::move(editor), std::move(task)};
         }},
        {"preview",
         {},
         [](Services& s) {
             auto editor = s.profileEditor();
             QCoro::Task<void> task = editor->Preview();
             return Started{std::move(editor), std::move(task)};
         }},
        {"close with unsaved text",
         {true},
         [](Services& s) {
             auto editor = s.profileEditor();
             editor->SetEditorText(QStringLiteral("{}"));
             QCoro::Task<void> task = editor->Close();
             return Started{std::move(editor), std::move(task)};
         }},
    };
    cutEveryRoad(roads);
}

TEST(PageViewModelLifetime, RulesEditorGoesWhileItsWorkWaits)
{
    const QList<Road> roads = {
        {"load",
         {},
         [](Services& s) {
             auto editor = s.rulesEditor();
             QCoro::Task<void> task = editor->ReloadFromDiskAsync();
             return Started{std::move(editor), std::move(task)};
         }},
        {"save and reapply",
         {},
         [](Services& s) {
             auto settings = TestAwait::run(s.store->LoadSettingsAsync());
             settings->RoutingMode = QStringLiteral("smart");
             TestAwait::run(s.store->SaveSettingsAsync(settings));
             s.core->running = true;
             auto editor = s.rulesEditor();
             QCoro::Task<void> task = editor->Save();
             return Started{std::move(editor), std::move(task)};
         }},
    };
    cutEveryRoad(roads);
}

// An editor shows its errors over its window. The window may close while the
// editor waits (the editor itself may stay): an error after that is shown over
// no window, which puts it over the main one, never over the one that is gone.
TEST(PageViewModelLifetime, AnEditorsErrorAfterItsWindowClosedShowsOverNoWindow)
{
    struct Road
    {
        const char* name;
        // Makes the editor over the window `owner` names and starts the road.
        std::function<Started(Services&, std::function<QObject*()> owner)> start;
    };
    const QList<Road> roads = {
        {"profile preview whose build fails",
         [](Services& s, std::function<QObject*()> owner) {
             auto build = []() -> QCoro::Task<NullableString> {
                 co_await oneTick();
                 throw std::runtime_error("the active profile cannot be read");
                 co_return std::nullopt;
             };
             auto editor = std::make_shared<ConfigProfileViewModel>(s.store, std::make_shared<ConfigProfileStore>(), s.dialogs, build);
             editor->OwnerProvider = std::move(owner);
             // As its window does when it opens: the profile as stored, nothing unsaved.
             TestAwait::run(editor->LoadAsync());
             QCoro::Task<void> task = editor->Preview();
             return Started{std::move(editor), std::move(task)};
         }},
        {"advanced routing that cannot be opened",
         [](Services& s, std::function<QObject*()> owner) {
             SettingsService::SetFileOpener([](const QString&) { return false; });
             auto editor = s.rulesEditor();
             editor->OwnerProvider = std::move(owner);
             QCoro::Task<void> task = editor->OpenAdvancedEditor();
             return Started{std::move(editor), std::move(task)};
         }},
    };
    for (const Road& road : roads) {
        int overAClosedWindow = 0;
        for (int cut = 0; cut < 12; ++cut) {
            SCOPED_TRACE(std::string(road.name) + " window closed after " + std::to_string(cut));
            QDir(AppPaths::DataDirectory()).removeRecursively();
            Services services;
            auto window = std::make_unique<QObject>();
            QPointer<QObject> shown = window.get();
            // As the window controllers hand it over: nothing once the window is gone.
            std::function<QObject*()> owner = [shown] { return shown.data(); };
            Started started = road.start(services, owner);
            step(cut);
            const qsizetype askedWhileShown = services.dialogs->calls().size();
            window.reset();
            EXPECT_NO_THROW(TestAwait::run(std::move(started.task), 10000));
            step(5);
            const QList<FakeDialogService::Call>& calls = services.dialogs->calls();
            ASSERT_EQ(calls.size(), 1);
            for (qsizetype i = askedWhileShown; i < calls.size(); ++i) {
                ++overAClosedWindow;
                EXPECT_EQ(calls[i].root, nullptr);
            }
        }
        SettingsService::SetFileOpener({});
        // Some cuts closed the window before the error came.
        EXPECT_GT(overAClosedWindow, 0) << road.name;
    }
}

TEST(PageViewModelLifetime, SubscriptionsDialogGoesWhileItsWorkWaits)
{
    auto make = [] {
        QList<SubscriptionPtr> rows;
        for (const char* name : {"a", "b", "c"}) {
            auto row = std::make_shared<SubscriptionEntry>();
            row->SetName(QString::fromLatin1(name));
            row->SetUrl(QStringLiteral("https://%1.example/s").arg(QString::fromLatin1(name)));
            rows << row;
        }
        // The server list's operations: each reports and answers after waits of its own.
        auto refresh = [](QList<SubscriptionPtr> list, ManageSubscriptionsViewModel::ProgressCallback progress) -> QCoro::Task<void> {
            for (int done = 1; done <= list.size(); ++done) {
                co_await oneTick();
                progress(done, int(list.size()));
            }
        };
        auto remove = [](SubscriptionPtr) -> QCoro::Task<bool> {
            co_await oneTick();
            co_return true;
        };
        auto edit = [](SubscriptionPtr) { return oneTick(); };
        return std::make_unique<ManageSubscriptionsViewModel>(rows, refresh, remove, edit);
    };
    const QList<Road> roads = {
        {"refresh all",
         {},
         [make](Services&) {
             auto dialog = make();
             QCoro::Task<void> task = dialog->RefreshAll();
             return Started{std::move(dialog), std::move(task)};
         }},
        {"delete",
         {},
         [make](Services&) {
             auto dialog = make();
             QCoro::Task<void> task = dialog->DeleteSubscription(dialog->Subscriptions()->at(1));
             return Started{std::move(dialog), std::move(task)};
         }},
        {"edit",
         {},
         [make](Services&) {
             auto dialog = make();
             SubscriptionPtr row = dialog->Subscriptions()->at(0);
             QCoro::Task<void> task = dialog->CommitEditAsync(row, QStringLiteral("https://d.example/s"), QString(), 60);
             return Started{std::move(dialog), std::move(task)};
         }},
    };
    cutEveryRoad(roads);
}

TEST(PageViewModelLifetime, DetailPaneGoesWhileItsProbesWait)
{
    auto make = [](Services& s) {
        auto pane = std::make_unique<ServerDetailViewModel>(s.prober, s.checker);
        auto server = SampleServer::Make();
        pane->ServersProvider = [server] { return QList<std::shared_ptr<ServerEntry>>{server}; };
        pane->LocalProxyPortProvider = [] { return std::optional<int>(10808); };
        pane->SetSelectedServer(server);
        return pane;
    };
    const QList<Road> roads = {
        {"latency test",
         {},
         [make](Services& s) {
             // Past its cancellation point: the answer comes after the pane has gone.
             s.prober->ignoreCancellation = true;
             auto pane = make(s);
             QCoro::Task<void> task = pane->TestLatency();
             return Started{std::move(pane), std::move(task)};
         }},
        {"AI checks",
         {},
         [make](Services& s) {
             s.checker->ignoreCancellation = true;
             auto pane = make(s);
             pane->SetShowAiUnlockInDetails(true);
             pane->SetActiveServer(pane->SelectedServer());
             pane->OnProxyRunningChanged(true);
             return Started{std::move(pane), ticks(10)};
         }},
    };
    cutEveryRoad(roads);
}

TEST(PageViewModelLifetime, AddRuleFormGoesWhileItsPickerIsOpen)
{
    const QList<Road> roads = {
        {"browse for programs",
         {},
         [](Services& s) {
             s.picker->Hold = true;
             s.picker->ExecutablesAnswer.Paths = QStringList{QStringLiteral("/usr/bin/curl")};
             auto form = std::make_shared<AddRuleForm>();
             QCoro::Task<void> task = form->BrowseAsync(*s.picker);
             return Started{std::move(form), std::move(task)};
         }},
    };
    cutEveryRoad(roads);
}
