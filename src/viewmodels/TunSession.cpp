/*
 * Handles the switch to TUN mode and the removal of what a TUN session leaves behind. Turning TUN
 * on without administrator rights leads through a confirmation and a settings save to an elevated
 * relaunch, which ends this process. Clean-up picks one host, the panel's current one or else the
 * one in the cached settings, removes its routes and then forgets it, so the routes must go before
 * the settings are cleared. Coroutines copy the services they need after a wait and test the
 * lifetime token, because the panel, and this object with it, may be gone by then.
 */
#include "viewmodels/TunSession.h"

#include "models/AppSettings.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/IElevation.h"
#include "viewmodels/IShell.h"
#include "viewmodels/ISystemProxy.h"
#include "viewmodels/ITunControl.h"
#include "viewmodels/ShellExit.h"
#include "viewmodels/ViewModelsLog.h"

#include <QCoreApplication>

namespace {

// A null text and one of nothing but whitespace both count as no host or no arguments.
bool isBlank(const NullableString& text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

TunSession::TunSession(ControlPanelViewModel& panel, ControlPanelViewModel::Services services, const AsyncTasks::Lifetime& lifetime)
    : m_panel(panel)
    , m_services(std::move(services))
    , m_lifetime(lifetime)
{}

// Does nothing when TUN is switched off or the process already has administrator rights. Otherwise
// the switch goes back to off here and the relaunch with --tun carries the request on.
QCoro::Task<void> TunSession::HandleTunToggleAsync(bool newValue)
{
    const auto alive = m_lifetime.alive();
    try {
        if (!newValue || m_services.Elevation->IsAdministrator())
            co_return;
        // The flag is up just for this change made by code, so that the panel can tell it from a
        // click on the switch.
        m_panel.SuppressTunToggle = true;
        m_panel.SetIsTunMode(false);
        m_panel.SuppressTunToggle = false;

        auto services = m_services;
        std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
        if (!alive)
            co_return;
        const bool confirmed = co_await services.Dialogs->ShowTunConfirmationDialogAsync(settings);
        if (!confirmed || !alive)
            co_return;
        // Saved before the relaunch, since this process ends once the elevated one has started.
        co_await m_panel.TrySaveSettingsAsync(settings);
        if (!alive)
            co_return;
        co_await RestartAsAdmin(QStringLiteral("--tun"));
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "TUN toggle ended by a failure:" << e.what();
    }
}

// Splits on spaces without regard to quotes, so a single argument cannot contain one. "--tun" with
// process 4321 gives "--tun" and "--parent-pid=4321"; a blank text gives the second alone.
QStringList TunSession::RelaunchArguments(const NullableString& extraArguments, qint64 processId)
{
    QStringList arguments;
    if (!isBlank(extraArguments))
        arguments = extraArguments->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    arguments << QStringLiteral("--parent-pid=") + QString::number(processId);
    return arguments;
}

QCoro::Task<void> TunSession::RestartAsAdmin(NullableString extraArguments)
{
    if (m_restartPending) {
        qCInfo(lcViewModels) << "Elevated relaunch already waits for the password prompt";
        co_return;
    }
    const QStringList arguments = RelaunchArguments(extraArguments, QCoreApplication::applicationPid());
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    // Has to be set before the wait, or a call made while the prompt is open would pass the check
    // above and open another.
    m_restartPending = true;
    // Starts as Failed so that an exception takes the same way out as a relaunch that did not
    // start.
    RelaunchOutcome outcome = RelaunchOutcome::Failed;
    try {
        outcome = co_await services.Elevation->RelaunchElevatedAsync(arguments);
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Elevated relaunch failed:" << e.what();
    }
    // The member is touched only while the panel lives; the steps after it work on the local copy
    // of the services.
    if (alive)
        m_restartPending = false;
    if (outcome != RelaunchOutcome::Started) {
        qCInfo(lcViewModels) << "Elevated relaunch did not start; TUN mode stays off";
        co_return;
    }
    // Started ahead of the shutdown steps, so that it already covers them.
    services.Elevation->StartExitWatchdog(800);
    IShell& shell = *services.Shell;
    ShellExit::Begin(shell, *services.Proxy, QStringLiteral("EXIT Restart as administrator"), false);
    shell.ExitProcess(0);
}

// Gives true only when the driver is available, the DNS reset and the proxy clearing have
// completed and the panel still lives.
QCoro::Task<bool> TunSession::RunTunPreflightAsync()
{
    if (!m_services.Tun->IsTunDriverAvailable()) {
        QString message;
        // A text that cannot be formatted must not hide the missing driver, so the dialog then
        // shows the bare device path.
        try {
            message = Loc::Format(QStringLiteral("Tun_WintunNotFound"), {m_services.Tun->TunDriverPath()});
        } catch (const std::exception& e) {
            qCWarning(lcViewModels) << "TUN pre-flight text could not be formatted:" << e.what();
            message = m_services.Tun->TunDriverPath();
        }
        auto dialogs = m_services.Dialogs;
        co_await dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("Tun_PreflightErrorTitle")), message, nullptr);
        co_return false;
    }
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    auto tun = services.Tun;
    // Holds the service and not this object, which may go while the pool is at work.
    auto reset = [tun]() { tun->ResetTunDnsServers(); };
    co_await AsyncTasks::runOnPool(std::move(reset));
    if (!alive)
        co_return false;
    co_await services.Proxy->ClearProxyAsync();
    co_return bool(alive);
}

