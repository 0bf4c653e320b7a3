/*
 * Drives the log window's controller over its real QML window: the menus that change log settings,
 * and the route test with its badge and message. Menu choices go through coroutines that save
 * settings and call the restart and message callbacks given to the constructor, which here only
 * count and record. Route tests go through a replaceable tester function, and a generation number
 * that rises with each running change lets a late answer be recognised and dropped. The display
 * rules for a result are tested apart, on a static function that needs no window.
 */
#include "app/LogWindowController.h"
#include "app/LogFeed.h"
#include "app/QmlModule.h"
#include "fakes/FakeDnsCache.h"
#include "fakes/FakeProcessLauncher.h"
#include "models/AppSettings.h"
#include "storage/AppPaths.h"
#include "storage/SettingsService.h"
#include "support/NamedCases.h"
#include "system/Loc.h"
#include "system/RouteTestService.h"
#include "system/XrayService.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(LogWindowControllerTest, MenusStoreOnlyChangesAndRestartOnlyARunningCore)
{
    // Must come before the first window is created, because Qt Quick fixes its graphics API then.
    // Software rendering needs no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The checks below use the file's existence as the sign of a save, so none may be left over
    // from another test.
    QFile::remove(AppPaths::SettingsFile());
    QQmlEngine engine;
    QmlModule::Prepare(engine);
    XrayService core(std::make_shared<FakeProcessLauncher>(), std::make_shared<FakeDnsCache>());
    SettingsService settings;
    int restarts = 0;
    QStringList infos;
    LogWindowController log(
        engine, &core, &settings,
        [&restarts]() -> QCoro::Task<void> {
            ++restarts;
            co_return;
        },
        [&infos](QString title, QString message) -> QCoro::Task<void> {
            infos << title + ": " + message;
            co_return;
        });
    ASSERT_NE(log.Window(), nullptr);
    // The stored settings reach the window through the event loop, so the first check has to wait.
    // "warning" is the level shown when nothing is stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.Window()->property("logLevel").toString() == "warning"; }, 2000));
    EXPECT_EQ(log.Window()->property("maskAddress").toString(), QString());
    EXPECT_FALSE(log.Window()->property("dnsLog").toBool());
    EXPECT_FALSE(log.Window()->property("routeTestEnabled").toBool());
    EXPECT_EQ(log.Window()->property("routeTestMessage").toString(), Loc::GetString(QStringLiteral("RouteTest_NotRunning")));

    // The mask already in force: nothing is saved.
    // Coroutine lambdas take what they use as parameters: captures would die
    // with the lambda object at the first suspension.
    bool done = false;
    [](LogWindowController* l, bool* d) -> QCoro::Task<void> {
        co_await l->ChooseMaskAddressAsync(QString());
        *d = true;
    }(&log, &done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    EXPECT_FALSE(QFile::exists(AppPaths::SettingsFile()));

    // A new level with the core stopped: saved, no restart.
    done = false;
    // Both choices run in one coroutine, so the second begins only after the first has finished
    // and the two saves cannot overlap.
    [](LogWindowController* l, bool* d) -> QCoro::Task<void> {
        co_await l->ChooseLogLevelAsync(QStringLiteral("debug"));
        co_await l->ChooseDnsLogAsync(true);
        *d = true;
    }(&log, &done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    EXPECT_TRUE(QFile::exists(AppPaths::SettingsFile()));
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(infos.isEmpty());
    EXPECT_EQ(log.Window()->property("logLevel").toString(), QStringLiteral("debug"));
    std::shared_ptr<AppSettings> stored;
    // The coroutine writes through a pointer to a local of this test, so the wait below must see
    // it finish before the local goes away.
    [](SettingsService* s, std::shared_ptr<AppSettings>* out) -> QCoro::Task<void> { *out = co_await s->ReloadAsync(); }(&settings,
                                                                                                                         &stored);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored != nullptr; }, 2000));
    EXPECT_EQ(stored->XrayLogLevel, std::optional<QString>("debug"));
    EXPECT_TRUE(stored->DnsLog);

    // The change is compared with a value read just before, as window set-up and earlier steps may
    // already have raised the number.
    const int generation = log.RouteTestGeneration();
    // Raised by hand on a core that never ran. Even a change to "not running" counts as a reset.
    emit core.RunningChanged(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.RouteTestGeneration() == generation + 1; }, 2000))
        << "every running change resets the route test and drops a result in flight";
}

