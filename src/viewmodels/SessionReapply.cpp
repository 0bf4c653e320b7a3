/*
 * Brings changed settings to a session that is already running. ReapplyRoutingAsync waits for the
 * session gate, then either builds a new configuration and hands it to the core, or in TUN mode
 * stops the session and starts it again through the session road. A failure caught on the way
 * becomes a message that ends the session, so the panel does not go on showing one whose core
 * refused the new configuration.
 */
#include "viewmodels/SessionReapply.h"

#include "config/BuiltXrayConfig.h"
#include "models/AppSettings.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "util/AsyncMutex.h"
#include "viewmodels/ISessionCore.h"
#include "viewmodels/ReapplyingScope.h"
#include "viewmodels/SessionRoad.h"
#include "viewmodels/UserErrorText.h"
#include "viewmodels/ViewModelsLog.h"

SessionReapply::SessionReapply(ControlPanelViewModel& panel, SessionRoad& road, ControlPanelViewModel::Services services,
                               std::shared_ptr<AsyncMutex> gate, const AsyncTasks::Lifetime& lifetime)
    : m_panel(panel)
    , m_road(road)
    , m_services(std::move(services))
    , m_sessionGate(std::move(gate))
    , m_lifetime(lifetime)
{}

QCoro::Task<void> SessionReapply::ReapplyRoutingAsync()
{
    if (!m_panel.IsRunning() || !m_panel.ActiveServer)
        co_return;
    const auto alive = m_lifetime.alive();
    // These copies live in the coroutine frame and stay usable if the panel goes during a wait.
    // gateOwner is declared before gate, so the lock is released before this reference to the
    // mutex is dropped.
    auto services = m_services;
    auto gateOwner = m_sessionGate;
    auto gate = co_await gateOwner->lockAsync();
    if (!alive)
        co_return;
    // Read only once the gate is held: whoever had it before may have stopped the session or
    // changed its server.
    ServerPtr server = m_panel.ActiveServer;
    if (!m_panel.IsRunning() || !server)
        co_return;
    if (m_panel.IsTunMode()) {
        // Runs with the gate still held; the TUN path does not take it itself.
        co_await ReapplyTunSessionAsync(server);
        co_return;
    }
    ReapplyingScope reapplying(m_panel, alive);
    // Failures are carried out of the try block because a catch handler cannot contain co_await.
    NullableString failure;
    try {
        std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
        if (!alive)
            co_return;
        m_road.ApplyLiveSessionState(*settings, std::nullopt);
        BuiltXrayConfig built = co_await m_road.BuildForNextStartAsync(server, settings, settings->IsTunMode);
        if (!alive)
            co_return;
        const bool started = co_await services.Core->StartAsync(built);
        if (!alive)
            co_return;
        // The port may be a new one, so the panel and the desktop's proxy both have to follow it.
        if (started) {
            m_panel.ActiveLocalProxyPort = built.SystemProxyPort;
            co_await m_road.ApplySystemProxy(built.SystemProxyPort);
            if (!alive)
                co_return;
            m_panel.RaisePropertyChanged(QStringLiteral("ActiveLocalProxyUrl"));
        } else {
            failure = services.Core->LastError();
            if (failure->isEmpty())
                failure = Loc::GetString(QStringLiteral("Error_XrayReapplyFailed"));
        }
    } catch (...) {
        failure = UserErrorText::Of(std::current_exception());
    }
    if (failure && alive)
        co_await HandleReapplyFailureAsync(*failure);
}

QCoro::Task<void> SessionReapply::ReapplyTunSessionAsync(ServerPtr server)
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    ReapplyingScope reapplying(m_panel, alive);
    std::exception_ptr failure;
    try {
        co_await m_panel.CleanupTunStateAsync();
        if (!alive)
            co_return;
        co_await services.Core->StopAsync();
        if (!alive)
            co_return;
        // The server is passed explicitly, so the session comes back on the one it was using even
        // if another is selected by now.
        const bool started = co_await m_road.StartSelectedServerAsync(server);
        if (!alive)
            co_return;
        // The old core is already stopped here; without the reset the panel would still say
        // running.
        if (!started)
            m_road.ResetSessionState();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive)
        co_await m_road.HandleStartStopFailureAsync(failure);
}

QCoro::Task<void> SessionReapply::ReapplyQuietlyAsync()
{
    try {
        // The failure handler runs outside the try block of ReapplyRoutingAsync, so what it throws
        // arrives here and is logged.
        co_await ReapplyRoutingAsync();
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Reapply after a settings change failed:" << e.what();
    }
}

QCoro::Task<void> SessionReapply::HandleReapplyFailureAsync(QString message)
{
    qCWarning(lcViewModels) << "Reapply failed:" << message;
    co_await m_road.EndSessionAndTellAsync(QStringLiteral("Error_ReapplyFailed"), message);
}
