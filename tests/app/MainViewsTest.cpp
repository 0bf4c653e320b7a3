// The five main views on a real QQuickWindow, offscreen, each over its real view
// model, with the services' doubles and the real settings store on a temporary
// data folder: clicking, typing and dragging must change the view model and,
// where it saves, the stored files. The screenshots are kept for a person to
// look at.
#if __has_include("app/QmlModule.h")

#include "app/QmlModule.h"
#include "app/ThemeHelper.h"
#include "fakes/FakeAiUnlockChecker.h"
#include "fakes/FakeAppUpdater.h"
#include "fakes/FakeAutostartEntry.h"
#include "fakes/FakeDialogService.h"
#include "fakes/FakeElevation.h"
#include "fakes/FakeLatencyProber.h"
#include "fakes/FakeSessionCore.h"
#include "fakes/FakeShell.h"
#include "fakes/FakeSystemProxy.h"
#include "fakes/FakeThemeHelper.h"
#include "fakes/FakeTunControl.h"
#include "fakes/SampleServer.h"
#include "models/AppSettings.h"
#include "models/AsyncRelayCommand.h"
#include "models/ServerEntry.h"
#include "models/SubscriptionEntry.h"
#include "models/TextLookup.h"
#include "storage/AppPaths.h"
#include "storage/ConfigProfileStore.h"
#include "storage/GlobalHotkeyStore.h"
#include "storage/ProtocolColorStore.h"
#include "storage/SettingsService.h"
#include "support/AwaitTask.h"
#include "support/QtPrinters.h"
#include "system/Loc.h"
#include "system/StartupService.h"
#include "viewmodels/ControlPanelViewModel.h"
#include "viewmodels/PersonalizeViewModel.h"
#include "viewmodels/ServerDetailViewModel.h"
#include "viewmodels/ServerListViewModel.h"
#include "viewmodels/TrayPanelViewModel.h"
#include "viewmodels/views/ViewRules.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

using ServerPtr = std::shared_ptr<ServerEntry>;
using SubscriptionPtr = std::shared_ptr<SubscriptionEntry>;

// Creates the folder on each call, so callers can save into it straight away. The build directory
// is a string literal from the compiler's command line and is joined to the path at compile time.
QString screenshotDir()
{
    const QString dir = QStringLiteral(PELAGON_BUILD_DIR "/screenshots/views");
    QDir().mkpath(dir);
    return dir;
}

// Global because a Qt message handler is a plain function and cannot reach the fixture. SetUp
// empties the list and TearDown fails the test if anything is in it.
QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Keeps warnings and worse that mention the folder of the views, such as a broken binding.
    // Everything else is dropped, since nothing is handed on to the earlier handler; a test that
    // seems silent may have logged elsewhere.
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QStringLiteral("views/")))
        g_warnings << message;
}

// A server as the list shows it: what is stored, and the state a session and
// the latency tests give it at run time.
struct ServerShape
{
    ServerShape(QString name, QString protocol, std::optional<int> latency = {}, bool testing = false, bool active = false,
                bool favorite = false, QString subscriptionId = {})
        : name(std::move(name))
        , protocol(std::move(protocol))
        , latency(latency)
        , testing(testing)
        , active(active)
        , favorite(favorite)
        , subscriptionId(std::move(subscriptionId))
    {}
    QString name;
    QString protocol;
    // Empty means never measured, -1 means the measurement failed, and other numbers are
    // milliseconds.
    std::optional<int> latency;
    bool testing;
    bool active;
    bool favorite;
    // Empty for a server that belongs to no subscription.
    QString subscriptionId;
};

// The servers refer to their subscriptions by these ids, so shapes and subscription records must
// use the same constants.
const QString ProviderA = QStringLiteral("0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a");
const QString ProviderB = QStringLiteral("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");

// Ten servers of every protocol: good, high, failed and untested latencies, one
// active, two favourites, two subscriptions. Provider A holds the whole-list
// positions 1, 4 and 6.
QList<ServerShape> tenServers()
{
    return {
        {"Tokyo 1", "vless", 42, false, true, true},
        {"HK Premium", "vmess", 199, false, false, false, ProviderA},
        {"hk", "ss", 200},
        {"Singapore", "hysteria2", -1, false, false, false, ProviderB},
        {"Frankfurt", "trojan", {}, false, false, false, ProviderA},
        {"东京 高速", "anytls", 88, false, false, true, ProviderB},
        {"SOCKS local", "socks", {}, true, false, false, ProviderA},
        {"HTTP relay", "http", 350},
        {"WireGuard home", "wireguard", 12},
        {"HK → JP chain", "chain", {}},
    };
}

QList<ServerShape> longNames()
{
    // Names that strain the layout: a long one whose END shows whether it was cut, right-to-left
    // text, emoji, a line break with markup in it, 500 letters without a break, and no name at
    // all.
    return {{QString(60, u'W') + QStringLiteral("END"), "vless", 77, false, false, false, ProviderA},
            {QStringLiteral("خادم سريع في طهران مع اسم طويل جدا جدا"), "vmess", 230, false, false, false, ProviderB},
            {QStringLiteral("🚀🔥 Fast 🇯🇵 Tokyo 🍣 node"), "ss", -1, false, true},
            {QStringLiteral("line one\nline two <b>bold</b> <img src=x>"), "trojan", {}},
            {QString(500, u'x'), "hysteria2", 5, false, false, true},
            {QString(), "socks", {}}};
}

SubscriptionPtr subscription(const QString& id, const QString& name)
{
    auto s = std::make_shared<SubscriptionEntry>();
    s->SetId(id);
    s->SetName(name);
    s->SetUrl(QStringLiteral("https://sub.example/") + id);
    return s;
}

// Builds only what is stored on disk. Latency, testing and active state are left out here, because
// they do not come from the file; serverList sets them once the records are loaded.
ServerPtr makeServer(const ServerShape& shape, int n)
{
    auto s = std::make_shared<ServerEntry>();
    s->SetName(shape.name);
    s->SetProtocol(shape.protocol);
    // A chain has no address of its own. For the others the number keeps addresses apart: n = 2
    // gives host node-2 and port 445.
    if (shape.protocol != QLatin1String("chain")) {
        s->SetHost(QStringLiteral("node-%1.example.net").arg(n));
        s->SetPort(443 + n);
    }
    s->SetPassword(QStringLiteral("pw"));
    s->SetUuid(SampleServer::Uuid());
    s->SetIsFavorite(shape.favorite);
    if (!shape.subscriptionId.isEmpty())
        s->SetSubscriptionId(shape.subscriptionId);
    return s;
}

// Processes events until `done` holds or the limit passes.
template <class Done>
bool waitUntil(Done done, int limitMs = 5000)
{
    // The condition is tested before the clock, so one that is already true returns at once and
    // one that turns true during the last wait still counts. A timeout returns false and fails
    // nothing by itself; callers either assert on it or let the next check report the actual
    // value.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        // Runs the event loop for 10 ms; timers, coroutines and repaints go on only while it runs.
        QTest::qWait(10);
    }
    return true;
}

QStringList namesOf(const QList<ServerPtr>& servers)
{
    QStringList names;
    for (const ServerPtr& s : servers)
        names << s->Name().value_or(QString());
    return names;
}

} // namespace

class MainViewsTest : public ::testing::Test
{
public:
    // The graphics API has to be chosen before the first Qt Quick window exists. Googletest calls
    // this for tests made with TEST_F; the screenshot tests call it themselves.
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void SetUp() override
    {
        // Leftovers go first: old warnings, the data folder, and the two stores whose contents
        // live in statics and so outlast a test. Only then are the settings service and the engine
        // built, so that they find a clean state.
        g_warnings.clear();
        m_previous = qInstallMessageHandler(collectWarnings);
        QDir(AppPaths::DataDirectory()).removeRecursively();
        ProtocolColorStore::ResetToDefaults();
        GlobalHotkeyStore::ResetToDefaults();
        // The records' own texts (latency, timeout) through the texts of the app, as at start-up.
        TextLookup::Lookup = [](const QString& key) { return Loc::GetString(key); };
        m_settings = std::make_shared<SettingsService>();
        m_engine = std::make_unique<QQmlEngine>();
        QmlModule::Prepare(*m_engine);
        // The theme belongs to a single shared object, so it is set here in case an earlier test
        // left another one.
        ThemeHelper::Instance()->applyTheme(QStringLiteral("Light"));
    }
    void TearDown() override
    {
        // The window goes before the engine that made its items, and both go before the view
        // models, because the views' bindings still point at them.
        m_window.reset();
        m_engine.reset();
        // Saves the views started finish before their stores go.
        for (const auto& list : std::as_const(m_lists))
            waitUntil([&] { return !list->IsSelectionSavePending(); });
        for (const auto& page : std::as_const(m_pages))
            waitUntil([&] { return !page->StartupWriteLock.isLocked() && m_pageDialogs->pendingAnswers() == 0; });
        // Gives coroutines that are just ending time to return before the objects they use are
        // destroyed.
        QTest::qWait(50);
        // Trays hold plain pointers to their control panels, so they go first.
        m_trays.clear();
        m_panels.clear();
        m_lists.clear();
        m_pages.clear();
        // Whatever the panes still measure ends through its cancellation.
        m_details.clear();
        EXPECT_TRUE(waitUntil([&] { return m_prober->allSettled() && m_aiChecker->allSettled(); }));
        ProtocolColorStore::ResetToDefaults();
        GlobalHotkeyStore::ResetToDefaults();
        // The earlier handler is back before the check, but warnings raised while the window and
        // view models were taken down are already in the list and count too.
        qInstallMessageHandler(m_previous);
        EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(u'\n').toStdString();
    }

