// The server list at the size heavy users reach: 20,000 servers.
//
// First the pane alone: the real ServerListControl over the real
// ServerListViewModel, drawn offscreen. Measures the memory that opening the
// list view costs, one search keystroke from the key to the next frame on
// screen, one click on a row to its frame, every frame while the list scrolls
// from top to bottom, and a drag of one row in the whole list (the reorder and
// the start of its save) to its frame.
//
// Then the real main window as the program composes it (the real services on
// temporary folders, the main coordinator, every page), with the same 20,000
// servers stored on disk: a search keystroke, a click on a row (the detail pane
// follows) and the whole list scrolled, each to its frame. It runs on a private
// X server with a window manager (Xvfb and openbox, started here) when they are
// installed, else offscreen; PELAGON_BENCH_OFFSCREEN=1 asks for offscreen.
//
// The frames are the software renderer's, asked for with no display pacing
// (QT_QPA_UPDATE_IDLE_TIME=0, the basic render loop): the figures are the
// program's own work per frame; a display adds its wait for the next refresh.

#include "app/AppServices.h"
#include "app/DialogService.h"
#include "app/MainComposition.h"
#include "app/MainWindowController.h"
#include "app/QmlModule.h"
#include "app/ShellStatus.h"
#include "app/ThemeHelper.h"
#include "fakes/FakeDialogService.h"
#include "models/ServerEntry.h"
#include "models/TextLookup.h"
#include "storage/SettingsService.h"
#include "support/Xvfb.h"
#include "system/Loc.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/ServerListViewModel.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kServers = 20000;
constexpr int kSubscriptions = 200;
constexpr QSize kPaneSize{400, 800};

// Resident memory of this process, in bytes.
double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 : 0;
}

QList<std::shared_ptr<ServerEntry>> makeServers()
{
    static const char* const cities[]
        = {"Tokyo",   "Osaka",   "Hong Kong", "Taipei",    "Singapore", "Seoul",  "Frankfurt", "London",   "Amsterdam", "Paris",
           "Toronto", "Seattle", "Dallas",    "São Paulo", "Sydney",    "Mumbai", "Dubai",     "Istanbul", "Warsaw",    "Stockholm"};
    static const char* const protocols[] = {"vless", "vmess", "ss", "trojan", "hysteria2", "anytls", "socks", "wireguard"};
    QList<std::shared_ptr<ServerEntry>> list;
    list.reserve(kServers);
    for (int i = 0; i < kServers; ++i) {
        auto s = std::make_shared<ServerEntry>();
        s->SetName(QStringLiteral("%1 %2 · %3")
                       .arg(QString::fromUtf8(cities[i % 20]))
                       .arg(i / 20, 4, 10, QLatin1Char('0'))
                       .arg(i % 7 ? QStringLiteral("IPLC") : QStringLiteral("BGP")));
        s->SetHost(QStringLiteral("node%1.example.com").arg(i));
        s->SetPort(10000 + i % 50000);
        s->SetProtocol(QString::fromLatin1(protocols[i % 8]));
        s->SetPassword(QStringLiteral("p@ssw0rd-%1").arg(i));
        s->SetUuid(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
        s->SetSubscriptionId(QStringLiteral("%1").arg(i % kSubscriptions, 32, 16, QLatin1Char('0')));
        s->SetIsFavorite(i % 97 == 0);
        if (i % 3 != 0)
            s->SetLatencyMs(i % 11 == 0 ? -1 : 20 + i % 400);
        list.append(std::move(s));
    }
    return list;
}

template <class Done>
void spinUntil(Done done, int limitMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

void await(QCoro::Task<void> task)
{
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await std::move(task);
        done = true;
    };
    QCoro::Task<void> runner = run();
    spinUntil([&] { return done; }, 60000);
}

// The milliseconds from now until the window has shown its next frame, after
// `act` ran (act may already draw nothing new, then the wait ends at the limit).
template <class Act>
double toNextFrame(QQuickWindow* window, Act act)
{
    bool swapped = false;
    const QMetaObject::Connection c = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; });
    QElapsedTimer clock;
    clock.start();
    act();
    spinUntil([&] { return swapped; }, 2000);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    QObject::disconnect(c);
    return ms;
}

// The pane as the main window holds it: the view model loaded from servers.json,
// the control in a window of its own.
struct Pane
{
    FakeDialogService dialogs;
    std::unique_ptr<SettingsService> settings = std::make_unique<SettingsService>();
    std::unique_ptr<ServerListViewModel> empty = std::make_unique<ServerListViewModel>(dialogs, *settings, nullptr, nullptr);
    std::unique_ptr<ServerListViewModel> vm;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQmlComponent> component;
    std::unique_ptr<QQuickItem> view;
    double rssBeforeOpen = 0;
    double rssAfterOpen = 0;

