// The server list, the detail pane and the subscriptions dialog of the composed
// main window on the suite's X display: the real services and view models over a
// data folder of the test's own, driven through the X server.
#include "app/AppServices.h"
#include "app/DialogService.h"
#include "app/ExitCleanup.h"
#include "app/MainComposition.h"
#include "app/MainWindowController.h"
#include "app/QmlModule.h"
#include "app/ShellStatus.h"
#include "app/ThemeHelper.h"
#include "fakes/ScriptedHttpServer.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "models/SubscriptionEntry.h"
#include "storage/AppPaths.h"
#include "storage/GlobalHotkeyStore.h"
#include "storage/SettingsService.h"
#include "support/AwaitTask.h"
#include "support/QtPrinters.h"
#include "support/VisibleItems.h"
#include "system/HotkeyInterop.h"
#include "system/Loc.h"
#include "viewmodels/ControlPanelViewModel.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/ServerDetailViewModel.h"
#include "viewmodels/ServerListViewModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs xdotool and waits for it, for five seconds at most. False covers a tool that is not there,
// one that hangs and one that reports an error; the callers assert on it, so a press that was not
// sent is not taken for a fault of the window.
bool pressThroughX(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

// Gives an empty object when the file is absent or is not a JSON object. A check that a key is
// missing therefore also passes without a file; the tests here call store first, which writes one.
QJsonObject settingsOnDisk()
{
    QFile file(SettingsService::SettingsFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The warnings Qt prints while a test runs.
QStringList* g_qtWarnings = nullptr;
// Qt takes a plain function as message handler, which cannot carry a fixture with it, so the
// target list is reached through the global pointer. While installed, it takes the place of the
// former handler and passes nothing on to it.
void collectQtWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug and info messages are dropped; warnings and worse are kept. With no list set, a
    // message is ignored.
    if (g_qtWarnings && type != QtDebugMsg && type != QtInfoMsg)
        g_qtWarnings->append(message);
}

class ServerListX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        // The data folder is changed before the hotkeys, the theme and the engine are set up, so
        // nothing in this test starts from the real one.
        AppPaths::SetDataDirectoryForTesting(m_data.path());
        ExitCleanup::ResetForTesting();
        GlobalHotkeyStore::ResetToDefaults();
        ThemeHelper::Instance()->applyTheme(QStringLiteral("Light"));
        QmlModule::Prepare(m_engine);
        // The services openWindow creates can replace the backend, so the present one is noted
        // first.
        m_hotkeyBackend = HotkeyInterop::Backend();
    }
    void TearDown() override
    {
        // True only for a test that called collectWarnings. The handler is put back before the
        // window closes, and the global pointer is cleared because the list it points to ends with
        // this fixture.
        if (g_qtWarnings == &m_warnings) {
            qInstallMessageHandler(m_previousHandler);
            g_qtWarnings = nullptr;
        }
        closeWindow();
        // Comes after closeWindow, since services that went later would undo it.
        HotkeyInterop::SetBackend(m_hotkeyBackend);
        GlobalHotkeyStore::ResetToDefaults();
        GlobalHotkeyStore::NotifyHotkeysChanged();
        ThemeHelper::Instance()->applyTheme(QStringLiteral("Default"));
        ExitCleanup::ResetForTesting();
        AppPaths::SetDataDirectoryForTesting({});
    }

    // Prepares what the next openWindow will load. `edit` may be left out; otherwise it sees the
    // settings after the routing mode is set and before they are saved.
    static void store(const SettingsService::ServerList& servers, const std::function<void(AppSettings&)>& edit = {})
    {
        SettingsService writer;
        auto settings = TestSupport::Await(writer.LoadSettingsAsync());
        settings->RoutingMode = QStringLiteral("global");
        if (edit)
            edit(*settings);
        ASSERT_TRUE(TestSupport::Await(writer.SaveSettingsAsync(settings)));
        TestSupport::Await(writer.SaveServersAsync(servers));
    }
    // The servers differ in name and port alone. They point at this machine, so a latency test
    // does not leave it.
    static std::shared_ptr<ServerEntry> server(const QString& name, int port)
    {
        auto entry = std::make_shared<ServerEntry>();
        entry->SetName(name);
        entry->SetProtocol(QStringLiteral("vless"));
        entry->SetHost(QStringLiteral("127.0.0.1"));
        entry->SetPort(port);
        entry->SetUuid(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
        return entry;
    }

    void openWindow()
    {
        AppServices::Options options;
        // The start-up's update check must stay on this machine: a closed port.
        options.Update.ReleaseApiBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        options.Update.ChangelogBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        // Built from the bottom up: services, dialogs, composition, window. The context holds
        // plain pointers to the engine, the status and the dialogs, so these must outlive the
        // composition.
        m_services = std::make_unique<AppServices>(std::move(options));
        // Asks for the window at the time of the call, since it does not exist yet at this point
        // and is gone again after closeWindow.
        m_dialogs = std::make_unique<DialogService>(&m_engine, [this] { return m_window ? m_window->GetDialogRoot() : nullptr; });
        ShellMain::Context context{&m_engine, &m_status, m_dialogs.get(), LaunchMode::Normal};
        m_composition = std::make_shared<MainComposition>(*m_services, context);
        MainWindowController::Options windowOptions;
        windowOptions.UseTray = false;
        windowOptions.InstallSessionEndWatcher = false;
        m_window = std::make_unique<MainWindowController>(m_engine, LaunchMode::Normal, &m_status, MainComposition::Hooks(m_composition),
                                                          windowOptions);
        m_window->Activate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->Window(), 5000));
        // A window can be on screen before its start-up is over; the tests read the server list
        // straight after this, so they need the ready state too.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->IsReady(); }, 15000));
        QTest::qWait(300); // the window manager's placement
    }
    void closeWindow()
    {
        // A test may end with its dialog still open. It is closed while its window still exists,
        // and the window, composition, dialogs and services follow in that order.
        if (m_dialogs && m_dialogs->CurrentDialog())
            QMetaObject::invokeMethod(m_dialogs->CurrentDialog(), "close");
        m_window.reset();
        m_composition.reset();
        m_dialogs.reset();
        m_services.reset();
    }
    void collectWarnings()
    {
        // The list is set before the handler that needs it, so the first message already has a
        // place to go. The test calls this after openWindow, which keeps start-up warnings out of
        // its list.
        g_qtWarnings = &m_warnings;
        m_previousHandler = qInstallMessageHandler(collectQtWarnings);
    }

    MainViewModel& vm() const { return m_composition->ViewModel(); }
    QQuickWindow* window() const { return m_window->Window(); }
    QList<QQuickItem*> visibleNamed(const QString& name) const { return TestSupport::VisibleNamed(window()->contentItem(), name); }
    QQuickItem* visible(const QString& name) const
    {
        const QList<QQuickItem*> found = visibleNamed(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Searches the dialog's QObject children at any depth, whether shown or not. Rows a list view
    // makes hang in the item tree alone and are not found this way; visible() finds those. Null
    // when no dialog is open.
    QQuickItem* inDialog(const QString& name) const
    {
        QObject* dialog = m_dialogs->CurrentDialog();
        return dialog ? dialog->findChild<QQuickItem*>(name) : nullptr;
    }
    // Inside the window and inside every clipping item above it.
    bool fullyShown(QQuickItem* item) const
    {
        // The whole rectangle is cut by the window and by each clipping ancestor. Any loss makes
        // the size smaller: a row 60 high of which 45 are inside the list gives false.
        const QRectF whole = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QRectF shown = whole & QRectF(0, 0, window()->width(), window()->height());
        for (QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
            if (above->clip())
                shown &= above->mapRectToScene(QRectF(0, 0, above->width(), above->height()));
        }
        return item->isVisible() && shown.size() == whole.size();
    }
    void pointerClick(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        QPoint at;
        // `at` starts at the origin, so the first look normally differs and is followed by 100 ms
        // of waiting. The loop ends when two looks agree, or after 20 looks, with the last place
        // seen.
        for (int look = 0; look < 20; ++look) {
            const QPoint now = window()->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
            if (now == at)
                break;
            at = now;
            QTest::qWait(100);
        }
        ASSERT_TRUE(pressThroughX({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        // Lets the window take in the pointer's arrival before the button goes down.
        QTest::qWait(100);
        ASSERT_TRUE(pressThroughX({"click", "1"}));
    }
    // The row of the list that shows `entry`, when it is made.
    QQuickItem* rowOf(const ServerEntry* entry) const
    {
        // Compares the object behind each row and not its name, so equal names do not matter. A
        // list view makes rows just around the part in view, so null can mean that the list stands
        // elsewhere.
        for (QQuickItem* row : visibleNamed(QStringLiteral("ServerItem"))) {
            if (row->property("server").value<QObject*>() == entry)
                return row;
        }
        return nullptr;
    }

    std::shared_ptr<IGlobalHotkeys> m_hotkeyBackend;
    QTemporaryDir m_data;
    // Declared above the window, composition, dialogs and services, so it is destroyed after them;
    // their QML objects depend on the engine.
    QQmlEngine m_engine;
    ShellStatus m_status;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<DialogService> m_dialogs;
    std::shared_ptr<MainComposition> m_composition;
    std::unique_ptr<MainWindowController> m_window;
    QStringList m_warnings;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace

TEST_F(ServerListX11Test, AfterAnImportOfTwoThousandLinksTheListStandsStillOnTheNewSelection)
{
    store({server(QStringLiteral("first"), 1)});
    openWindow();
    if (HasFatalFailure())
        return;
    ServerListViewModel* list = vm().ServerList();
    ASSERT_TRUE(QTest::qWaitFor([this] { return visible(QStringLiteral("ServerItem")) != nullptr; }, 5000));

    QStringList links;
    // Ports run from 10001 to 12000, within the valid range and different for each link, so no two
    // links are the same server.
    for (int i = 1; i <= 2000; ++i)
        links << QStringLiteral("ss://YWVzLTI1Ni1nY206cA==@127.0.0.1:%1#Imported %2").arg(10000 + i).arg(i);
    list->ImportFromLinkCommand()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_dialogs->CurrentDialog() != nullptr; }, 3000));
    // Lets the dialog finish opening before the pointer aims at its button.
    QTest::qWait(300);
    QObject* box = m_dialogs->CurrentDialog()->findChild<QObject*>(QStringLiteral("linkBox"));
    ASSERT_NE(box, nullptr);
    box->setProperty("text", links.join(u'\n'));
    pointerClick(inDialog(QStringLiteral("primaryButton")));
    // One stored server plus 2000 imported ones.
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->Servers()->count() == 2001; }, 10000));
    const ServerEntry* last = list->Servers()->items().last().get();
    // The test rests on this: the import selects the last server, at the far end of the list from
    // where the view stood.
    ASSERT_EQ(list->SelectedServer().get(), last);

    // A second after the import the list has reached the new selection and rests there.
    QTest::qWait(1000);
    QQuickItem* view = visible(QStringLiteral("ServersListView"));
    ASSERT_NE(view, nullptr);
    // The offset is read twice, 400 ms apart, and compared exactly: a view at rest does not touch
    // it, while a slow scroll changes it by at least a fraction.
    const qreal restingAt = view->property("contentY").toReal();
    QTest::qWait(400);
    EXPECT_EQ(view->property("contentY").toReal(), restingAt) << "the list is still scrolling";
    // The offset standing still does not show that the list stopped at the right place, so the row
    // itself must exist and lie wholly inside the view.
    QQuickItem* row = rowOf(last);
    ASSERT_NE(row, nullptr) << "the selected row is not made: the list is far from it";
    EXPECT_TRUE(fullyShown(row)) << "the selected row is not in view";
}