    // --- Real view models ---

    // A server list loaded from servers.json and settings.json as the program
    // finds them; then the run-time state of each server is set.
    ServerListViewModel* serverList(const QList<ServerShape>& shapes, const QList<SubscriptionPtr>& subscriptions = {})
    {
        // Writes the servers and subscriptions to disk and then lets the view model load them, so
        // a test goes through the real path from file to list. The returned pointer stays valid
        // until TearDown.
        QList<ServerPtr> servers;
        // The counter runs on through the whole test, so two lists in one test get different host
        // names and ports.
        for (const ServerShape& shape : shapes)
            servers << makeServer(shape, m_serverCount++);
        TestSupport::Await(m_settings->SaveServersAsync(servers));
        // The settings are loaded, changed in one place and saved again, so other stored values
        // stay as they were. The subscriptions are replaced as a whole.
        auto settings = TestSupport::Await(m_settings->LoadSettingsAsync());
        settings->Subscriptions = subscriptions;
        TestSupport::Await(m_settings->SaveSettingsAsync(settings));

        auto vm = std::make_unique<ServerListViewModel>(m_dialogs, *m_settings, nullptr, nullptr);
        TestSupport::Await(vm->LoadServersAsync());
        // Relies on the loaded list having the order of the shapes. Both sizes are checked, so a
        // short load cannot run past the end.
        for (int i = 0; i < shapes.size() && i < vm->Servers()->count(); ++i) {
            const ServerPtr& s = vm->Servers()->at(i);
            if (shapes[i].latency)
                s->SetLatencyMs(*shapes[i].latency);
            s->SetIsTestingLatency(shapes[i].testing);
            s->SetIsActive(shapes[i].active);
        }
        // Loading may have set off a save of the selection; it ends here and does not mix with the
        // saves a test is waiting for.
        waitUntil([&] { return !vm->IsSelectionSavePending(); });
        m_lists.push_back(std::move(vm));
        return m_lists.back().get();
    }
    QList<SubscriptionPtr> twoProviders()
    {
        return {subscription(ProviderA, QStringLiteral("Provider A")), subscription(ProviderB, QStringLiteral("机场 B"))};
    }
    QList<SubscriptionPtr> badProviderNames()
    {
        // Markup, a line break and 500 letters, the same strain for the chips that longNames puts
        // on the rows.
        return {subscription(ProviderA, QStringLiteral("<b>Provider</b> <img src=x>\nsecond line")),
                subscription(ProviderB, QString(500, u'P'))};
    }

    // A control panel over the doubles; its selected server is "Tokyo 1", or none.
    ControlPanelViewModel* controlPanel(bool running, bool updateAvailable = false, bool withServer = true)
    {
        // Only the services are doubles; the panel itself is real. With running set, the session
        // is started through StartStop, so the shared core already has one "start" in its events.
        auto panel = std::make_unique<ControlPanelViewModel>(ControlPanelViewModel::Services{
            m_panelDialogs, m_settings, m_core, std::make_shared<FakeTunControl>(), std::make_shared<FakeAppUpdater>(),
            std::make_shared<ConfigProfileStore>(), std::make_shared<FakeSystemProxy>(), m_elevation, std::make_shared<FakeShell>(),
            std::make_shared<FakeThemeHelper>()});
        const ServerPtr server = withServer ? makeServer({QStringLiteral("Tokyo 1"), QStringLiteral("vless")}, 1) : nullptr;
        // The three providers take the place of the server list. Without a server there is nothing
        // to start, and the start command reports that it cannot run.
        panel->SelectedServerProvider = [server] { return server; };
        panel->ServersProvider = [server] { return server ? QList<ServerPtr>{server} : QList<ServerPtr>{}; };
        panel->CanStartProvider = [server] { return server != nullptr; };
        if (running)
            TestSupport::Await(panel->StartStop());
        if (updateAvailable) {
            // The record is stored before the flag, so the update's text is ready when the flag
            // makes the menu item and badge appear.
            panel->AvailableUpdate = UpdateInfo{QVersionNumber(2, 1, 0), QStringLiteral("v2.1.0"), {}, {}, {}};
            panel->SetIsUpdateAvailable(true);
        }
        m_panels.push_back(std::move(panel));
        return m_panels.back().get();
    }

    // A tray flyout over a control panel, showing the panel's selected server.
    TrayPanelViewModel* trayPanel(ControlPanelViewModel* panel)
    {
        TrayPanelViewModel::Coordinator coordinator;
        coordinator.Main = &m_main;
        coordinator.ControlPanel = panel;
        // Read once and then fixed: a later change of the panel's selected server does not reach
        // this tray.
        const ServerPtr displayed = panel->SelectedServerProvider();
        coordinator.DisplayedServer = [displayed] { return displayed; };
        coordinator.ActiveServerName = [displayed] { return displayed ? displayed->Name().value_or(QString()) : QString(); };
        // A reapply counts as running, so the tray does not show "stopped" during the short
        // restart of the core.
        coordinator.TrayShowsRunning = [panel] { return panel->IsRunning() || panel->IsReapplying(); };
        m_trays.push_back(std::make_unique<TrayPanelViewModel>(
            coordinator, [] {}, [] {}));
        return m_trays.back().get();
    }

    // A detail pane over the doubles. With a server: a favourite of provider A,
    // measured at 42 ms, during a session whose OpenAI check passed, whose Claude
    // check was blocked and whose Gemini check has not answered.
    ServerDetailViewModel* detailPane(bool withServer, bool groupVisible)
    {
        auto pane = std::make_unique<ServerDetailViewModel>(m_prober, m_aiChecker);
        pane->GroupNameProvider = [](const ServerPtr& s) { return s && s->SubscriptionId() ? QStringLiteral("Provider A") : QString(); };
        pane->LocalProxyPortProvider = [] { return std::optional<int>(10808); };
        // The display options are set before a server is chosen, so the pane already knows which
        // sections to show and measure.
        pane->SetShowLatencyInDetails(true);
        pane->SetShowAiUnlockInDetails(true);
        pane->SetShowGroupInDetails(groupVisible);
        if (withServer) {
            const ServerPtr server
                = makeServer({QStringLiteral("Tokyo 1 <b>fast</b>"), QStringLiteral("vless"), {}, false, false, true, ProviderA}, 1);
            server->SetHost(QStringLiteral("node-1.example.net"));
            server->SetPort(443);
            server->SetEncryption(QStringLiteral("reality"));
            server->SetNetwork(QStringLiteral("grpc"));
            pane->ServersProvider = [server] { return QList<ServerPtr>{server}; };
            // The answer has to be in place before the server is selected, because the selection
            // is what starts the measurement awaited below.
            m_prober->immediate = FakeLatencyProber::success(42);
            pane->SetSelectedServer(server);
            EXPECT_TRUE(waitUntil([&] { return !pane->IsTestingLatency(); }));
            // The AI checks answered below need an active server and a running proxy. Gemini's
            // stays open on purpose, so the pane shows one service of each state; TearDown ends it
            // by destroying the pane.
            pane->SetActiveServer(server);
            pane->OnProxyRunningChanged(true);
            answerAiCheck(QStringLiteral("OpenAI"), AiUnlockStatus::Unlocked);
            answerAiCheck(QStringLiteral("Claude"), AiUnlockStatus::Blocked);
            // The answers reach the pane through the event loop, so its two brushes are waited for
            // and not read at once.
            EXPECT_TRUE(waitUntil([&] {
                return pane->OpenAiStatusBrush() == ServerDetailViewModel::StatusLevel::Success
                    && pane->ClaudeStatusBrush() == ServerDetailViewModel::StatusLevel::Error;
            }));
        }
        m_details.push_back(std::move(pane));
        return m_details.back().get();
    }
    // Answers the newest check of that service.
    void answerAiCheck(const QString& service, AiUnlockStatus status)
    {
        // Searches from the end, since a service can have been checked more than once. The cast to
        // int makes an empty list start at -1, which skips the loop and goes on to the failure
        // below.
        for (int i = int(m_aiChecker->calls().size()) - 1; i >= 0; --i) {
            if (m_aiChecker->calls().at(i).service == service) {
                m_aiChecker->answer(i, status);
                return;
            }
        }
        ADD_FAILURE() << "no " << service.toStdString() << " check was started";
    }

