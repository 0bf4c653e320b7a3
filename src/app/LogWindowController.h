#pragma once

#include "config/RouteTestEndpoint.h"
#include "system/RouteTestResult.h"
#include "system/RouteTestTarget.h"
#include "viewmodels/AsyncTasks.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <QCoroTask>

#include <functional>

class AppSettings;
class LogFeed;
class QQmlEngine;
class SettingsService;
class XrayService;

// The log window: the live log over the core runner's ring, the three log
// settings of the core (address masking, level, DNS log) and the state of the
// route test. A changed setting is stored and, while the core runs, applied by
// restarting it; an unchanged one saves nothing and restarts nothing.
class LogWindowController : public QObject
{
    Q_OBJECT
public:
    using RestartCore = std::function<QCoro::Task<void>()>;
    using ShowInfo = std::function<QCoro::Task<void>(QString title, QString message)>;
    // Asks the running core which outbound a destination takes (the route-test
    // service by default; tests give their own).
    using RouteTester = std::function<QCoro::Task<RouteTestResult>(RouteTestEndpoint, RouteTestTarget)>;

    // What the route-test result row shows: one badge or none, and a message.
    enum class Badge
    {
        None = -1,
        Proxy = 0,
        Direct = 1,
        Block = 2,
        Other = 3,
    };
    struct RouteTestDisplay
    {
        Badge Shown = Badge::None;
        // The tag the "other" badge carries.
        QString BadgeText;
        QString Message;
        bool operator==(const RouteTestDisplay&) const = default;
    };
    static RouteTestDisplay DescribeRouteTestResult(const RouteTestResult& result);

    LogWindowController(QQmlEngine& engine, XrayService* core, SettingsService* settings, RestartCore restartCore, ShowInfo showInfo,
                        QObject* parent = nullptr);
    ~LogWindowController() override;

    QQuickWindow* Window() const { return m_window; }
    LogFeed* Feed() const { return m_feed; }
    int RouteTestGeneration() const { return m_routeTestGeneration; }

    QCoro::Task<void> InitializeLogSettingsMenuAsync();
    QCoro::Task<void> ChooseMaskAddressAsync(QString value);
    QCoro::Task<void> ChooseLogLevelAsync(QString value);
    QCoro::Task<void> ChooseDnsLogAsync(bool on);
    void ResetRouteTest();
    // Runs the route test for the typed text; a result that arrives after a
    // reset (the core stopped or restarted meanwhile) is dropped.
    QCoro::Task<void> RunRouteTestAsync(QString input);
    void SetRouteTester(RouteTester tester) { m_routeTester = std::move(tester); }

signals:
    void closed();
    // The menus show the stored settings (or the defaults when unreadable).
    void menuInitialized();

private slots:
    void onMaskChosen(const QString& value) { ChooseMaskAddressAsync(value); }
    void onLevelChosen(const QString& value) { ChooseLogLevelAsync(value); }
    void onDnsLogChosen(bool on) { ChooseDnsLogAsync(on); }
    void onRouteTestRequested(const QString& input) { RunRouteTestAsync(input); }

private:
    QCoro::Task<void> ApplyLogSettingAsync(QString titleKey, std::function<bool(AppSettings&)> apply);
    QCoro::Task<void> WaitForMenuAsync();
    void ShowRouteTestState(const RouteTestDisplay& display, bool busy);

    XrayService* m_core;
    SettingsService* m_settings;
    RestartCore m_restartCore;
    ShowInfo m_showInfo;
    RouteTester m_routeTester;
    LogFeed* m_feed = nullptr;
    QPointer<QQuickWindow> m_window;
    int m_routeTestGeneration = 0;
    bool m_menuReady = false;
    // Menus the person chose from before the stored settings were read; the
    // late read does not undo their choice.
    bool m_maskChosen = false;
    bool m_levelChosen = false;
    bool m_dnsChosen = false;
    AsyncTasks::Lifetime m_lifetime;
};
