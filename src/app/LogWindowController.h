#pragma once

#include "config/RouteTestEndpoint.h"
#include "system/RouteTestResult.h"
#include "system/RouteTestTarget.h"
#include "viewmodels/AsyncTasks.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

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
    QML_ELEMENT
    QML_UNCREATABLE("made by the control panel")
    // The three log settings as the menus check them.
    Q_PROPERTY(QString maskAddress READ MaskAddress NOTIFY logSettingsChanged)
    Q_PROPERTY(QString logLevel READ LogLevel NOTIFY logSettingsChanged)
    Q_PROPERTY(bool dnsLog READ DnsLog NOTIFY logSettingsChanged)
    // The route test: whether it can run, whether it runs, and its result row
    // (the badge is a Badge value, -1 for none).
    Q_PROPERTY(bool routeTestEnabled READ RouteTestEnabled NOTIFY routeTestChanged)
    Q_PROPERTY(bool routeTestBusy READ RouteTestBusy NOTIFY routeTestChanged)
    Q_PROPERTY(int routeTestBadge READ routeTestBadgeValue NOTIFY routeTestChanged)
    Q_PROPERTY(QString routeTestBadgeText READ RouteTestBadgeText NOTIFY routeTestChanged)
    Q_PROPERTY(QString routeTestMessage READ RouteTestMessage NOTIFY routeTestChanged)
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
    QString MaskAddress() const { return m_maskAddress; }
    QString LogLevel() const { return m_logLevel; }
    bool DnsLog() const { return m_dnsLog; }
    bool RouteTestEnabled() const { return m_routeTestEnabled; }
    bool RouteTestBusy() const { return m_routeTestBusy; }
    RouteTestDisplay RouteTestState() const { return m_routeTest; }
    QString RouteTestBadgeText() const { return m_routeTest.BadgeText; }
    QString RouteTestMessage() const { return m_routeTest.Message; }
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

    // The view's menu items and route-test input.
    Q_INVOKABLE void chooseMaskAddress(const QString& value) { ChooseMaskAddressAsync(value); }
    Q_INVOKABLE void chooseLogLevel(const QString& value) { ChooseLogLevelAsync(value); }
    Q_INVOKABLE void chooseDnsLog(bool on) { ChooseDnsLogAsync(on); }
    Q_INVOKABLE void runRouteTest(const QString& input) { RunRouteTestAsync(input); }

signals:
    void closed();
    // The menus show the stored settings (or the defaults when unreadable).
    void menuInitialized();
    void logSettingsChanged();
    void routeTestChanged();

private:
    int routeTestBadgeValue() const { return int(m_routeTest.Shown); }
    void SetMaskAddress(const QString& value);
    void SetLogLevel(const QString& value);
    void SetDnsLog(bool on);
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
    QString m_maskAddress;
    QString m_logLevel = QStringLiteral("warning");
    bool m_dnsLog = false;
    bool m_routeTestEnabled = false;
    bool m_routeTestBusy = false;
    RouteTestDisplay m_routeTest;
    bool m_menuReady = false;
    // Menus the person chose from before the stored settings were read; the
    // late read does not undo their choice.
    bool m_maskChosen = false;
    bool m_levelChosen = false;
    bool m_dnsChosen = false;
    AsyncTasks::Lifetime m_lifetime;
};