namespace {
// A null argument, which is the default, picks the plain text. Any other argument is put into the
// text's placeholder, even an empty one.
QString text(const char* key, const QString& argument = {})
{
    return argument.isNull() ? Loc::GetString(QString::fromLatin1(key)) : Loc::Format(QString::fromLatin1(key), {argument});
}

struct DisplayCase
{
    const char* name;
    // For a failed test the first field carries the error text and not an outbound tag; the
    // message then shows it and no badge appears.
    RouteTestResult result;
    LogWindowController::Badge badge;
    const char* badgeText;
    // A function, so that the localised text is asked for when the test runs and not when the
    // table of cases is built.
    std::function<QString()> message;
};
PELAGON_PRINT_CASE_NAME(DisplayCase)

class RouteTestDisplayTest : public ::testing::TestWithParam<DisplayCase>
{};
} // namespace

TEST_P(RouteTestDisplayTest, BadgeAndMessageFollowTheOutcomeAndTheTag)
{
    const DisplayCase& c = GetParam();
    // Three tags have badges of their own: proxy, direct and block. Another tag gives the Other
    // badge with the tag as its text. When no rule matched, the badge still follows the tag and
    // the message says that no rule applied.
    const LogWindowController::RouteTestDisplay shown = LogWindowController::DescribeRouteTestResult(c.result);
    EXPECT_EQ(shown.Shown, c.badge);
    EXPECT_EQ(shown.BadgeText, QString::fromUtf8(c.badgeText));
    EXPECT_EQ(shown.Message, c.message());
}

using Badge = LogWindowController::Badge;
INSTANTIATE_TEST_SUITE_P(
    Cases, RouteTestDisplayTest,
    ::testing::Values(
        DisplayCase{
            "MatchedProxy", {"proxy", RouteTestOutcome::Matched}, Badge::Proxy, "", [] { return text("RouteTest_OutboundTag", "proxy"); }},
        DisplayCase{"MatchedDirect",
                    {"direct", RouteTestOutcome::Matched},
                    Badge::Direct,
                    "",
                    [] { return text("RouteTest_OutboundTag", "direct"); }},
        DisplayCase{
            "MatchedBlock", {"block", RouteTestOutcome::Matched}, Badge::Block, "", [] { return text("RouteTest_OutboundTag", "block"); }},
        // Another outbound: its badge names it, no message repeats it.
        DisplayCase{"MatchedOther", {"chain-exit", RouteTestOutcome::Matched}, Badge::Other, "chain-exit", [] { return QString(); }},
        DisplayCase{"NoRuleMatched",
                    {"proxy", RouteTestOutcome::NoRuleMatched},
                    Badge::Proxy,
                    "",
                    [] { return text("RouteTest_NoRuleMatched", "proxy"); }},
        DisplayCase{"NoRuleMatchedOther",
                    {"tor", RouteTestOutcome::NoRuleMatched},
                    Badge::Other,
                    "tor",
                    [] { return text("RouteTest_NoRuleMatched", "tor"); }},
        DisplayCase{"Failed",
                    {"connection refused", RouteTestOutcome::Failed},
                    Badge::None,
                    "",
                    [] { return text("RouteTest_Failed", "connection refused"); }}),
    TestSupport::CaseName());

namespace {
// A running core with a route-test endpoint: the fake child prints its start line.
class RunningCore
{
public:
    RunningCore()
    {
        // The install folder moves to a temporary one. An empty file is enough as the executable
        // there, since the fake launcher does not run it.
        AppPaths::SetInstallDirectoryForTesting(m_install.path());
        QDir().mkpath(AppPaths::EngineDirectory());
        QFile exe(AppPaths::XrayExecutable());
        exe.open(QIODevice::WriteOnly);
        exe.close();
    }
    ~RunningCore()
    {
        // The core stops first, while its install folder is still in force; after that the path
        // override is taken back.
        core.StopForShutdown();
        AppPaths::SetInstallDirectoryForTesting(QString());
    }

    bool start()
    {
        BuiltXrayConfig config;
        config.Json = QStringLiteral("{}");
        config.RouteTest = RouteTestEndpoint(10085, QStringLiteral("mixed-in"), QStringLiteral("proxy"));
        bool started = false;
        bool done = false;
        // Started without waiting for the result, because this same function must print the
        // child's line in between. The configuration is passed by value, so the coroutine owns its
        // copy; the flags are locals, which is why the last wait is for done.
        [](XrayService* c, BuiltXrayConfig cfg, bool* s, bool* d) -> QCoro::Task<void> {
            *s = co_await c->StartAsync(std::move(cfg));
            *d = true;
        }(&core, config, &started, &done);
        // The child must exist before a line can be printed for it. A start that never gets this
        // far ends here after three seconds.
        if (!QTest::qWaitFor([&] { return m_launcher->Last() && m_launcher->Last()->Started(); }, 3000))
            return false;
        m_launcher->Last()->PrintLine(QStringLiteral("2024/05/01 12:00:00 [Warning] core: Xray 1.8.0 started"));
        return QTest::qWaitFor([&] { return done; }, 3000) && started;
    }