TEST_F(ServerListX11Test, TheDetailPaneAndTheRowShowOneFigureForTheSelectedServer)
{
    // Held by pointer so the test can close this port halfway through, while the other listener
    // stays up to the end.
    auto listener = std::make_unique<QTcpServer>();
    ASSERT_TRUE(listener->listen(QHostAddress::LocalHost, 0));
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    store({server(QStringLiteral("Alpha"), listener->serverPort()), server(QStringLiteral("Bravo"), other.serverPort())});
    openWindow();
    if (HasFatalFailure())
        return;
    ServerListViewModel* list = vm().ServerList();
    ServerDetailViewModel* detail = vm().ServerDetail();
    const std::shared_ptr<ServerEntry> alpha = list->Servers()->items().first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(alpha.get()) != nullptr; }, 5000));
    pointerClick(rowOf(alpha.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->SelectedServer() == alpha; }, 3000));
    // Selecting a server can start a measurement by the pane. It has to be over first, or its late
    // result could pass for that of the button pressed below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->IsTestingLatency(); }, 5000));

    // The pane's ↻ measures again: its figure is the row's.
    alpha->SetLatencyMs(std::nullopt);
    pointerClick(visible(QStringLiteral("RetestButton")));
    // Start before end: the pane is idle when the button is pressed, so waiting just for the idle
    // state could pass before anything was measured.
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->IsTestingLatency(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->IsTestingLatency(); }, 5000));
    // The figure was cleared before the click, so a value here comes from a new measurement and
    // not from the selection.
    ASSERT_TRUE(alpha->LatencyMs().has_value()) << "the pane's result did not reach the row";
    // Zero or more is a time in milliseconds; a failed probe leaves a negative figure, as the
    // second half of the test expects.
    ASSERT_GE(*alpha->LatencyMs(), 0);
    EXPECT_EQ(detail->LatencyText(), alpha->LatencyText());
    QQuickItem* rowLatency = rowOf(alpha.get())->findChild<QQuickItem*>(QStringLiteral("LatencyText"));
    ASSERT_NE(rowLatency, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowLatency->isVisible(); }, 2000));
    // The view models agreed above; this compares the texts on the screen, which could still
    // differ if one of the bindings were out of date.
    EXPECT_EQ(rowLatency->property("text").toString(), visible(QStringLiteral("DetailLatencyText"))->property("text").toString());

    // The server goes away; a test of all servers finds it so, and the pane says the same.
    listener.reset();
    // The listener is closed by now, so the probe to its port is refused, while the other server
    // still answers.
    list->SetLatencyTestMode(QStringLiteral("connect"));
    pointerClick(visible(QStringLiteral("TestButton")));
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->IsTestingLatencies(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->IsTestingLatencies(); }, 15000));
    // An empty figure counts as 0 and does not pass, so this requires a recorded failure and not
    // merely a result that has been removed.
    ASSERT_LT(alpha->LatencyMs().value_or(0), 0);
    // The pane is not asked to measure again. Its text has to follow the server's new figure by
    // itself, for which it gets two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return detail->LatencyText() == alpha->LatencyText(); }, 2000))
        << "the pane keeps " << detail->LatencyText().toStdString() << " after the test of all servers";
    EXPECT_EQ(visible(QStringLiteral("DetailLatencyText"))->property("text").toString(), rowLatency->property("text").toString());
}

