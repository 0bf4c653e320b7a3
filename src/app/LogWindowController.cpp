/*
 * Builds the log window with its feed, keeps the three log menus in step with the stored settings
 * and runs route tests against the core. A menu choice shows at once, waits until the stored
 * settings have been read, and then goes through ApplyLogSettingAsync, which saves only a real
 * change. Route-test state is replaced as a whole through ShowRouteTestState, and a generation
 * counter ties a result to the core state it was started under. Coroutines that use members after
 * a wait take a lifetime token first and check it when they resume.
 */
#include "app/LogWindowController.h"

#include "app/AppLog.h"
#include "app/LogFeed.h"
#include "app/QmlModule.h"
#include "config/XrayLogLevel.h"
#include "links/LogMaskAddress.h"
#include "models/AppSettings.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "system/RouteTestProtocol.h"
#include "system/RouteTestService.h"
#include "system/XrayService.h"

#include <QCoroSignal>
#include <QQmlComponent>
#include <QQmlEngine>

#include <utility>

LogWindowController::LogWindowController(QQmlEngine& engine, XrayService* core, SettingsService* settings, RestartCore restartCore,
                                         ShowInfo showInfo, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_settings(settings)
    , m_restartCore(std::move(restartCore))
    , m_showInfo(std::move(showInfo))
    , m_routeTester([](RouteTestEndpoint endpoint, RouteTestTarget target) { return RouteTestService::TestAsync(endpoint, target); })
{
    m_feed = new LogFeed(core, this);
    QQmlComponent component(&engine, QmlModule::FileUrl(QStringLiteral("LogWindow.qml")));
    // Passed as initial properties so the view's bindings find both objects while it is being
    // created.
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("feed"), QVariant::fromValue(m_feed)}, {QStringLiteral("controller"), QVariant::fromValue(this)}});
    m_window = qobject_cast<QQuickWindow*>(object);
    // The cast gives null both for a failed creation and for a root that is not a window; deleting
    // a null object does nothing.
    if (!m_window) {
        delete object;
        throw std::runtime_error("log window: " + component.errorString().toStdString());
    }
    if (m_core)
        connect(
            m_core, &XrayService::RunningChanged, this, [this] { ResetRouteTest(); }, Qt::QueuedConnection);
    connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            emit closed();
    });
    ResetRouteTest();
    // Not awaited: the menus show the defaults until the read finishes.
    InitializeLogSettingsMenuAsync();
}

LogWindowController::~LogWindowController()
{
    // The window has no parent object, so it is deleted here; the pointer is null if it has
    // already gone.
    delete m_window;
}

QCoro::Task<void> LogWindowController::InitializeLogSettingsMenuAsync()
{
    const auto alive = m_lifetime.alive();
    QString mask;
    QString level = QStringLiteral("warning");
    bool dns = false;
    try {
        const std::shared_ptr<AppSettings> settings = co_await m_settings->LoadSettingsAsync();
        mask = LogMaskAddress::Normalize(settings->LogMaskAddress);
        level = XrayLogLevel::Normalize(settings->XrayLogLevel);
        dns = settings->DnsLog;
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "log window: settings not readable, menus show the defaults:" << e.what();
        // The failure may come after some values were taken over, so all three go back to their
        // defaults together.
        mask.clear();
        level = QStringLiteral("warning");
        dns = false;
    }
    if (!alive)
        co_return;
    if (!m_maskChosen)
        SetMaskAddress(mask);
    if (!m_levelChosen)
        SetLogLevel(level);
    if (!m_dnsChosen)
        SetDnsLog(dns);
    // Set before the signal, so a choice made from now on does not wait for one that has already
    // been sent.
    m_menuReady = true;
    emit menuInitialized();
}

QCoro::Task<void> LogWindowController::WaitForMenuAsync()
{
    // A choice made while the stored settings are still being read is stored
    // after that read, so the two never race over the settings.
    if (!m_menuReady)
        co_await qCoro(this, &LogWindowController::menuInitialized);
}