    // Declared before core, because members are initialised in this order and core's initialiser
    // uses it.
    std::shared_ptr<FakeProcessLauncher> m_launcher = std::make_shared<FakeProcessLauncher>();
    XrayService core{m_launcher, std::make_shared<FakeDnsCache>()};

private:
    QTemporaryDir m_install;
};
} // namespace

TEST(LogWindowRouteTest, RunsAgainstTheRunningCoreAndDropsAResultThatArrivesAfterAReset)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    QmlModule::Prepare(engine);
    RunningCore running;
    SettingsService settings;
    LogWindowController log(engine, &running.core, &settings, {}, {});
    QQuickWindow* window = log.Window();
    ASSERT_NE(window, nullptr);
    // Stopped: the test is off and says why.
    EXPECT_FALSE(window->property("routeTestEnabled").toBool());
    EXPECT_EQ(window->property("routeTestMessage").toString(), text("RouteTest_NotRunning"));

    ASSERT_TRUE(running.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->property("routeTestEnabled").toBool(); }, 2000));
    EXPECT_EQ(window->property("routeTestMessage").toString(), QString());

    QList<std::pair<RouteTestEndpoint, RouteTestTarget>> asked;
    // The tester reads the delay through a reference at each call, so a later assignment slows
    // down the next answer.
    int delayMs = 50;
    int answered = 0;
    log.SetRouteTester([&asked, &delayMs, &answered](RouteTestEndpoint endpoint, RouteTestTarget target) -> QCoro::Task<RouteTestResult> {
        asked.append({endpoint, target});
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        ++answered;
        co_return RouteTestResult{QStringLiteral("direct"), RouteTestOutcome::Matched};
    });

    // Unusable text never reaches the core.
    log.RunRouteTestAsync(QStringLiteral("exa mple"));
    EXPECT_EQ(window->property("routeTestMessage").toString(), text("RouteTest_InvalidInput"));
    EXPECT_TRUE(asked.isEmpty());

    // Typed into the box and confirmed with Return, as a person does.
    window->show();
    // Key events reach the box only in a window that is on screen and has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QObject* flyout = window->findChild<QObject*>(QStringLiteral("routeTestFlyout"));
    ASSERT_NE(flyout, nullptr);
    QMetaObject::invokeMethod(flyout, "open");
    auto* input = window->findChild<QQuickItem*>(QStringLiteral("routeTestInput"));
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->hasActiveFocus(); }, 2000)) << "opening the flyout focuses the box";
    for (const char c : QByteArrayLiteral("example.org:8443"))
        QTest::keyClick(window, c);
    QTest::keyClick(window, Qt::Key_Return);
    // The answer takes 50 ms, long enough for the busy state to be seen. While busy the badge is
    // -1, which means none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->property("routeTestBusy").toBool(); }, 2000));
    EXPECT_EQ(window->property("routeTestBadge").toInt(), -1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->property("routeTestBusy").toBool(); }, 2000));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].first, *running.core.CurrentRouteTest());
    // The typed text is split at the colon: example.org as the domain and 8443 as the port.
    EXPECT_EQ(asked[0].second.Domain, std::optional<QString>("example.org"));
    EXPECT_EQ(asked[0].second.Port, 8443);
    EXPECT_EQ(window->property("routeTestBadge").toInt(), int(Badge::Direct));
    EXPECT_EQ(window->property("routeTestMessage").toString(), text("RouteTest_OutboundTag", "direct"));

    // The core stops while a test is on its way: its answer is dropped.
    delayMs = 400;
    log.RunRouteTestAsync(QStringLiteral("1.1.1.1"));
    EXPECT_TRUE(window->property("routeTestBusy").toBool());
    running.core.StopForShutdown();
    // Emitted by hand, so the reset does not depend on the shutdown stop raising the signal
    // itself.
    emit running.core.RunningChanged(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->property("routeTestEnabled").toBool(); }, 2000));
    // Waits until the tester has really answered the second time, 400 ms after it was asked.
    // Without this the checks below could pass only because the answer was still on its way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 2; }, 5000)) << "the late answer never came";
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(window->property("routeTestBusy").toBool());
    EXPECT_EQ(window->property("routeTestBadge").toInt(), -1);
    EXPECT_EQ(window->property("routeTestMessage").toString(), text("RouteTest_NotRunning"));
}