// The shared pointer keeps the settings valid across the waits. A route removal that throws is
// logged on the pool and does not end this method, so the saved host is cleared in that case too.
QCoro::Task<void> TunSession::CleanupPersistedTunRoutesAsync(std::shared_ptr<AppSettings> settings)
{
    if (isBlank(settings->LastTunServerHost))
        co_return;
    const auto alive = m_lifetime.alive();
    co_await CleanupTunRoutesOnPoolAsync();
    if (!alive)
        co_return;
    settings->LastTunServerHost = std::nullopt;
    co_await m_panel.TrySaveSettingsAsync(settings);
}

QCoro::Task<void> TunSession::CleanupTunStateAsync()
{
    const auto alive = m_lifetime.alive();
    auto store = m_services.Settings;
    // Routes first: their host may come from the cached settings, and resetting LastTunServerHost
    // earlier could leave nothing to clean.
    co_await CleanupTunRoutesOnPoolAsync();
    if (!alive)
        co_return;
    std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
    if (!alive)
        co_return;
    settings->IsTunMode = false;
    settings->LastTunServerHost = std::nullopt;
    co_await m_panel.TrySaveSettingsAsync(settings);
}

QCoro::Task<void> TunSession::CleanupTunRoutesOnPoolAsync()
{
    // The host is read here, the routes are cleaned on the pool with nothing of
    // the panel in hand, and the host is forgotten back here.
    const NullableString host = ResolveTunServerHostForCleanup();
    if (isBlank(host))
        co_return;
    const auto alive = m_lifetime.alive();
    auto tun = m_services.Tun;
    // Takes its own copy of the host and catches inside the task, so a failed removal still lets
    // the code after the wait forget the host.
    auto cleanup = [tun, host = *host]() {
        try {
            tun->CleanupTunRoutes(host);
        } catch (const std::exception& e) {
            qCWarning(lcViewModels) << "TUN route clean-up failed:" << e.what();
        }
    };
    co_await AsyncTasks::runOnPool(std::move(cleanup));
    if (alive)
        m_panel.CurrentTunServerHost = std::nullopt;
}

// Blocking counterpart of CleanupTunRoutesOnPoolAsync: the calling thread removes the routes, and
// the host is forgotten whether or not that succeeded.
void TunSession::CleanupTunRoutesSafely()
{
    const NullableString host = ResolveTunServerHostForCleanup();
    if (isBlank(host))
        return;
    try {
        m_services.Tun->CleanupTunRoutes(*host);
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "TUN route clean-up failed:" << e.what();
    }
    m_panel.CurrentTunServerHost = std::nullopt;
}

// The panel's host wins over the saved one. The result can still be null or blank, so callers test
// it before they dereference it.
NullableString TunSession::ResolveTunServerHostForCleanup()
{
    if (!isBlank(m_panel.CurrentTunServerHost))
        return m_panel.CurrentTunServerHost;
    // Answered from the store's cache: this may run on the pool or at exit, where
    // nothing may wait for the UI thread.
    auto settings = m_services.Settings->CachedSettings();
    if (!settings)
        return std::nullopt;
    return settings->LastTunServerHost;
}

// Without administrator rights the routes are left alone and just the panel's host is forgotten.
// The saved host is neither used nor changed.
void TunSession::CleanupCurrentTunRoutesWithoutElevation()
{
    if (!isBlank(m_panel.CurrentTunServerHost) && m_services.Elevation->IsAdministrator()) {
        try {
            m_services.Tun->CleanupTunRoutes(*m_panel.CurrentTunServerHost);
        } catch (const std::exception& e) {
            qCWarning(lcViewModels) << "TUN route clean-up at exit failed:" << e.what();
        }
    }
    m_panel.CurrentTunServerHost = std::nullopt;
}

void TunSession::CleanupTunOnExit(bool currentSessionOnly)
{
    if (currentSessionOnly) {
        CleanupCurrentTunRoutesWithoutElevation();
        return;
    }
    try {
        // Reads LastTunServerHost from the same cached settings, so it has to run before they are
        // reset below.
        CleanupTunRoutesSafely();
        auto settings = m_services.Settings->CachedSettings();
        if (!settings)
            return;
        settings->IsTunMode = false;
        settings->LastTunServerHost = std::nullopt;
        if (!m_services.Settings->SaveSettings(settings))
            qCInfo(lcViewModels) << "Settings were not saved at exit: the store refused them";
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "TUN clean-up at exit failed:" << e.what();
    }
}