    Pane()
    {
        TextLookup::Lookup = [](const QString& key) { return Loc::GetString(key); };
        QmlModule::Prepare(engine);
        ThemeHelper::Instance()->applyTheme(QStringLiteral("Light"));
        window.resize(kPaneSize);
        window.setColor(ThemeHelper::Instance()->window());
        component = std::make_unique<QQmlComponent>(&engine, QmlModule::FileUrl(QStringLiteral("views/ServerListControl.qml")));
        if (component->isError())
            qFatal("%s", qPrintable(component->errorString()));

        await(settings->SaveServersAsync(makeServers()));
        vm = std::make_unique<ServerListViewModel>(dialogs, *settings, nullptr, nullptr);
        await(vm->LoadServersAsync());

        // The window and the QML types exist before the list opens, as in the
        // program: the first view shows an empty list.
        show(empty.get());
        rssBeforeOpen = residentBytes();
        show(vm.get());
        rssAfterOpen = residentBytes();
    }

    void show(ServerListViewModel* model)
    {
        view.reset();
        QObject* object = component->createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model)}});
        view.reset(qobject_cast<QQuickItem*>(object));
        view->setParentItem(window.contentItem());
        view->setSize(kPaneSize);
        toNextFrame(&window, [&] { window.show(); });
        QTest::qWait(100);
    }

    QQuickItem* find(const char* name) const { return view->findChild<QQuickItem*>(QString::fromLatin1(name)); }
};

// Made on first use, after the application object; gone before it.
std::unique_ptr<Pane> g_pane;
Pane& pane()
{
    if (!g_pane)
        g_pane = std::make_unique<Pane>();
    return *g_pane;
}

void report(benchmark::State& state, std::vector<double> samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = samples.back();
}

void BM_OpenListView(benchmark::State& state)
{
    Pane& p = pane();
    for (auto _ : state)
        state.SetIterationTime(0.001);
    state.counters["rss_before_MB"] = p.rssBeforeOpen / 1e6;
    state.counters["growth_MB"] = (p.rssAfterOpen - p.rssBeforeOpen) / 1e6;
}
BENCHMARK(BM_OpenListView)->UseManualTime()->Iterations(1);