// The text is taken by value because the coroutine can outlast the caller's string.
QCoro::Task<void> LogWindowController::ChooseMaskAddressAsync(QString value)
{
    value = LogMaskAddress::Normalize(value);
    // Has to be set before the wait, otherwise the late read would put the stored value back into
    // the menu.
    m_maskChosen = true;
    SetMaskAddress(value);
    const auto alive = m_lifetime.alive();
    co_await WaitForMenuAsync();
    if (!alive)
        co_return;
    co_await ApplyLogSettingAsync(QStringLiteral("Log_PrivacyTitle"), [value](AppSettings& s) {
        // Both sides are normalized, so a stored value that differs only in its written form
        // counts as unchanged; false means no save and no restart.
        if (LogMaskAddress::Normalize(s.LogMaskAddress) == value)
            return false;
        s.LogMaskAddress = value;
        return true;
    });
}

QCoro::Task<void> LogWindowController::ChooseLogLevelAsync(QString value)
{
    value = XrayLogLevel::Normalize(value);
    m_levelChosen = true;
    SetLogLevel(value);
    const auto alive = m_lifetime.alive();
    co_await WaitForMenuAsync();
    if (!alive)
        co_return;
    co_await ApplyLogSettingAsync(QStringLiteral("Log_Level"), [value](AppSettings& s) {
        if (XrayLogLevel::Normalize(s.XrayLogLevel) == value)
            return false;
        s.XrayLogLevel = value;
        return true;
    });
}

QCoro::Task<void> LogWindowController::ChooseDnsLogAsync(bool on)
{
    m_dnsChosen = true;
    SetDnsLog(on);
    const auto alive = m_lifetime.alive();
    co_await WaitForMenuAsync();
    if (!alive)
        co_return;
    co_await ApplyLogSettingAsync(QStringLiteral("Log_DnsLog"), [on](AppSettings& s) {
        if (s.DnsLog == on)
            return false;
        s.DnsLog = on;
        return true;
    });
}