    // The settings page as it opens over the stored settings: the display options
    // but the group shown, the light theme, colours of the user's own, the start-up switches off but connecting on open, a
    // language restart pending, and two of the three hotkeys set.
    PersonalizeViewModel* settingsPage()
    {
        // The hotkeys go into the store before the page reads it in LoadFromStore. Number 2 is
        // left out, so one button shows its "not set" text.
        GlobalHotkeyStore::SetCombo(1, GlobalHotkeyStore::ModCtrl | GlobalHotkeyStore::ModAlt, 'K');
        GlobalHotkeyStore::SetCombo(3, GlobalHotkeyStore::ModCtrl | GlobalHotkeyStore::ModShift, 'R');
        auto lightTheme = std::make_shared<FakeThemeHelper>();
        lightTheme->theme = QStringLiteral("Light");
        auto page = std::make_unique<PersonalizeViewModel>(
            m_pageDialogs, m_settings, std::make_shared<StartupService>(m_autostart, QStringLiteral("/opt/pelagon/Pelagon-dev")),
            lightTheme);
        AppSettings settings;
        settings.ShowLatencyInDetails = true;
        settings.ShowAiUnlockInDetails = true;
        settings.ShowGroupInDetails = false;
        settings.OpenServerFilterPanelOnStartup = false;
        settings.IsStartupEnabled = false;
        settings.IsAutoConnect = false;
        settings.IsAutoConnectOnOpen = true;
        page->LoadDisplayOptions(settings);
        page->LoadStartup(settings);
        page->LoadFromStore();
        // Colours of the user's own, as the page writes them.
        for (const auto& [name, colour] :
             {std::pair{"SsColor", "#22C55E"}, std::pair{"VlessColor", "#3B82F6"}, std::pair{"VmessColor", "#A855F7"},
              std::pair{"Hysteria2Color", "#F97316"}, std::pair{"FallbackColor", "#94A3B8"}})
            EXPECT_TRUE(page->setProperty(name, QString::fromLatin1(colour)));
        page->SetShowRestartHint(true);
        m_pages.push_back(std::move(page));
        return m_pages.back().get();
    }

    // --- The window and its items ---

    QQuickItem* show(const QString& file, QObject* vm, QSize size, const QVariantMap& extra = {})
    {
        // The windows that host the views give their controls the theme's palette.
        QGuiApplication::setPalette(ThemeHelper::Instance()->controlPalette());
        // Replaces the earlier window and destroys the view in it. Item pointers found before a
        // second show() are invalid after it and must be looked up again.
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(size);
        m_window->setColor(ThemeHelper::Instance()->window());
        QQmlComponent component(m_engine.get(), QmlModule::FileUrl(QStringLiteral("views/") + file));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        QVariantMap properties = extra;
        // Inserted last, so the view model given as an argument wins over an entry of the same
        // name in extra.
        properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(vm));
        // The properties are set while the object is being created, so its bindings see the view
        // model from their first evaluation and log no warnings about a null one.
        QObject* object = component.createWithInitialProperties(properties);
        auto* item = qobject_cast<QQuickItem*>(object);
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        if (!item)
            return nullptr;
        // Two different parents: the object parent owns the view and deletes it with the window,
        // the visual parent makes it part of the scene.
        item->setParent(m_window.get());
        item->setParentItem(m_window->contentItem());
        item->setSize(size);
        m_window->show();
        // Clicks aim at coordinates, so the window must be exposed and the layout finished before
        // a test asks an item for its position.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        EXPECT_TRUE(QQuickTest::qWaitForPolish(m_window.get(), 5000));
        return item;
    }
    // Items by name anywhere under the view: delegates and popups are found
    // through the item tree, the rest through the object tree.
    static void collect(QObject* object, const QString& name, QList<QObject*>& found, QSet<QObject*>& seen)
    {
        // An item is often reachable through both trees; the set makes sure it is listed once.
        if (!object || seen.contains(object))
            return;
        seen.insert(object);
        if (object->objectName() == name)
            found << object;
        for (QObject* child : object->children())
            collect(child, name, found, seen);
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            for (QQuickItem* child : item->childItems())
                collect(child, name, found, seen);
        }
    }
    QList<QObject*> findObjects(const QString& name)
    {
        QList<QObject*> found;
        QSet<QObject*> seen;
        // The window is no item, so the first walk covers only its object children. The second
        // starts at the content item and so also follows the visual children.
        collect(m_window.get(), name, found, seen);
        collect(m_window->contentItem(), name, found, seen);
        return found;
    }
    template <typename T = QQuickItem>
    T* find(const QString& name)
    {
        // Returns the first match even if it is hidden, which lets tests check that an item is not
        // visible. Null means that no such object exists, as for parts that are made only when
        // needed.
        for (QObject* o : findObjects(name)) {
            if (auto* t = qobject_cast<T*>(o))
                return t;
        }
        return nullptr;
    }
    QList<QQuickItem*> findAll(const QString& name)
    {
        QList<QQuickItem*> found;
        for (QObject* o : findObjects(name)) {
            // Unlike find(), this leaves hidden items out, so its count is what a person would
            // see.
            if (auto* item = qobject_cast<QQuickItem*>(o); item && item->isVisible())
                found << item;
        }
        return found;
    }
    QPoint centreOf(QQuickItem* item) const { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
    {
        // A fatal assertion leaves only this helper, not the test that called it: the failure is
        // recorded and the test goes on with its next line.
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(m_window.get(), button, mods, centreOf(item));
        QTest::qWait(20);
    }
    void typeText(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1());
        QTest::qWait(20);
    }
    void shoot(const QString& name)
    {
        QTest::qWait(350); // animations settle
        const QImage image = m_window->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(screenshotDir() + u'/' + name + QStringLiteral(".png")));
    }
    QQuickItem* rowNamed(const QString& name)
    {
        // Compares the end of the text, so a mark shown before the name does no harm. The match is
        // case-sensitive, so "hk" does not find "HK Premium", but a name that ends with another
        // one would be ambiguous.
        for (QQuickItem* row : findAll(QStringLiteral("ServerItem"))) {
            auto* text = row->findChild<QQuickItem*>(QStringLiteral("NameText"));
            if (text && text->property("text").toString().endsWith(name))
                return row;
        }
        return nullptr;
    }
    QQuickItem* chipNamed(const QString& text)
    {
        for (QQuickItem* chip : findAll(QStringLiteral("GroupChip"))) {
            if (chip->property("chipText").toString() == text)
                return chip;
        }
        return nullptr;
    }
    // Drags a row by the mouse to the centre of another, in small steps.
    void dragRow(QQuickItem* from, QQuickItem* to, const std::function<void()>& beforeRelease = {})
    {
        // The pointer moves in twelve steps with the event loop running in between, so the view
        // sees a drag growing past its threshold and not one jump. The last step lands exactly on
        // the end point.
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        const QPoint start = centreOf(from);
        const QPoint end = centreOf(to);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, start);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(m_window.get(), start + (end - start) * i / steps);
            QTest::qWait(10);
        }
        // Runs with the button still down, the one moment when the drop line can be examined.
        if (beforeRelease)
            beforeRelease();
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, end);
        QTest::qWait(20);
    }
    QString selectedName(ServerListViewModel* vm) const
    {
        // A text that is no server's name here, so a failed comparison tells "nothing selected"
        // from a server with an empty name.
        return vm->SelectedServer() ? vm->SelectedServer()->Name().value_or(QString()) : QStringLiteral("<none>");
    }
    // The names in servers.json as a fresh store reads them.
    static QStringList storedNames()
    {
        // A new service has nothing in memory, so the names come from the file.
        SettingsService fresh;
        return namesOf(TestSupport::Await(fresh.LoadServersAsync()));
    }

    ObservableObject m_main;
    // Lists, control panels and the settings page have a dialog double each, so the calls recorded
    // for one view are not mixed with those of another.
    FakeDialogService m_dialogs;
    std::shared_ptr<FakeDialogService> m_panelDialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<FakeSessionCore> m_core = std::make_shared<FakeSessionCore>();
    std::shared_ptr<FakeElevation> m_elevation = std::make_shared<FakeElevation>();
    std::shared_ptr<FakeLatencyProber> m_prober = std::make_shared<FakeLatencyProber>();
    std::shared_ptr<FakeAiUnlockChecker> m_aiChecker = std::make_shared<FakeAiUnlockChecker>();
    std::shared_ptr<FakeDialogService> m_pageDialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<FakeAutostartEntry> m_autostart = std::make_shared<FakeAutostartEntry>();
    std::shared_ptr<SettingsService> m_settings;
    std::vector<std::unique_ptr<ServerListViewModel>> m_lists;
    std::vector<std::unique_ptr<ControlPanelViewModel>> m_panels;
    std::vector<std::unique_ptr<TrayPanelViewModel>> m_trays;
    std::vector<std::unique_ptr<ServerDetailViewModel>> m_details;
    std::vector<std::unique_ptr<PersonalizeViewModel>> m_pages;
    // The engine stands before the window, so even without TearDown the window would be destroyed
    // first.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QtMessageHandler m_previous = nullptr;
    int m_serverCount = 0;
};