TEST_F(ServerListX11Test, AnInvalidSubscriptionUrlIsRefusedWhileTheDialogStaysOpen)
{
    ScriptedHttpServer http(false);
    ASSERT_TRUE(http.Listen());
    store({server(QStringLiteral("local"), 1)});
    openWindow();
    if (HasFatalFailure())
        return;
    vm().ServerList()->OpenSubscriptionsCommand()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([this] { return inDialog(QStringLiteral("urlBox")) != nullptr; }, 3000));
    // Remembered so that the check further down can tell the same dialog left open from a new one
    // opened in its place.
    QObject* dialog = m_dialogs->CurrentDialog();
    QTest::qWait(300);

    // Typed, as a person would.
    pointerClick(inDialog(QStringLiteral("urlBox")));
    // The address has an unknown scheme, a single slash and a space, so it cannot pass as a web
    // address.
    ASSERT_TRUE(pressThroughX({"type", "--delay", "10", "htp:/bad url"}));
    // The button is enabled for any such text; the refusal is expected from the click and not from
    // a disabled button.
    ASSERT_TRUE(QTest::qWaitFor([this] { return inDialog(QStringLiteral("primaryButton"))->isEnabled(); }, 3000));
    pointerClick(inDialog(QStringLiteral("primaryButton")));

    QQuickItem* why = nullptr;
    // The item is looked up at each poll and left in `why`, which the checks below read. Existing
    // is not enough: the text must be visible.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            why = inDialog(QStringLiteral("urlErrorText"));
            return why && why->isVisible();
        },
        3000))
        << "the dialog does not say why the URL is refused";
    EXPECT_EQ(why->property("text").toString(), Loc::GetString(QStringLiteral("Subscription_InvalidUrl")));
    EXPECT_EQ(m_dialogs->CurrentDialog(), dialog) << "the dialog closed";
    EXPECT_TRUE(dialog->property("visible").toBool());
    // Gives a store that runs late time to show itself, since the next two checks are for
    // something that must not happen.
    QTest::qWait(300);
    EXPECT_TRUE(vm().ServerList()->Subscriptions().isEmpty());
    // Settings saved without a subscription lack this key altogether, so its presence would mean
    // that the refused one was written.
    EXPECT_FALSE(settingsOnDisk().contains(QStringLiteral("Subscriptions"))) << "the bad subscription was stored";

    // Mended, the same dialog adds it.
    vm().ServerList()->HttpClient(); // made before the first request
    http.OnRequest = [](const ScriptedHttpServer::Request&) {
        return ScriptedHttpServer::Answer(200, "ss://YWVzLTI1Ni1nY206cA==@127.0.0.1:1#Node\n");
    };
    pointerClick(inDialog(QStringLiteral("urlBox")));
    // Selects the old text so that typing replaces it; otherwise the new address would be added to
    // the refused one.
    ASSERT_TRUE(pressThroughX({"key", "ctrl+a"}));
    ASSERT_TRUE(pressThroughX({"type", "--delay", "10", http.BaseUrl().toString() + QStringLiteral("/sub")}));
    // The reason must go when the text changes, before the button is pressed again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !why->isVisible(); }, 2000)) << "the reason stays after the URL changed";
    pointerClick(inDialog(QStringLiteral("primaryButton")));
    // The dialog adds the subscription after a request to the local server, hence the longer wait.
    ASSERT_TRUE(QTest::qWaitFor([this] { return vm().ServerList()->Subscriptions().size() == 1; }, 10000));
    EXPECT_TRUE(settingsOnDisk().contains(QStringLiteral("Subscriptions")));
}

