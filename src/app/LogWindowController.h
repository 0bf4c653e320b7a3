#pragma once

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

signals:
    void closed();

private slots:
    void onMaskChosen(const QString& value) { ChooseMaskAddressAsync(value); }
    void onLevelChosen(const QString& value) { ChooseLogLevelAsync(value); }
    void onDnsLogChosen(bool on) { ChooseDnsLogAsync(on); }

private:
    QCoro::Task<void> ApplyLogSettingAsync(QString titleKey, std::function<bool(AppSettings&)> apply);

    XrayService* m_core;
    SettingsService* m_settings;
    RestartCore m_restartCore;
    ShowInfo m_showInfo;
    LogFeed* m_feed = nullptr;
    QPointer<QQuickWindow> m_window;
    int m_routeTestGeneration = 0;
};