TEST_F(MainViewsTest, LatencyColoursAndTheRingFollowTheRows)
{
    ServerListViewModel* vm = serverList(tenServers(), twoProviders());
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 760}), nullptr);
    const struct
    {
        const char* name;
        QVariant latency;
    } cases[] = {
        {"HK Premium", 199},
        {"hk", 200},
        {"Singapore", -1},
        {"HTTP relay", 350},
    };
    for (const auto& c : cases) {
        QQuickItem* row = rowNamed(QString::fromUtf8(c.name));
        ASSERT_NE(row, nullptr) << c.name;
        auto* latency = row->findChild<QQuickItem*>(QStringLiteral("LatencyText"));
        ASSERT_NE(latency, nullptr);
        EXPECT_TRUE(latency->isVisible()) << c.name;
        // The expected colour comes from the same rule the view should use. This checks that the
        // row passes its own latency on; it does not check the limits of the rule.
        EXPECT_EQ(latency->property("color").value<QColor>(), QColor(ViewRules::latencyColor(c.latency, false))) << c.name;
    }
    // The ring is made only while its row is tested.
    const auto ringShown = [](QQuickItem* row) {
        auto* ring = row->findChild<QQuickItem*>(QStringLiteral("RowProgressRing"));
        return ring && ring->isVisible();
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowNamed(QString::fromUtf8(c.name))->findChild<QQuickItem*>(QStringLiteral("RowProgressRing")), nullptr) << c.name;
    QQuickItem* testing = rowNamed(QStringLiteral("SOCKS local"));
    ASSERT_NE(testing, nullptr);
    EXPECT_TRUE(ringShown(testing));
    EXPECT_FALSE(testing->findChild<QQuickItem*>(QStringLiteral("LatencyText"))->isVisible());

    // A test that starts on a server swaps its latency for the ring; its result
    // brings the latency back in its colour.
    const ServerPtr hk = vm->Servers()->at(1);
    hk->SetIsTestingLatency(true);
    QQuickItem* hkRow = rowNamed(QStringLiteral("HK Premium"));
    ASSERT_NE(hkRow, nullptr);
    ASSERT_TRUE(waitUntil([&] { return ringShown(hkRow); }));
    EXPECT_FALSE(hkRow->findChild<QQuickItem*>(QStringLiteral("LatencyText"))->isVisible());
    EXPECT_TRUE(ringShown(hkRow));
    // The result is set before the testing flag falls, so the text that comes back already holds
    // the new value.
    hk->SetLatencyMs(-1);
    hk->SetIsTestingLatency(false);
    auto* latency = hkRow->findChild<QQuickItem*>(QStringLiteral("LatencyText"));
    ASSERT_TRUE(waitUntil([&] { return latency->isVisible(); }));
    EXPECT_TRUE(latency->isVisible());
    EXPECT_FALSE(ringShown(hkRow));
    EXPECT_EQ(latency->property("color").value<QColor>(), QColor(ViewRules::latencyColor(-1, false)));
}

TEST_F(MainViewsTest, TypingFiltersTheListAndSubmittingPrefersTheExactName)
{
    ServerListViewModel* vm = serverList(tenServers(), twoProviders());
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 700}), nullptr);
    // A search covers every server, whatever chip was chosen before.
    vm->setSelectedChipObject(vm->GroupChips()->at(2).get());
    auto* box = find(QStringLiteral("ServerSearchBox"));
    ASSERT_NE(box, nullptr);
    click(box);
    typeText(QStringLiteral("HK"));
    EXPECT_EQ(vm->SearchQuery(), QStringLiteral("HK"));
    EXPECT_EQ(vm->SelectedChip(), vm->GroupChips()->at(0));
    // Matching ignores case and looks anywhere in the name, so "HK" finds "hk" as well.
    EXPECT_EQ(namesOf(vm->VisibleServers()->items()), (QStringList{"HK Premium", "hk", "HK → JP chain"}));
    // The result is not used: if the rows never settle, the next line reports how many there were.
    waitUntil([&] { return findAll(QStringLiteral("ServerItem")).size() == 3; });
    EXPECT_EQ(findAll(QStringLiteral("ServerItem")).size(), 3);

    QTest::keyClick(m_window.get(), Qt::Key_Escape); // no suggestion chosen
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    EXPECT_EQ(selectedName(vm), QStringLiteral("hk")); // not the earlier "HK Premium"
    EXPECT_EQ(box->property("text").toString(), QStringLiteral("hk"));
    EXPECT_EQ(vm->SearchQuery(), QStringLiteral("HK")); // the box's new text is no search

    // Text that matches nothing changes nothing but the filter.
    box->setProperty("text", QString());
    typeText(QStringLiteral("zzz"));
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    // The earlier selection is not asked about here; an empty result only has to bring up the text
    // for an empty list.
    EXPECT_TRUE(vm->VisibleServers()->isEmpty());
    EXPECT_TRUE(find(QStringLiteral("EmptyListText"))->isVisible());

    // Clearing the text by typing shows every server again.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    waitUntil([&] { return vm->SearchQuery().isEmpty() && vm->VisibleServers()->count() == 10; });
    EXPECT_EQ(vm->SearchQuery(), QString());
    EXPECT_EQ(vm->VisibleServers()->count(), 10);
}

TEST_F(MainViewsTest, ChoosingASuggestionKeepsTheTypedFilter)
{
    ServerListViewModel* vm = serverList(tenServers(), twoProviders());
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 700}), nullptr);
    click(find(QStringLiteral("ServerSearchBox")));
    typeText(QStringLiteral("k"));
    auto* popup = find<QObject>(QStringLiteral("SuggestionPopup"));
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->property("opened").toBool() || popup->property("visible").toBool());
    // The suggestions are the servers whose names hold the text, in list order.
    auto* suggestions = find(QStringLiteral("SuggestionList"));
    ASSERT_NE(suggestions, nullptr);
    EXPECT_EQ(suggestions->property("count").toInt(), 6); // Tokyo 1, HK Premium, hk, Frankfurt, SOCKS local, HK → JP chain

    // The box now holds "kpr", which is in no name. Three backspaces empty it again before "premi"
    // is typed, which leaves one suggestion.
    typeText(QStringLiteral("pr"));
    EXPECT_EQ(suggestions->property("count").toInt(), 0);
    QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    typeText(QStringLiteral("premi"));
    // Down moves to the only suggestion and Return takes it. The box then shows the full name,
    // while the search keeps the typed "premi"; were the name taken as a new search, the list
    // would be filtered by it.
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    EXPECT_EQ(selectedName(vm), QStringLiteral("HK Premium"));
    EXPECT_EQ(find(QStringLiteral("ServerSearchBox"))->property("text").toString(), QStringLiteral("HK Premium"));
    EXPECT_EQ(vm->SearchQuery(), QStringLiteral("premi"));
    EXPECT_EQ(namesOf(vm->VisibleServers()->items()), QStringList{"HK Premium"});
}

TEST_F(MainViewsTest, ClicksSelectAndAChipThatHidesTheSelectionClearsIt)
{
    ServerListViewModel* vm = serverList(tenServers(), twoProviders());
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 760}), nullptr);
    click(rowNamed(QStringLiteral("hk")));
    EXPECT_EQ(selectedName(vm), QStringLiteral("hk"));
    EXPECT_EQ(vm->SelectedServerCount(), 1);
    EXPECT_TRUE(vm->CanEditSelectedServer());
    EXPECT_TRUE(find(QStringLiteral("EditButton"))->isEnabled());
    // The selection is stored once the list settles.
    ASSERT_TRUE(waitUntil([&] { return !vm->IsSelectionSavePending(); }));
    // Read by a new service, so the id comes from the file and not from the list's own settings
    // object.
    EXPECT_EQ(TestSupport::Await(SettingsService().LoadSettingsAsync())->LastSelectedServerId, vm->SelectedServer()->Id());

    // Ctrl adds a second row: both selected, the first stays the selected server.
    click(rowNamed(QStringLiteral("Frankfurt")), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(vm->SelectedServerCount(), 2);
    EXPECT_EQ(selectedName(vm), QStringLiteral("hk"));
    // Editing needs exactly one selected server, while removing works for several.
    EXPECT_FALSE(vm->CanEditSelectedServer());
    EXPECT_FALSE(find(QStringLiteral("EditButton"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("RemoveButton"))->isEnabled());

    // The filter bar opens; the chip "Provider A" does not show "hk".
    click(find(QStringLiteral("FilterToggle")));
    EXPECT_TRUE(vm->IsFilterPanelOpen());
    QQuickItem* providerA = chipNamed(QStringLiteral("Provider A"));
    ASSERT_NE(providerA, nullptr);
    click(providerA);
    EXPECT_EQ(vm->SelectedChip()->DisplayName(), QStringLiteral("Provider A"));
    EXPECT_EQ(namesOf(vm->VisibleServers()->items()), (QStringList{"HK Premium", "Frankfurt", "SOCKS local"}));
    // A selection that the filter hides is dropped, and the drop is stored: the file no longer
    // names a last server.
    EXPECT_EQ(vm->SelectedServer(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !vm->IsSelectionSavePending(); }));
    EXPECT_FALSE(TestSupport::Await(SettingsService().LoadSettingsAsync())->LastSelectedServerId.has_value());

    // Going back to the chip that shows it does not select it again.
    click(chipNamed(Loc::GetString(QStringLiteral("ServerList_AllServers"))));
    EXPECT_EQ(vm->VisibleServers()->count(), 10);
    EXPECT_EQ(vm->SelectedServer(), nullptr);
    for (QQuickItem* row : findAll(QStringLiteral("ServerItem")))
        EXPECT_FALSE(row->property("selected").toBool());
}