TEST_F(ServerListX11Test, OneClickOnUpdateFetchesTheSubscriptionOnce)
{
    ScriptedHttpServer http(false);
    ASSERT_TRUE(http.Listen());
    int bodyDownloads = 0;
    http.OnRequest = [&](const ScriptedHttpServer::Request& request) {
        // Requests are told apart by their User-Agent: one with this exact value is taken for the
        // usage probe, and any other counts as a download. Both get the 502 answer.
        if (request.Header("User-Agent") != "clash-verge/v2.5.2")
            ++bodyDownloads;
        return ScriptedHttpServer::Answer(502, "<html>bad gateway</html>");
    };
    auto subscription = std::make_shared<SubscriptionEntry>();
    subscription->SetId(QStringLiteral("0123456789abcdef0123456789abcdef"));
    subscription->SetName(QStringLiteral("Work"));
    subscription->SetUrl(http.BaseUrl().toString() + QStringLiteral("/sub"));
    // The subscription goes in through the stored settings, so the program loads it at start and
    // no dialog or request is needed to add it.
    store({server(QStringLiteral("local"), 1)},
          [&](AppSettings& s) { s.Subscriptions = QList<std::shared_ptr<SubscriptionEntry>>{subscription}; });
    openWindow();
    if (HasFatalFailure())
        return;
    collectWarnings();
    ServerListViewModel* list = vm().ServerList();
    ASSERT_EQ(list->Subscriptions().size(), 1);
    // The program works on the object it loaded from the file, not on the one created above, so
    // the busy state and the error must be read from this one.
    const std::shared_ptr<SubscriptionEntry> live = list->Subscriptions().first();

    list->OpenSubscriptionsCommand()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([this] { return inDialog(QStringLiteral("managePageButton")) != nullptr; }, 3000));
    QTest::qWait(300);
    pointerClick(inDialog(QStringLiteral("managePageButton")));
    // The rows are made by the list: in the item tree only.
    ASSERT_TRUE(QTest::qWaitFor([this] { return visible(QStringLiteral("refreshButton0")) != nullptr; }, 3000));
    QTest::qWait(300);
    pointerClick(visible(QStringLiteral("refreshButton0")));
    // The refresh has to be seen starting before its end is awaited, as the entry is also not busy
    // before the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return live->IsBusy(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !live->IsBusy(); }, 15000));
    // A second download started by the same click could begin after the first has ended; it gets
    // half a second to be counted.
    QTest::qWait(500); // anything that would come after

    EXPECT_EQ(bodyDownloads, 1);
    // One download plus at most one probe. Together with the count above, this also catches a
    // probe sent twice.
    EXPECT_LE(http.Requests.size(), 2) << "a usage probe besides the download at most";
    // Only warnings with this phrase fail the test; others in the list are left alone.
    const QStringList doubled = m_warnings.filter(QStringLiteral("must only be called once"));
    EXPECT_TRUE(doubled.isEmpty()) << doubled.join(u'\n').toStdString();
    // The failure reads in the program's language.
    EXPECT_TRUE(live->LastError().value_or(QString()).contains(
        Loc::Format(QStringLiteral("Subscription_HttpStatus"), {QStringLiteral("502 Status")})))
        << live->LastError().value_or(QString()).toStdString();
}

