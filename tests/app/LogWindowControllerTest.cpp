#include "app/LogWindowController.h"
#include "app/LogFeed.h"
#include "app/QmlModule.h"
#include "fakes/FakeDnsCache.h"
#include "fakes/FakeProcessLauncher.h"
#include "models/AppSettings.h"
#include "storage/AppPaths.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "system/XrayService.h"

#include <QFile>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <gtest/gtest.h>

TEST(LogWindowControllerTest, MenusStoreOnlyChangesAndRestartOnlyARunningCore)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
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
    [](SettingsService* s, std::shared_ptr<AppSettings>* out) -> QCoro::Task<void> { *out = co_await s->ReloadAsync(); }(&settings,
                                                                                                                         &stored);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored != nullptr; }, 2000));
    EXPECT_EQ(stored->XrayLogLevel, std::optional<QString>("debug"));
    EXPECT_TRUE(stored->DnsLog);

    const int generation = log.RouteTestGeneration();
    emit core.RunningChanged(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.RouteTestGeneration() == generation + 1; }, 2000))
        << "every running change resets the route test and drops a result in flight";
}