TEST_F(MainViewsTest, ContextMenuOpensOnlyForTheSelectedRowAndRunsItsCommands)
{
    ServerListViewModel* vm = serverList(tenServers(), twoProviders());
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 700}), nullptr);
    // The menu is made when it first opens.
    const auto menuShown = [this] {
        auto* menu = find<QObject>(QStringLiteral("ServerContextMenu"));
        return menu && menu->property("visible").toBool();
    };
    // The row is not selected yet, so a right click opens nothing.
    click(rowNamed(QStringLiteral("Frankfurt")), Qt::RightButton);
    EXPECT_FALSE(menuShown());

    click(rowNamed(QStringLiteral("Frankfurt")));
    EXPECT_EQ(selectedName(vm), QStringLiteral("Frankfurt"));
    click(rowNamed(QStringLiteral("Frankfurt")), Qt::RightButton);
    EXPECT_TRUE(menuShown());
    shoot(QStringLiteral("ServerList-contextmenu-light-en"));

    // "Add to favourites": the server becomes one, the Favorites chip stays and
    // servers.json has the mark.
    auto* favourite = find(QStringLiteral("ContextItem_toggleFavorite"));
    ASSERT_NE(favourite, nullptr);
    EXPECT_EQ(favourite->property("text").toString(), Loc::GetString(QStringLiteral("ServerList_AddFavorite")));
    click(favourite);
    // The mark is set before the file is written, so the wait also covers the end of the command;
    // the file is read only after that.
    ASSERT_TRUE(waitUntil([&] { return vm->SelectedServer()->IsFavorite() && !vm->ToggleFavoriteCommand()->IsRunning(); }));
    SettingsService fresh;
    const auto stored = TestSupport::Await(fresh.LoadServersAsync());
    ASSERT_EQ(stored.size(), 10);
    // Frankfurt is at position 4 of tenServers.
    EXPECT_TRUE(stored[4]->IsFavorite());
    EXPECT_FALSE(menuShown());

    // With two rows selected no row opens a menu.
    click(rowNamed(QStringLiteral("hk")), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(vm->SelectedServerCount(), 2);
    click(rowNamed(QStringLiteral("Frankfurt")), Qt::RightButton);
    EXPECT_FALSE(menuShown());
}

// Each entry of the row menu runs its own command and no other; the latency test
// gets the row's server.
TEST_F(MainViewsTest, EveryContextMenuEntryRunsItsOwnCommand)
{
    ServerListViewModel* vm = serverList(tenServers(), twoProviders());
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 700}), nullptr);
    const ServerPtr frankfurt = vm->Servers()->at(4);
    ASSERT_EQ(frankfurt->Name(), QStringLiteral("Frankfurt"));
    click(rowNamed(QStringLiteral("Frankfurt")));
    ASSERT_EQ(selectedName(vm), QStringLiteral("Frankfurt"));

    // Each round watches all five commands, so an entry wired to a neighbour's command is caught
    // on both sides: its own command stays silent and another one speaks.
    const std::pair<QString, AsyncRelayCommand*> commands[] = {
        {QStringLiteral("testLatency"), vm->TestServerLatencyCommand()},
        {QStringLiteral("toggleFavorite"), vm->ToggleFavoriteCommand()},
        {QStringLiteral("edit"), vm->EditServerCommand()},
        {QStringLiteral("share"), vm->ShareServerCommand()},
        {QStringLiteral("remove"), vm->RemoveServerCommand()},
    };
    struct Case
    {
        const char* entry;
        const char* dialog; // the dialog the command asks for, or none
    };
    // Frankfurt is needed again after "remove", so that round counts on the dialog double
    // answering the confirmation with no.
    const Case cases[] = {
        {"testLatency", nullptr},
        {"edit", "ShowEditServerDialogAsync"},
        {"share", "ShowShareLinkDialogAsync"},
        {"remove", "ShowConfirmationAsync"},
        {"toggleFavorite", nullptr},
    };
    for (const Case& c : cases) {
        const QString entry = QString::fromLatin1(c.entry);
        SCOPED_TRACE(c.entry);
        // Forgets the dialogs of the round before, so the comparison below sees only those of this
        // entry.
        m_dialogs.clearCalls();
        click(rowNamed(QStringLiteral("Frankfurt")), Qt::RightButton);
        auto* item = find(QStringLiteral("ContextItem_") + entry);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        // Signal spies can be neither copied nor moved, so the vector holds pointers to them.
        std::vector<std::unique_ptr<QSignalSpy>> started;
        for (const auto& [name, command] : commands)
            started.push_back(std::make_unique<QSignalSpy>(command, &AsyncRelayCommand::IsRunningChanged));
        // Recorded as a signal because the test may start and end within the 20 ms that click()
        // waits; reading the flag afterwards could miss it.
        QSignalSpy testing(frankfurt.get(), &ServerEntry::isTestingLatencyChanged);

        click(item);
        ASSERT_TRUE(waitUntil([&] {
            return std::none_of(std::begin(commands), std::end(commands), [](const auto& named) { return named.second->IsRunning(); });
        }));
        for (size_t i = 0; i < std::size(commands); ++i) {
            // One comparison checks both ways: the spy must be empty for the other commands and
            // must not be empty for this entry's own.
            EXPECT_EQ(started[i]->isEmpty(), commands[i].first != entry) << commands[i].first.toStdString();
        }
        // The joined list must equal the one expected name, or be empty, so a second dialog fails
        // the check too.
        EXPECT_EQ(m_dialogs.operations().join(u','), QString::fromLatin1(c.dialog ? c.dialog : ""));
        if (entry == QLatin1String("testLatency")) {
            EXPECT_FALSE(testing.isEmpty());
        }
    }
}

TEST_F(MainViewsTest, ButtonsFollowTheirCommandsWhileTheyRun)
{
    ServerListViewModel* vm = serverList(tenServers(), twoProviders());
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 700}), nullptr);
    click(rowNamed(QStringLiteral("HTTP relay")));
    auto* edit = find(QStringLiteral("EditButton"));
    ASSERT_TRUE(edit->isEnabled());
    // The editor stays open a while, then returns the server with a new name.
    m_dialogs.answerWith([](FakeDialogService::Call& call) -> QCoro::Task<std::any> {
        // click() returns after about 20 ms, so with an answer that takes 150 ms the command is
        // surely still running at the checks that follow.
        co_await QCoro::sleepFor(150ms);
        call.server->SetName(QStringLiteral("HTTP relay 2"));
        co_return std::any(call.server);
    });
    click(edit);
    EXPECT_TRUE(vm->EditServerCommand()->IsRunning());
    EXPECT_FALSE(edit->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !vm->EditServerCommand()->IsRunning(); }));
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_NE(rowNamed(QStringLiteral("HTTP relay 2")), nullptr);
    // The new name must also reach servers.json; the file is read again until it does.
    EXPECT_TRUE(waitUntil([&] { return storedNames().contains(QStringLiteral("HTTP relay 2")); }));
}

