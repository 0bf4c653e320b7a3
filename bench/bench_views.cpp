// The server list pane at the size heavy users reach: 20,000 servers in the real
// ServerListControl over the real ServerListViewModel, drawn offscreen. Measures
// the memory that opening the list view costs, one search keystroke from the key
// to the next frame on screen, one click on a row to its frame, every frame
// while the list scrolls from top to bottom, and a drag of one row in the whole
// list (the reorder and the start of its save) to its frame.
//
// The frames are the software renderer's, asked for with no display pacing
// (QT_QPA_UPDATE_IDLE_TIME=0): the figures are the program's own work per
// frame; a display adds its wait for the next refresh on top.

#include "app/QmlModule.h"
#include "app/ThemeHelper.h"
#include "fakes/FakeDialogService.h"
#include "models/ServerEntry.h"
#include "models/TextLookup.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "viewmodels/ServerListViewModel.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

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
    static const char* const cities[] = {"Tokyo",  "Osaka",     "Hong Kong", "Taipei",  "Singapore", "Seoul",   "Frankfurt",
                                         "London", "Amsterdam", "Paris",     "Toronto", "Seattle",   "Dallas",  "São Paulo",
                                         "Sydney", "Mumbai",    "Dubai",     "Istanbul", "Warsaw",   "Stockholm"};
    static const char* const protocols[] = {"vless", "vmess", "ss", "trojan", "hysteria2", "anytls", "socks", "wireguard"};
    QList<std::shared_ptr<ServerEntry>> list;
    list.reserve(kServers);
    for (int i = 0; i < kServers; ++i) {
        auto s = std::make_shared<ServerEntry>();
        s->SetName(QStringLiteral("%1 %2 · %3").arg(QString::fromUtf8(cities[i % 20])).arg(i / 20, 4, 10, QLatin1Char('0')).arg(i % 7 ? QStringLiteral("IPLC") : QStringLiteral("BGP")));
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

} // namespace

int main(int argc, char** argv)
{
    // Never the user's data folder; offscreen, frames as soon as they are asked for.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", data.path().toUtf8());
    qputenv("HOME", data.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    qputenv("QSG_RENDER_LOOP", "basic");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_pane.reset();
    return 0;
}