// Typing "tok" and deleting it again, a key per iteration: each key filters the
// 20,000 servers, refills the list and offers suggestions.
void BM_SearchKeystrokeToFrame(benchmark::State& state)
{
    Pane& p = pane();
    QQuickItem* box = p.find("ServerSearchBox");
    box->forceActiveFocus();
    const char keys[] = {'t', 'o', 'k', '\b', '\b', '\b'};
    std::vector<double> samples;
    size_t next = 0;
    for (auto _ : state) {
        const char key = keys[next++ % std::size(keys)];
        const double ms = toNextFrame(&p.window, [&] {
            if (key == '\b')
                QTest::keyClick(&p.window, Qt::Key_Backspace);
            else
                QTest::keyClick(&p.window, key);
        });
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["visible_after_last_key"] = p.vm->VisibleServers()->count();
    report(state, std::move(samples));
    QTest::keyClick(&p.window, Qt::Key_Escape);
}
BENCHMARK(BM_SearchKeystrokeToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(240);

// A click on a row: the selection goes to the view model (and is stored on the
// pool a moment later).
void BM_SelectRowToFrame(benchmark::State& state)
{
    Pane& p = pane();
    auto* list = p.find("ServersListView");
    std::vector<double> samples;
    int n = 0;
    for (auto _ : state) {
        const QPoint at = list->mapToScene(QPointF(100, 28 + 56 * (n++ % 8))).toPoint();
        const double ms = toNextFrame(&p.window, [&] { QTest::mouseClick(&p.window, Qt::LeftButton, {}, at); });
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        QTest::qWait(1);
    }
    report(state, std::move(samples));
    spinUntil([&] { return !p.vm->IsSelectionSavePending(); });
}
BENCHMARK(BM_SelectRowToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// The whole list from top to bottom, three rows (one wheel step) per frame.
void BM_ScrollWholeListFrames(benchmark::State& state)
{
    Pane& p = pane();
    auto* list = p.find("ServersListView");
    std::vector<double> samples;
    const double rssBefore = residentBytes();
    for (auto _ : state) {
        list->setProperty("contentY", 0);
        QTest::qWait(20);
        const qreal end = list->property("contentHeight").toReal() - list->height();
        for (qreal y = 0; y < end; y += 3 * 56) {
            samples.push_back(toNextFrame(&p.window, [&] { list->setProperty("contentY", std::min(y + 3 * 56, end)); }));
        }
        state.SetIterationTime(std::accumulate(samples.begin(), samples.end(), 0.0) / 1000.0);
    }
    state.counters["frames"] = double(samples.size());
    state.counters["rss_growth_MB"] = (residentBytes() - rssBefore) / 1e6;
    report(state, std::move(samples));
}
BENCHMARK(BM_ScrollWholeListFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A row dragged one place down in the All chip: the move, the reorder of the
// whole list and the start of its save, to the next frame.
void BM_DragReorderToFrame(benchmark::State& state)
{
    Pane& p = pane();
    QAbstractItemModel* visible = p.vm->visibleServersModel();
    p.vm->setSelectedRows({0});
    std::vector<double> samples;
    int saves = 0;
    const QMetaObject::Connection saved = QObject::connect(p.vm.get(), &ServerListViewModel::ServersChanged, [&] { ++saves; });
    for (auto _ : state) {
        const int before = saves;
        const double ms = toNextFrame(&p.window, [&] { QMetaObject::invokeMethod(visible, "move", Q_ARG(int, 0), Q_ARG(int, 1)); });
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        // The save ends before the next drag (and before the program ends).
        spinUntil([&] { return saves > before && !p.vm->IsSelectionSavePending(); }, 60000);
    }
    QObject::disconnect(saved);
    report(state, std::move(samples));
}
BENCHMARK(BM_DragReorderToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The main window as the program composes it, over the servers stored on disk.
struct ComposedWindow
{
    QQmlEngine engine;
    ShellStatus status;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<DialogService> dialogs;
    std::shared_ptr<MainComposition> composition;
    std::unique_ptr<MainWindowController> controller;
    double rssBeforeOpen = 0;
    double rssAfterOpen = 0;
    double openMs = 0;

    ComposedWindow()
    {
        {
            SettingsService writer;
            await(writer.SaveServersAsync(makeServers()));
        }
        rssBeforeOpen = residentBytes();
        QElapsedTimer clock;
        clock.start();
        AppServices::Options options;
        // The start-up's update check stays on this machine: a closed port.
        options.Update.ReleaseApiBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        options.Update.ChangelogBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        services = std::make_unique<AppServices>(std::move(options));
        QmlModule::Prepare(engine);
        dialogs = std::make_unique<DialogService>(&engine, [this] { return controller ? controller->GetDialogRoot() : nullptr; });
        ShellMain::Context context{&engine, &status, dialogs.get(), LaunchMode::Normal};
        composition = std::make_shared<MainComposition>(*services, context);
        MainWindowController::Options windowOptions;
        windowOptions.UseTray = false;
        windowOptions.InstallSessionEndWatcher = false;
        controller = std::make_unique<MainWindowController>(engine, LaunchMode::Normal, &status, MainComposition::Hooks(composition),
                                                            windowOptions);
        controller->Activate();
        QQuickWindow* w = window();
        if (!QTest::qWaitForWindowExposed(w) || !QTest::qWaitFor([this] { return controller->IsReady(); }, 60000))
            qFatal("The main window did not open");
        if (!QTest::qWaitFor([this] { return serverList() && serverList()->VisibleServers()->count() == kServers; }, 60000))
            qFatal("The main window did not list the servers");
        toNextFrame(w, [] {});
        openMs = double(clock.nsecsElapsed()) / 1e6;
        QTest::qWait(200);
        rssAfterOpen = residentBytes();
        w->requestActivate();
        // Without a window manager nothing activates it; the keys reach it all the same.
        (void)QTest::qWaitForWindowActive(w, 3000);
    }

    ~ComposedWindow()
    {
        controller.reset();
        composition.reset();
        dialogs.reset();
        services.reset();
    }

    QQuickWindow* window() const { return controller->Window(); }
    ServerListViewModel* serverList() const { return composition->ViewModel().ServerList(); }
    // Pages hang in the item tree only (not all of them in the object tree).
    static QQuickItem* findIn(QQuickItem* item, const QString& name)
    {
        if (item->objectName() == name)
            return item;
        if (auto* found = item->findChild<QQuickItem*>(name))
            return found;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = findIn(child, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem* find(const char* name) const { return findIn(window()->contentItem(), QString::fromLatin1(name)); }
};

std::unique_ptr<ComposedWindow> g_window;
ComposedWindow& composed()
{
    if (!g_window)
        g_window = std::make_unique<ComposedWindow>();
    return *g_window;
}

void BM_MainWindow_Open(benchmark::State& state)
{
    ComposedWindow& w = composed();
    for (auto _ : state)
        state.SetIterationTime(w.openMs / 1000.0);
    state.counters["open_ms"] = w.openMs;
    state.counters["rss_growth_MB"] = (w.rssAfterOpen - w.rssBeforeOpen) / 1e6;
    state.counters["rss_MB"] = w.rssAfterOpen / 1e6;
    state.counters["x11"] = QGuiApplication::platformName() == u"xcb" ? 1 : 0;
}
BENCHMARK(BM_MainWindow_Open)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MainWindow_SearchKeystrokeToFrame(benchmark::State& state)
{
    ComposedWindow& w = composed();
    QQuickItem* box = w.find("ServerSearchBox");
    if (!box) {
        state.SkipWithError("no search box");
        return;
    }
    box->forceActiveFocus();
    const char keys[] = {'t', 'o', 'k', '\b', '\b', '\b'};
    std::vector<double> samples;
    size_t next = 0;
    const double rssBefore = residentBytes();
    for (auto _ : state) {
        const char key = keys[next++ % std::size(keys)];
        const double ms = toNextFrame(w.window(), [&] {
            if (key == '\b')
                QTest::keyClick(w.window(), Qt::Key_Backspace);
            else
                QTest::keyClick(w.window(), key);
        });
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["visible_after_last_key"] = w.serverList()->VisibleServers()->count();
    state.counters["rss_growth_MB"] = (residentBytes() - rssBefore) / 1e6;
    report(state, std::move(samples));
    QTest::keyClick(w.window(), Qt::Key_Escape);
}
BENCHMARK(BM_MainWindow_SearchKeystrokeToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(240);

// A click on a row: the selection, the detail pane and the control panel follow.
void BM_MainWindow_SelectRowToFrame(benchmark::State& state)
{
    ComposedWindow& w = composed();
    auto* list = w.find("ServersListView");
    if (!list) {
        state.SkipWithError("no server list");
        return;
    }
    std::vector<double> samples;
    int n = 0;
    for (auto _ : state) {
        const QPoint at = list->mapToScene(QPointF(100, 28 + 56 * (n++ % 8))).toPoint();
        const double ms = toNextFrame(w.window(), [&] { QTest::mouseClick(w.window(), Qt::LeftButton, {}, at); });
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        QTest::qWait(1);
    }
    report(state, std::move(samples));
    spinUntil([&] { return !w.serverList()->IsSelectionSavePending(); });
}
BENCHMARK(BM_MainWindow_SelectRowToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_MainWindow_ScrollWholeListFrames(benchmark::State& state)
{
    ComposedWindow& w = composed();
    auto* list = w.find("ServersListView");
    if (!list) {
        state.SkipWithError("no server list");
        return;
    }
    std::vector<double> samples;
    const double rssBefore = residentBytes();
    for (auto _ : state) {
        list->setProperty("contentY", 0);
        QTest::qWait(20);
        const qreal end = list->property("contentHeight").toReal() - list->height();
        for (qreal y = 0; y < end; y += 3 * 56)
            samples.push_back(toNextFrame(w.window(), [&] { list->setProperty("contentY", std::min(y + 3 * 56, end)); }));
        state.SetIterationTime(std::accumulate(samples.begin(), samples.end(), 0.0) / 1000.0);
    }
    state.counters["frames"] = double(samples.size());
    state.counters["rss_growth_MB"] = (residentBytes() - rssBefore) / 1e6;
    report(state, std::move(samples));
}
BENCHMARK(BM_MainWindow_ScrollWholeListFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

using TestSupport::startXvfb;

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Never the user's data folder.
    QTemporaryDir data;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "HOME"})
        qputenv(name, data.path().toUtf8());
    // A display of our own with a window manager, where one can be had.
    QProcess xvfb;
    QProcess openbox;
    const bool wantX11 = qEnvironmentVariableIsEmpty("PELAGON_BENCH_OFFSCREEN") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
    const QString display = wantX11 ? startXvfb(xvfb) : QString();
    if (!display.isEmpty()) {
        qputenv("DISPLAY", display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            openbox.waitForStarted(5000);
            QThread::msleep(300);
        }
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    qputenv("QSG_RENDER_LOOP", "basic");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    int result = 0;
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_window.reset();
        g_pane.reset();
    }
    stop(openbox);
    stop(xvfb);
    return result;
}