TEST_F(MainViewsTest, DoubleTapSelectsAndSwitchesWhenTheCommandCanRun)
{
    ServerListViewModel* vm = serverList(tenServers(), twoProviders());
    int switches = 0;
    bool canSwitch = true;
    AsyncRelayCommand switchCommand(
        [&]() -> QCoro::Task<void> {
            ++switches;
            co_return;
        },
        [&] { return canSwitch; });
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 700},
                   {{QStringLiteral("switchToSelectedServerCommand"), QVariant::fromValue<QObject*>(&switchCommand)}}),
              nullptr);
    QQuickItem* row = rowNamed(QStringLiteral("Singapore"));
    ASSERT_NE(row, nullptr);
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, centreOf(row));
    waitUntil([&] { return switches == 1; });
    EXPECT_EQ(selectedName(vm), QStringLiteral("Singapore"));
    EXPECT_EQ(switches, 1);

    canSwitch = false;
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, centreOf(rowNamed(QStringLiteral("Frankfurt"))));
    QTest::qWait(20); // a negative check: a switch would have run by now
    // The double tap still selects the row; only the switch is held back.
    EXPECT_EQ(selectedName(vm), QStringLiteral("Frankfurt"));
    EXPECT_EQ(switches, 1);
}

TEST_F(MainViewsTest, DraggingARowReordersItsChipAndSavesTheWholeList)
{
    ServerListViewModel* vm = serverList(tenServers(), twoProviders());
    ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), vm, {420, 700}), nullptr);
    // Taken from the file before the drag. The expected order below is built from it, so only the
    // three moved names differ.
    const QStringList before = storedNames();
    // "Provider A" shows the whole-list positions 1, 4 and 6.
    vm->SetIsFilterPanelOpen(true);
    ASSERT_TRUE(waitUntil([&] { return chipNamed(QStringLiteral("Provider A")) != nullptr; }));
    ASSERT_TRUE(QQuickTest::qWaitForPolish(m_window.get()));
    click(chipNamed(QStringLiteral("Provider A")));
    ASSERT_EQ(namesOf(vm->VisibleServers()->items()), (QStringList{"HK Premium", "Frankfurt", "SOCKS local"}));
    ASSERT_TRUE(vm->CanReorderInCurrentChip());

    // While the row is held over the first one, one line marks where it would
    // land: that row's top edge, across its width.
    QQuickItem* indicator = find(QStringLiteral("DropIndicator"));
    ASSERT_NE(indicator, nullptr);
    EXPECT_FALSE(indicator->isVisible());
    QQuickItem* target = rowNamed(QStringLiteral("HK Premium"));
    dragRow(rowNamed(QStringLiteral("SOCKS local")), target, [&] {
        EXPECT_TRUE(indicator->isVisible());
        EXPECT_EQ(indicator->mapToScene({0, 0}), target->mapToScene({0, 0}));
        EXPECT_EQ(indicator->width(), target->width());
    });
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_EQ(namesOf(vm->VisibleServers()->items()), (QStringList{"SOCKS local", "HK Premium", "Frankfurt"}));
    // The chip's new order is dealt out over the positions its servers held before: 1, 4 and 6 get
    // SOCKS local, HK Premium and Frankfurt. The seven servers outside the chip keep their places.
    QStringList expected = before;
    expected[1] = QStringLiteral("SOCKS local");
    expected[4] = QStringLiteral("HK Premium");
    expected[6] = QStringLiteral("Frankfurt");
    EXPECT_EQ(namesOf(vm->Servers()->items()), expected);
    ASSERT_TRUE(waitUntil([&] { return storedNames() == expected; })) << storedNames().join(u',').toStdString();
    // The rows show the new order.
    EXPECT_LT(rowNamed(QStringLiteral("SOCKS local"))->y(), rowNamed(QStringLiteral("HK Premium"))->y());

    // No reorder while a search filters the list: the drag does nothing.
    click(find(QStringLiteral("ServerSearchBox")));
    typeText(QStringLiteral("o"));
    ASSERT_FALSE(vm->CanReorderInCurrentChip());
    const QStringList filtered = namesOf(vm->VisibleServers()->items());
    // With fewer than two rows the drag would have no other row to land on and the check would
    // prove nothing.
    ASSERT_GE(filtered.size(), 2);
    dragRow(rowNamed(filtered.last()), rowNamed(filtered.first()));
    EXPECT_EQ(namesOf(vm->VisibleServers()->items()), filtered);
    EXPECT_EQ(namesOf(vm->Servers()->items()), expected);
}