TEST_F(ServerListX11Test, TheSelectedRowStaysInViewWhenItsOwnResultSortsTheListAnew)
{
    SettingsService::ServerList servers;
    // Forty rows are more than the window shows at once, so the last row comes into view only if
    // the list scrolls to it.
    for (int i = 0; i < 40; ++i)
        servers << server(QStringLiteral("Server %1").arg(i), 1); // nothing listens: every probe fails
    store(servers);
    openWindow();
    if (HasFatalFailure())
        return;
    ServerListViewModel* list = vm().ServerList();
    ServerDetailViewModel* detail = vm().ServerDetail();
    // A copy of the list in its stored order. It stays as it is when the sort mode changes, so
    // all[39] remains "Server 39".
    const QList<std::shared_ptr<ServerEntry>> all = list->Servers()->items();
    // Figures rise from 10 for the first server to 49 for the last, so sorting by latency keeps
    // the stored order and the target begins at the end.
    for (int i = 0; i < all.size(); ++i)
        list->ApplyLatencyResult(all[i], 10 + i);
    list->SetSortMode(ServerSortMode::Latency);

    // The pane measures the server it is given; after its failure the list is
    // sorted anew, and the row stays the last one.
    const std::shared_ptr<ServerEntry> target = all[39];
    list->SetSelectedServer(target);
    // The idle state alone is also true before the measurement starts, when the target still has
    // 49. The -1 of a failed probe shows that it has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->IsTestingLatency() && target->LatencyMs() == -1; }, 5000));
    // A failed server sorts behind the measured ones although -1 is the smallest number, so the
    // target keeps index 39, the last of 0 to 39.
    ASSERT_EQ(list->visibleIndexOf(target.get()), 39);
    // Sorting may remake the rows and move the list, so the view gets time to settle before its
    // rows are searched.
    QTest::qWait(300);
    QQuickItem* row = rowOf(target.get());
    ASSERT_NE(row, nullptr) << "the list left the selected server";
    EXPECT_TRUE(fullyShown(row)) << "the selected server is out of view after its re-sort";
}