QCoro::Task<void> LogWindowController::ApplyLogSettingAsync(QString titleKey, std::function<bool(AppSettings&)> apply)
{
    // A choice the person made is stored and applied even when the window goes
    // meanwhile: what the waits need is copied out of the controller first.
    const auto alive = m_lifetime.alive();
    SettingsService* store = m_settings;
    XrayService* core = m_core;
    const RestartCore restartCore = m_restartCore;
    const ShowInfo showInfo = m_showInfo;
    // Carries the error out of the handler, since co_await is not allowed inside a catch block.
    QString failure;
    try {
        const std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
        if (apply(*settings)) {
            // A failed save throws past the restart, so the core is not restarted for settings
            // that were not stored.
            co_await store->SaveSettingsAsync(settings);
            // A stopped core takes the new settings at its next start.
            if (core && core->IsRunning() && restartCore)
                co_await restartCore();
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Null, not empty, marks success: an exception with an empty text still counts as a failure.
    if (failure.isNull())
        co_return;
    qCWarning(lcApp) << "log setting not applied:" << failure;
    if (alive && showInfo) {
        QString message;
        try {
            message = Loc::Format(QStringLiteral("Log_PrivacyFailed"), {failure});
        } catch (const std::exception&) {
            message = failure;
        }
        co_await showInfo(Loc::GetString(titleKey), message);
    }
}

namespace {
// Falls back to the bare argument, so a text that cannot be formatted still shows the tag or the
// reason.
QString formatOr(const QString& key, const QString& argument)
{
    try {
        return Loc::Format(key, {argument});
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "text" << key << "could not be formatted:" << e.what();
        return argument;
    }
}
} // namespace

void LogWindowController::ResetRouteTest()
{
    // A test still waiting sees a different number when it resumes and drops its result.
    ++m_routeTestGeneration;
    const bool running = m_core && m_core->IsRunning();
    const bool enabled = running && m_core->CurrentRouteTest().has_value();
    QString message;
    if (!enabled)
        message = Loc::GetString(running ? QStringLiteral("RouteTest_ApiOwnedByProfile") : QStringLiteral("RouteTest_NotRunning"));
    // Stored before ShowRouteTestState, whose signal also announces this property.
    m_routeTestEnabled = enabled;
    ShowRouteTestState(RouteTestDisplay{Badge::None, {}, message}, false);
}

LogWindowController::RouteTestDisplay LogWindowController::DescribeRouteTestResult(const RouteTestResult& result)
{
    // Comes first because Text then holds the reason of the failure, not an outbound tag to
    // classify.
    if (result.Outcome == RouteTestOutcome::Failed)
        return {Badge::None, {}, formatOr(QStringLiteral("RouteTest_Failed"), result.Text)};
    // The cast relies on Classify numbering its results as Badge does, from Proxy 0 to Other 3.
    const auto badge = Badge(int(RouteTestProtocol::Classify(result.Text)));
    RouteTestDisplay display{badge, badge == Badge::Other ? result.Text : QString(), {}};
    if (result.Outcome == RouteTestOutcome::NoRuleMatched)
        display.Message = formatOr(QStringLiteral("RouteTest_NoRuleMatched"), result.Text);
    else if (badge != Badge::Other) // the other badge names the tag itself
        display.Message = formatOr(QStringLiteral("RouteTest_OutboundTag"), result.Text);
    return display;
}

void LogWindowController::ShowRouteTestState(const RouteTestDisplay& display, bool busy)
{
    m_routeTestBusy = busy;
    m_routeTest = display;
    emit routeTestChanged();
}

void LogWindowController::SetMaskAddress(const QString& value)
{
    // The new value is stored before the signal, so listeners read it; choosing the same value
    // again stays silent.
    if (std::exchange(m_maskAddress, value) != value)
        emit logSettingsChanged();
}

void LogWindowController::SetLogLevel(const QString& value)
{
    if (std::exchange(m_logLevel, value) != value)
        emit logSettingsChanged();
}

void LogWindowController::SetDnsLog(bool on)
{
    if (std::exchange(m_dnsLog, on) != on)
        emit logSettingsChanged();
}

QCoro::Task<void> LogWindowController::RunRouteTestAsync(QString input)
{
    const std::optional<RouteTestEndpoint> endpoint = m_core ? m_core->CurrentRouteTest() : std::nullopt;
    if (!m_window || !m_routeTestEnabled || m_routeTestBusy || !endpoint)
        co_return;
    RouteTestTarget target;
    if (!RouteTestProtocol::TryParseTarget(input, target)) {
        ShowRouteTestState(RouteTestDisplay{Badge::None, {}, Loc::GetString(QStringLiteral("RouteTest_InvalidInput"))}, false);
        co_return;
    }
    const int generation = m_routeTestGeneration;
    const auto alive = m_lifetime.alive();
    ShowRouteTestState({}, true);
    RouteTestResult result;
    try {
        // The local copy keeps the callable alive through the wait, even if the member is replaced
        // or the controller goes.
        auto tester = m_routeTester;
        result = co_await tester(*endpoint, target);
    } catch (const std::exception& e) {
        // The service reports its failures as results; anything else is shown the same way.
        qCWarning(lcApp) << "route test failed:" << e.what();
        result = RouteTestService::Failed(QString::fromUtf8(e.what()));
    }
    // The token is tested first because the generation is a member of the controller. A test begun
    // at generation 3 is dropped once a reset has made it 4.
    if (!alive || generation != m_routeTestGeneration)
        co_return; // reset meanwhile: the controls already show the new state
    ShowRouteTestState(DescribeRouteTestResult(result), false);
}