TEST_F(MainViewsTest, DetailMarginAndCopyWithoutAServer)
{
    ASSERT_NE(show(QStringLiteral("ServerDetailControl.qml"), detailPane(false, false), {460, 620}), nullptr);
    EXPECT_FALSE(find(QStringLiteral("CopyShareLinkButton"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("GroupRow"))->isVisible());
    const auto gap = [this] {
        // The gap runs from the bottom of the latency section to the top of the AI section, so it
        // does not depend on the height of either.
        QQuickItem* latency = find(QStringLiteral("LatencySection"));
        QQuickItem* ai = find(QStringLiteral("AiSection"));
        return ai->y() - (latency->y() + latency->height());
    };
    // Measured now, because the next show() destroys this view.
    const qreal collapsedGap = gap();

    ASSERT_NE(show(QStringLiteral("ServerDetailControl.qml"), detailPane(true, false), {460, 620}), nullptr);
    EXPECT_TRUE(find(QStringLiteral("CopyShareLinkButton"))->isEnabled());
    // Group row hidden: the AI section keeps 16 more than the column's spacing.
    EXPECT_DOUBLE_EQ(collapsedGap, gap());
    // 12 is the column's own spacing, so the gap is 28 with a server and without one.
    EXPECT_DOUBLE_EQ(gap(), 12 + 16);
    // The name is shown as plain text, markup and all.
    EXPECT_TRUE(find(QStringLiteral("SelectedNameText"))->property("text").toString().contains(QStringLiteral("<b>")));
    EXPECT_EQ(find(QStringLiteral("SelectedNameText"))->property("textFormat").toInt(), int(Qt::PlainText));
}

TEST_F(MainViewsTest, AiLinksOpenThroughTheLauncher)
{
    ASSERT_NE(show(QStringLiteral("ServerDetailControl.qml"), detailPane(true, true), {460, 620}), nullptr);
    QQuickItem* root = m_window->contentItem()->childItems().value(0);
    ASSERT_NE(root, nullptr);
    // The page's launcher is replaced by a script function that adds each address to this array,
    // so the click opens no browser and the test can read what was asked for.
    m_engine->globalObject().setProperty(QStringLiteral("__opened"), m_engine->newArray());
    root->setProperty("launcher", QVariant::fromValue(m_engine->evaluate(QStringLiteral("(function (u) { __opened.push(u) })"))));
    click(find(QStringLiteral("ClaudeLinkButton")));
    const QJSValue list = m_engine->globalObject().property(QStringLiteral("__opened"));
    // Exactly one entry: a click must not open the link twice.
    ASSERT_EQ(list.property(QStringLiteral("length")).toInt(), 1);
    EXPECT_EQ(list.property(0).toString(), QStringLiteral("https://claude.ai/"));
}

TEST_F(MainViewsTest, TunSwitchSpringsBackWhenElevationIsNeeded)
{
    ControlPanelViewModel* panel = controlPanel(false);
    ASSERT_NE(show(QStringLiteral("ControlPanelControl.qml"), panel, {520, 160}), nullptr);
    auto* tun = find(QStringLiteral("TunSwitch"));
    ASSERT_NE(tun, nullptr);
    ASSERT_TRUE(tun->isEnabled());
    // Without administrator rights the panel turns TUN mode back off at once and
    // asks for confirmation (answered "no" here).
    click(tun);
    // Both sides are checked: the view model is off again, and the switch must follow although the
    // click had just turned it on.
    EXPECT_FALSE(panel->IsTunMode());
    EXPECT_FALSE(tun->property("checked").toBool());
    ASSERT_TRUE(waitUntil([&] { return m_panelDialogs->operations().contains(QStringLiteral("ShowTunConfirmationDialogAsync")); }));
    EXPECT_FALSE(tun->property("checked").toBool());

    // With the rights the switch stays on, and later changes still reach it.
    m_elevation->administrator = true;
    click(tun);
    EXPECT_TRUE(panel->IsTunMode());
    EXPECT_TRUE(tun->property("checked").toBool());
    // Changed from the view model's side. This fails if the click broke the binding that keeps the
    // switch in step.
    panel->SetIsTunMode(false);
    waitUntil([&] { return !tun->property("checked").toBool(); });
    EXPECT_FALSE(tun->property("checked").toBool());
}

TEST_F(MainViewsTest, ControlPanelStartsAndStopsAndItsMenuFollowsTheSession)
{
    ControlPanelViewModel* panel = controlPanel(false);
    ASSERT_NE(show(QStringLiteral("ControlPanelControl.qml"), panel, {520, 160}), nullptr);
    auto* startStop = find(QStringLiteral("StartStopButton"));
    ASSERT_NE(startStop, nullptr);
    EXPECT_EQ(startStop->property("text").toString(), panel->StartStopButtonContent());
    click(startStop);
    // Waits for the command as well as the state, because the button would not take the next click
    // while its command is still running.
    ASSERT_TRUE(waitUntil([&] { return panel->IsRunning() && !panel->StartStopCommand()->IsRunning(); }));
    EXPECT_TRUE(startStop->property("checked").toBool());
    EXPECT_EQ(startStop->property("text").toString(), panel->StartStopButtonContent());
    EXPECT_EQ(find(QStringLiteral("StatusText"))->property("text").toString(), panel->StatusText());
    // No TUN switch while a session runs.
    EXPECT_FALSE(find(QStringLiteral("TunSwitch"))->isEnabled());

    click(startStop);
    ASSERT_TRUE(waitUntil([&] { return !panel->IsRunning() && !panel->StartStopCommand()->IsRunning(); }));
    EXPECT_FALSE(startStop->property("checked").toBool());
    EXPECT_TRUE(find(QStringLiteral("TunSwitch"))->isEnabled());
    // The whole list is compared, so an extra restart between the two clicks would show.
    EXPECT_EQ(m_core->events, (QStringList{"start", "stop"}));

    // The update badge and menu item appear with an update; the local port
    // follows the built-in configuration.
    click(find(QStringLiteral("MoreButton")));
    // The item exists even when it is hidden, so find() returns it and its visibility can be read.
    EXPECT_FALSE(find(QStringLiteral("UpdateItem"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("LocalPortItem"))->isEnabled());
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    EXPECT_FALSE(find(QStringLiteral("UpdateBadge"))->isVisible());
    panel->AvailableUpdate = UpdateInfo{QVersionNumber(2, 1, 0), QStringLiteral("v2.1.0"), {}, {}, {}};
    panel->SetIsUpdateAvailable(true);
    waitUntil([&] { return find(QStringLiteral("UpdateBadge"))->isVisible(); });
    EXPECT_TRUE(find(QStringLiteral("UpdateBadge"))->isVisible());
    click(find(QStringLiteral("MoreButton")));
    QQuickItem* update = find(QStringLiteral("UpdateItem"));
    EXPECT_TRUE(update->isVisible());
    EXPECT_EQ(update->property("text").toString(), panel->UpdateMenuText());
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
}

TEST_F(MainViewsTest, AStartButtonThatCannotRunIsDimmedInBothThemes)
{
    const auto labelColour = [this] {
        auto* startStop = find(QStringLiteral("StartStopButton"));
        // The label is the button's content item and is reached through that property, not by
        // name. An absent button gives an empty string and not a crash.
        return startStop ? startStop->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>().name() : QString();
    };
    for (const char* theme : {"Light", "Dark"}) {
        SCOPED_TRACE(theme);
        // Set before show(), which gives the application the theme's palette when it creates the
        // window.
        ThemeHelper::Instance()->applyTheme(QString::fromLatin1(theme));
        ASSERT_NE(show(QStringLiteral("ControlPanelControl.qml"), controlPanel(false), {520, 160}), nullptr);
        EXPECT_TRUE(find(QStringLiteral("StartStopButton"))->isEnabled());
        const QString enabled = labelColour();
        // No server to start.
        ASSERT_NE(show(QStringLiteral("ControlPanelControl.qml"), controlPanel(false, false, false), {520, 160}), nullptr);
        EXPECT_FALSE(find(QStringLiteral("StartStopButton"))->isEnabled());
        EXPECT_EQ(labelColour(), ThemeHelper::Instance()->disabledText().name());
        // Guards against a theme whose normal and disabled text look alike; the check above would
        // pass there as well.
        EXPECT_NE(labelColour(), enabled);
    }
    // The theme object is shared by the whole process, so it does not stay on "Dark" for tests
    // that set no theme.
    ThemeHelper::Instance()->applyTheme(QStringLiteral("Default"));
}

TEST_F(MainViewsTest, TrayPanelDisabledStatesAndRoutingResync)
{
    ControlPanelViewModel* panel = controlPanel(true);
    TrayPanelViewModel* tray = trayPanel(panel);
    ASSERT_NE(show(QStringLiteral("TrayPanelControl.qml"), tray, {320, 300}), nullptr);
    // No TUN switch while a session runs: a click changes nothing.
    auto* tun = find(QStringLiteral("TunSwitch"));
    ASSERT_NE(tun, nullptr);
    EXPECT_FALSE(tun->isEnabled());
    click(tun);
    // Both the view model and the switch are read, since a switch could flip on screen without its
    // model changing.
    EXPECT_FALSE(tray->IsTunOn());
    EXPECT_FALSE(tun->property("checked").toBool());
    EXPECT_EQ(find(QStringLiteral("ServerNameText"))->property("text").toString(), QStringLiteral("Tokyo 1"));

    // Routing goes through the control panel; the buttons show what it decided.
    auto* global = find(QStringLiteral("GlobalRoutingButton"));
    auto* smart = find(QStringLiteral("SmartRoutingButton"));
    ASSERT_NE(global, nullptr);
    ASSERT_NE(smart, nullptr);
    EXPECT_TRUE(smart->property("checked").toBool());
    click(global);
    // With a running session the new mode brings a reapply; the wait covers its end, so the
    // buttons are read in a settled state.
    ASSERT_TRUE(waitUntil([&] { return panel->RoutingMode() == QLatin1String("global") && !panel->IsReapplying(); }));
    waitUntil([&] { return global->property("checked").toBool() && !smart->property("checked").toBool(); });
    EXPECT_TRUE(global->property("checked").toBool());
    EXPECT_FALSE(smart->property("checked").toBool());

    // A connect command that cannot run dims the glyph: no server to start.
    TrayPanelViewModel* idle = trayPanel(controlPanel(false, false, false));
    // Makes sure that the command really cannot run before the look of the button is judged.
    ASSERT_FALSE(idle->ToggleConnectionCommand()->CanExecute());
    ASSERT_NE(show(QStringLiteral("TrayPanelControl.qml"), idle, {320, 300}), nullptr);
    EXPECT_FALSE(find(QStringLiteral("ConnectButton"))->isEnabled());
    EXPECT_DOUBLE_EQ(find(QStringLiteral("ConnectionGlyph"))->opacity(), 0.4);
}

TEST_F(MainViewsTest, TrayGlyphMorphsOnlyOnAChangeOfState)
{
    ControlPanelViewModel* panel = controlPanel(false);
    TrayPanelViewModel* tray = trayPanel(panel);
    QQuickItem* root = show(QStringLiteral("TrayPanelControl.qml"), tray, {320, 300});
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->property("glyphShowsStop").toBool());
    click(find(QStringLiteral("ConnectButton")));
    ASSERT_TRUE(waitUntil([&] { return tray->IsConnected(); }));
    // The glyph follows the state through the event loop, so its target is waited for first.
    waitUntil([&] { return root->property("glyphShowsStop").toBool(); });
    EXPECT_TRUE(root->property("glyphShowsStop").toBool());
    // morph runs up to 1.0, where the change is complete. Read right after the state flips, it
    // must still be below that, which shows that the change is animated.
    EXPECT_LT(root->property("morph").toDouble(), 1.0); // morphing
    waitUntil([&] { return root->property("morph").toDouble() == 1.0; });
    EXPECT_DOUBLE_EQ(root->property("morph").toDouble(), 1.0);
    // With animations off the next change must jump, so morph is already at 1.0 when it is first
    // read.
    root->setProperty("animationsEnabled", false);
    click(find(QStringLiteral("ConnectButton")));
    ASSERT_TRUE(waitUntil([&] { return !tray->IsConnected(); }));
    waitUntil([&] { return !root->property("glyphShowsStop").toBool(); });
    EXPECT_FALSE(root->property("glyphShowsStop").toBool());
    EXPECT_DOUBLE_EQ(root->property("morph").toDouble(), 1.0); // snapped
}

TEST_F(MainViewsTest, SettingsPageBindsAndRaisesItsActions)
{
    auto* vm = settingsPage();
    QQuickItem* root = show(QStringLiteral("PersonalizeControl.qml"), vm, {720, 1700});
    ASSERT_NE(root, nullptr);
    // Connecting at start-up makes sense only with the start-up switch on, so the box stays
    // disabled until the click below.
    EXPECT_FALSE(find(QStringLiteral("AutoConnectCheck"))->isEnabled());
    click(find(QStringLiteral("StartupSwitch")));
    EXPECT_TRUE(vm->IsStartupEnabled());
    EXPECT_TRUE(find(QStringLiteral("AutoConnectCheck"))->isEnabled());

    // The signal is declared in QML and has no C++ member to point at, so the spy needs the text
    // form of its signature.
    QSignalSpy spy(root, SIGNAL(hotkeyRecordRequested(int)));
    click(find(QStringLiteral("HotkeyButton2")));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
    // settingsPage sets hotkeys 1 and 3 and leaves 2 empty.
    EXPECT_TRUE(find(QStringLiteral("HotkeyNotSet2"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("HotkeyNotSet1"))->isVisible());

    // The page reports results in its message bar.
    QMetaObject::invokeMethod(root, "showInfo", Q_ARG(QVariant, 2), Q_ARG(QVariant, QStringLiteral("Blocked")),
                              Q_ARG(QVariant, QStringLiteral("<b>not bold</b>")));
    EXPECT_TRUE(find(QStringLiteral("MessageBar"))->isVisible());

    // Hex text of a colour, and a nonsense stored colour falls back.
    EXPECT_EQ(find(QStringLiteral("Hex_SsColor"))->property("text").toString(), QStringLiteral("#22C55E"));
    EXPECT_EQ(ViewRules::colorOrFallback(QStringLiteral("nonsense"), QStringLiteral("#94A3B8")), QStringLiteral("#94A3B8"));
}

// Each swatch's picker choice lands in its own protocol's colour and in no other.
TEST_F(MainViewsTest, SettingsPagePickedColourGoesToItsOwnProtocol)
{
    // Each round opens a new page, which puts the five colours back to known values, and then
    // changes one of them.
    const char* const names[] = {"SsColor", "VlessColor", "VmessColor", "Hysteria2Color", "FallbackColor"};
    for (const char* picked : names) {
        auto* vm = settingsPage();
        QQuickItem* root = show(QStringLiteral("PersonalizeControl.qml"), vm, {720, 1700});
        ASSERT_NE(root, nullptr);
        // Read from the page after it is set up, so the other four are compared with what they
        // really held before the pick.
        QMap<QString, QString> before;
        for (const char* name : names)
            before.insert(QString::fromLatin1(name), vm->property(name).toString());
        click(find(QStringLiteral("Swatch_") + QString::fromLatin1(picked)));
        auto* picker = root->findChild<QObject*>(QStringLiteral("ColorPicker"));
        ASSERT_NE(picker, nullptr);
        // Both sides go through QColor, so a different spelling of the same colour, such as lower
        // case or an alpha part, does not matter.
        EXPECT_EQ(picker->property("selectedColor").value<QColor>().name(), QColor(before.value(QString::fromLatin1(picked))).name())
            << picked << ": the picker starts at the row's colour";
        // The dialog's own accept takes the colour from its widgets; the page reads the chosen colour once accepted.
        picker->setProperty("selectedColor", QColor(0x12, 0x34, 0x56));
        QMetaObject::invokeMethod(picker, "accepted");
        for (const char* name : names) {
            // A picked colour is stored with its alpha in front, #FF123456, while the page shows
            // it without, #123456.
            const QString expected = qstrcmp(name, picked) == 0 ? QStringLiteral("#FF123456") : before.value(QString::fromLatin1(name));
            EXPECT_EQ(vm->property(name).toString(), expected) << "picked " << picked << ", read " << name;
        }
        EXPECT_EQ(find(QStringLiteral("Hex_") + QString::fromLatin1(picked))->property("text").toString(), QStringLiteral("#123456"));
    }
}

class MainViewsScreenshots : public MainViewsTest
{
public:
    // The base class needs a test body to be created. It stays empty because the two screenshot
    // tests create this fixture by hand and call all() themselves.
    void TestBody() override {}
    void all(const QString& language)
    {
        // A failed assertion inside the loop leaves all() early; the caller's TearDown still runs
        // afterwards and puts the shared state back.
        for (const QString& theme : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
            ThemeHelper::Instance()->applyTheme(theme);
            const QString suffix = u'-' + theme.toLower() + u'-' + language;

            ServerListViewModel* list = serverList(tenServers(), twoProviders());
            list->SetIsFilterPanelOpen(true);
            list->SetIsProxyRunning(true);
            ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), list, {400, 720}), nullptr);
            shoot(QStringLiteral("ServerList-ten") + suffix);
            ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), serverList({}), {400, 400}), nullptr);
            shoot(QStringLiteral("ServerList-empty") + suffix);
            ServerListViewModel* longList = serverList(longNames(), badProviderNames());
            longList->SetIsFilterPanelOpen(true);
            ASSERT_NE(show(QStringLiteral("ServerListControl.qml"), longList, {400, 480}), nullptr);
            shoot(QStringLiteral("ServerList-long") + suffix);

            ASSERT_NE(show(QStringLiteral("ServerDetailControl.qml"), detailPane(true, true), {460, 620}), nullptr);
            shoot(QStringLiteral("ServerDetail-server") + suffix);
            ASSERT_NE(show(QStringLiteral("ServerDetailControl.qml"), detailPane(false, false), {460, 620}), nullptr);
            shoot(QStringLiteral("ServerDetail-none") + suffix);

            // Kept in a variable, because the tray picture further down shows the same running
            // session.
            ControlPanelViewModel* running = controlPanel(true, true);
            ASSERT_NE(show(QStringLiteral("ControlPanelControl.qml"), running, {520, 130}), nullptr);
            shoot(QStringLiteral("ControlPanel-running") + suffix);
            ASSERT_NE(show(QStringLiteral("ControlPanelControl.qml"), controlPanel(false), {520, 130}), nullptr);
            shoot(QStringLiteral("ControlPanel-idle") + suffix);

            ASSERT_NE(show(QStringLiteral("TrayPanelControl.qml"), trayPanel(running), {320, 280}), nullptr);
            shoot(QStringLiteral("TrayPanel-running") + suffix);
            ASSERT_NE(show(QStringLiteral("TrayPanelControl.qml"), trayPanel(controlPanel(false, false, false)), {320, 280}), nullptr);
            shoot(QStringLiteral("TrayPanel-idle") + suffix);

            ASSERT_NE(show(QStringLiteral("PersonalizeControl.qml"), settingsPage(), {720, 1500}), nullptr);
            shoot(QStringLiteral("Personalize") + suffix);

            // The page as the 950x600 window gives it room (less the title bar),
            // with both bars open and scrolled to its end.
            QQuickItem* page = show(QStringLiteral("PersonalizeControl.qml"), settingsPage(), {950, 560});
            ASSERT_NE(page, nullptr);
            // Functions written in QML take their arguments as QVariant. Each one must be wrapped
            // as that type, or the call by name finds no matching function.
            QMetaObject::invokeMethod(page, "showInfo", Q_ARG(QVariant, 1), Q_ARG(QVariant, QStringLiteral("Clash")),
                                      Q_ARG(QVariant, QStringLiteral("2 / 1")));
            QMetaObject::invokeMethod(page, "showHotkeyMessage", Q_ARG(QVariant, QStringLiteral("Ctrl+Alt+K")));
            // Lets both bars open and take their room first; the content height read below would
            // otherwise be out of date and the scroll would stop short.
            QTest::qWait(50);
            auto* scroller = page->findChild<QQuickItem*>(QStringLiteral("PersonalizeScroller"));
            ASSERT_NE(scroller, nullptr);
            // The scroller's content item is the part that moves, so the position is set on it and
            // not on the scroller.
            auto* flickable = scroller->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(flickable, nullptr);
            // The end is the content height less the visible height; the maximum with 0 holds when
            // the content is shorter than the view.
            flickable->setProperty("contentY", std::max(0.0, flickable->property("contentHeight").toReal() - flickable->height()));
            shoot(QStringLiteral("Personalize-950x600-end") + suffix);
        }
    }
};

TEST(MainViewsScreenshotTest, EveryViewInEnglish)
{
    // Called by hand, as googletest runs it only for tests made with the fixture and this one is a
    // plain TEST.
    MainViewsScreenshots::SetUpTestSuite();
    Loc::SetPrimaryLanguageOverride(QStringLiteral("en-US"));
    // The override has no effect once the language is settled for the process. Skipping then keeps
    // pictures from being saved under the wrong language's name.
    if (Loc::CurrentLanguage() != QLatin1String("en-US"))
        GTEST_SKIP() << "the language was chosen earlier in this process";
    MainViewsScreenshots t;
    t.SetUp();
    t.all(QStringLiteral("en-US"));
    // Also called by hand: it waits for open saves, puts the message handler back and checks for
    // view warnings.
    t.TearDown();
}

TEST(MainViewsScreenshotTest, EveryViewInChinese)
{
    // Comes before the fixture is set up, since that loads the first texts and thereby settles the
    // language. When both languages run in one process, the later test can find the choice already
    // made and skips.
    Loc::SetPrimaryLanguageOverride(QStringLiteral("zh-CN"));
    if (Loc::CurrentLanguage() != QLatin1String("zh-CN"))
        GTEST_SKIP() << "the language was chosen earlier in this process";
    MainViewsScreenshots::SetUpTestSuite();
    MainViewsScreenshots t;
    t.SetUp();
    t.all(QStringLiteral("zh-CN"));
    t.TearDown();
}

#else

#include <gtest/gtest.h>

// Keeps the suite's name in the results of a build without the QML module, where it shows as
// skipped and does not silently vanish.
TEST(MainViewsTest, NeedsTheQmlModule)
{
    GTEST_SKIP() << "the QML module of the app is not part of this build";
}

#endif
