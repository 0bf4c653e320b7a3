/*
 * Moves a session between idle and running. The entry points (start/stop, switch, jump list, core
 * exit) take the shared session gate, look at the panel again, and then use
 * StopCurrentSessionAsync and StartSelectedServerAsync, which expect the gate to be held already.
 * Exceptions from those two are mostly kept until the catch block is left, since co_await is not
 * allowed in a handler, and then roll the session back to idle. The panel's running flag is
 * changed last in both directions.
 */
#include "viewmodels/SessionRoad.h"

#include "config/BuiltXrayConfig.h"
#include "config/XrayConfigBuilder.h"
#include "models/AppSettings.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "system/LoopbackPort.h"
#include "util/AsyncMutex.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/ISessionCore.h"
#include "viewmodels/ISystemProxy.h"
#include "viewmodels/ReapplyingScope.h"
#include "viewmodels/UserErrorText.h"
#include "viewmodels/ViewModelsLog.h"

SessionRoad::SessionRoad(ControlPanelViewModel& panel, ControlPanelViewModel::Services services, std::shared_ptr<AsyncMutex> gate,
                         const AsyncTasks::Lifetime& lifetime)
    : m_panel(panel)
    , m_services(std::move(services))
    , m_sessionGate(std::move(gate))
    , m_lifetime(lifetime)
{}

QCoro::Task<void> SessionRoad::StartStop()
{
    if (!m_panel.CanStartStop())
        co_return;
    const auto alive = m_lifetime.alive();
    const bool wasRunning = m_panel.IsRunning();
    std::exception_ptr escaped;
    try {
        auto gateOwner = m_sessionGate;
        auto gate = co_await gateOwner->lockAsync();
        // The request was for the state seen before the wait. If two starts queue up, both note
        // false; the second finds the session running, true against false, and leaves instead of
        // stopping it.
        if (!alive || m_panel.IsRunning() != wasRunning)
            co_return;
        ReapplyingScope reapplying(m_panel, alive);
        if (wasRunning) {
            co_await StopCurrentSessionAsync();
        } else {
            // A failed start is caught here so that its roll-back runs with the gate and the
            // reapplying mark still held.
            std::exception_ptr startFailure;
            try {
                co_await StartSelectedServerAsync(nullptr);
            } catch (...) {
                startFailure = std::current_exception();
            }
            if (startFailure && alive)
                co_await HandleStartStopFailureAsync(startFailure);
        }
    } catch (...) {
        escaped = std::current_exception();
    }
    if (!escaped || !alive)
        co_return;
    try {
        // Reached by a failed stop or by a roll-back that threw itself. The gate was released when
        // the try block was left.
        co_await HandleStartStopFailureAsync(escaped);
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Start/stop failure could not be shown:" << e.what();
    }
}

// Starts the given server, or the selected one for null. False means the start was given up: no
// server, a failed preflight, a core that refused, or the panel gone. Exceptions are left to the
// caller, and so is resetting a panel that still shows an earlier session.
QCoro::Task<bool> SessionRoad::StartSelectedServerAsync(ServerPtr server)
{
    const auto alive = m_lifetime.alive();
    if (!server)
        server = m_panel.SelectedServerProvider ? m_panel.SelectedServerProvider() : nullptr;
    if (!server) {
        co_await ShowError(QStringLiteral("Error_NoServer"), Loc::GetString(QStringLiteral("Error_NoServerMsg")));
        co_return false;
    }
    // Read once, so that the preflight, the configuration and the steps after the start agree even
    // if the panel's mode changes during a wait.
    const bool tunMode = m_panel.IsTunMode();
    auto services = m_services;
    std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
    if (!alive)
        co_return false;
    ApplyLiveSessionState(*settings, tunMode);
    if (settings->WantsAutoConnectTarget())
        settings->LastAutoConnectServerId = server->Id();

    if (tunMode) {
        const bool ready = co_await m_panel.RunTunPreflightAsync();
        if (!alive || !ready)
            co_return false;
        // Works on the settings as loaded, before LastTunServerHost is replaced further down.
        co_await m_panel.CleanupPersistedTunRoutesAsync(settings);
        if (!alive)
            co_return false;
    }

    BuiltXrayConfig built = co_await BuildForNextStartAsync(server, settings, tunMode);
    if (!alive)
        co_return false;
    const bool started = co_await services.Core->StartAsync(built);
    if (!alive)
        co_return false;
    if (!started) {
        QString reason = m_services.Core->LastError();
        if (reason.isEmpty())
            reason = Loc::GetString(QStringLiteral("Error_XrayStartFailed"));
        co_await ShowError(QStringLiteral("Error_StartFailed"), reason);
        co_return false;
    }

    if (tunMode) {
        m_panel.CurrentTunServerHost = built.FirstHopHost;
        // The stored host belongs to a TUN session; the proxy branch clears it so that an old one
        // is not left behind.
        settings->LastTunServerHost = built.FirstHopHost;
        co_await TrySaveSettingsAsync(settings);
    } else {
        settings->LastTunServerHost = std::nullopt;
        // Set only after the core has started, so programs are not pointed at a port before the
        // core is there to serve it.
        co_await ApplySystemProxy(built.SystemProxyPort);
        if (!alive)
            co_return false;
        co_await TrySaveSettingsAsync(settings);
    }
    if (!alive)
        co_return false;
    // The running flag goes last: whoever reacts to it finds the server, the text and the port
    // already filled in.
    m_panel.ActiveServer = server;
    m_panel.RunningStatusText = server->Name().value_or(QString());
    m_panel.ActiveLocalProxyPort = built.SystemProxyPort;
    m_panel.SetIsRunning(true);
    co_return true;
}

void SessionRoad::ApplyLiveSessionState(AppSettings& settings, std::optional<bool> tunOverride) const
{
    settings.LocalMixedPort = m_panel.LocalPort();
    settings.AllowLanConnections = m_panel.AllowLanConnections();
    settings.RoutingMode = m_panel.RoutingMode();
    // An override wins over the panel: true with the panel at false gives true, while nullopt
    // takes the panel's value.
    settings.IsTunMode = tunOverride.value_or(m_panel.IsTunMode());
}

QCoro::Task<void> SessionRoad::ApplySystemProxy(std::optional<int> port)
{
    // Does nothing when the user has the system proxy off or the configuration has no proxy port,
    // so callers need not check either.
    if (m_panel.IsSystemProxyEnabled() && port) {
        auto proxy = m_services.Proxy;
        co_await proxy->SetProxyAsync(QStringLiteral("127.0.0.1"), *port);
    }
}

QCoro::Task<BuiltXrayConfig> SessionRoad::BuildForNextStartAsync(ServerPtr server, std::shared_ptr<AppSettings> settings, bool tunMode)
{
    const auto alive = m_lifetime.alive();
    auto profiles = m_services.Profiles;
    const NullableString profile = co_await profiles->LoadActiveAsync(*settings, tunMode);
    // The caller that finds the panel gone drops what is made here.
    const ServerList servers = alive && m_panel.ServersProvider ? m_panel.ServersProvider() : ServerList();
    // Picked anew for each build, so two builds of the same server can differ in this port.
    const int apiPort = LoopbackPort::PickFree();
    // servers is a local of this coroutine: the pointer is good for the Build call only, and the
    // result must not keep it.
    co_return XrayConfigBuilder::Build(*server, *settings, apiPort, &servers, profile);
}

QCoro::Task<void> SessionRoad::TrySaveSettingsAsync(std::shared_ptr<AppSettings> settings)
{
    auto store = m_services.Settings;
    // A refused or failed save is only logged, so a session that has started keeps running.
    // Exceptions not derived from std::exception still reach the caller.
    try {
        const bool saved = co_await store->SaveSettingsAsync(settings);
        if (!saved)
            qCInfo(lcViewModels) << "Settings were not saved: the store refused them";
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Settings could not be saved:" << e.what();
    }
}

QCoro::Task<void> SessionRoad::StopCurrentSessionAsync()
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    // The desktop's proxy goes first, as at exit: the clean-up after it saves
    // settings on the shared pool, where long work (an update download, a big
    // read) can hold it, and until the clear every program keeps sending its
    // traffic to a core that is going away.
    if (m_panel.IsSystemProxyEnabled() && !m_panel.IsTunMode()) {
        co_await services.Proxy->ClearProxyAsync();
        if (!alive)
            co_return;
    }
    // Not tied to the current mode: this runs for proxy sessions too, and before the core is
    // stopped.
    co_await m_panel.CleanupTunStateAsync();
    if (!alive)
        co_return;
    co_await services.Core->StopAsync();
    if (!alive)
        co_return;
    // Reached only when the steps above succeeded. If one throws, the panel still says running and
    // the caller has to finish the job.
    ResetSessionState();
}

void SessionRoad::ResetSessionState()
{
    m_panel.ActiveServer = nullptr;
    m_panel.RunningStatusText.clear();
    m_panel.ActiveLocalProxyPort = std::nullopt;
    m_panel.SetIsRunning(false);
}

QCoro::Task<void> SessionRoad::HandleStartStopFailureAsync(std::exception_ptr error)
{
    const QString message = UserErrorText::Of(error);
    qCWarning(lcViewModels) << "Session start/stop failed:" << message;
    co_await EndSessionAndTellAsync(QStringLiteral("Error_StartFailed"), message);
}

QCoro::Task<void> SessionRoad::EndSessionAndTellAsync(QString titleKey, QString message)
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    // A failure can come before the core started or after it, so its own state decides whether
    // there is anything to stop.
    if (services.Core->IsRunning())
        co_await services.Core->StopAsync();
    if (!alive)
        co_return;
    // Unlike a normal stop, this does not ask the panel's mode first: the failed step may have
    // come after the proxy was set.
    co_await services.Proxy->ClearProxyAsync();
    if (!alive)
        co_return;
    // Reset before the dialog, so the panel is already idle while the error is on screen.
    ResetSessionState();
    co_await ShowError(titleKey, message);
}

QCoro::Task<void> SessionRoad::HandleCoreExitedAsync(QString reason)
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    {
        // The gate belongs to this inner block, so it is free again before the dialog at the end;
        // an open message does not hold up the next start.
        auto gateOwner = m_sessionGate;
        auto gate = co_await gateOwner->lockAsync();
        // A stop, switch or start that held the gate first has already dealt with it.
        if (!alive || !m_panel.IsRunning() || services.Core->IsRunning())
            co_return;
        qCWarning(lcViewModels) << "The core of the running session exited; ending the session";
        ReapplyingScope reapplying(m_panel, alive);
        bool stopped = false;
        try {
            co_await StopCurrentSessionAsync();
            stopped = true;
        } catch (...) {
            qCWarning(lcViewModels) << "Ending the session after the core exited failed:" << UserErrorText::Of(std::current_exception());
        }
        if (!alive)
            co_return;
        // The core is gone whatever the stop managed, so the proxy is cleared and the panel reset
        // here. Otherwise it would show a running session without a core.
        if (!stopped) {
            co_await services.Proxy->ClearProxyAsync();
            if (!alive)
                co_return;
            ResetSessionState();
        }
    }
    co_await ShowError(QStringLiteral("Error_SessionEnded"), reason);
}

QCoro::Task<void> SessionRoad::SwitchToSelectedServerAsync()
{
    auto selected = m_panel.SelectedServerProvider ? m_panel.SelectedServerProvider() : nullptr;
    // A first check without waiting: a switch asked for while another change is under way is
    // dropped, not queued.
    if (!m_panel.IsRunning() || m_panel.IsReapplying() || !selected || selected == m_panel.ActiveServer)
        co_return;
    const auto alive = m_lifetime.alive();
    auto gateOwner = m_sessionGate;
    auto gate = co_await gateOwner->lockAsync();
    if (!alive)
        co_return;
    // Both the selection and the session may have changed during the wait, so the question is
    // asked again under the gate.
    selected = m_panel.SelectedServerProvider ? m_panel.SelectedServerProvider() : nullptr;
    if (!m_panel.IsRunning() || !selected || selected == m_panel.ActiveServer)
        co_return;
    ReapplyingScope reapplying(m_panel, alive);
    std::exception_ptr failure;
    try {
        co_await StopCurrentSessionAsync();
        // Null makes the start read the selection afresh, so a server picked while the old session
        // was stopping is the one used.
        if (alive)
            co_await StartSelectedServerAsync(nullptr);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive)
        co_await HandleStartStopFailureAsync(failure);
}

QCoro::Task<void> SessionRoad::ConnectFromJumpListAsync(QString targetId, std::function<bool()> selectTarget, bool forceSystemProxy)
{
    const auto alive = m_lifetime.alive();
    auto gateOwner = m_sessionGate;
    auto gate = co_await gateOwner->lockAsync();
    if (!alive)
        co_return;
    ReapplyingScope reapplying(m_panel, alive);
    // Selects the target first and only then asks whether a start is possible. A missing callback
    // counts as no.
    auto select = [&]() { return selectTarget && selectTarget() && m_panel.CanStartProvider && m_panel.CanStartProvider(); };

    std::exception_ptr failure;
    bool unavailable = false;
    try {
        if (!select()) {
            unavailable = true;
        } else {
            // Both must agree. A panel that says running over a dead core does not count as
            // connected, so even the same target is stopped and started again.
            const bool coreAlive = m_panel.IsRunning() && m_services.Core->IsRunning();
            if (coreAlive && m_panel.ActiveServer && m_panel.ActiveServer->Id() == targetId)
                co_return;
            if (m_panel.IsRunning()) {
                co_await StopCurrentSessionAsync();
                if (!alive)
                    co_return;
            }
            // The mode is forced only when no live session was found on entry; a switch from a
            // live one keeps the user's mode. It comes after the stop, because the stop reads
            // these same two settings to decide whether to clear the proxy.
            if (forceSystemProxy && !coreAlive) {
                // Raised just around the setter, so this change can be told apart from the user's
                // own toggle.
                m_panel.SuppressTunToggle = true;
                m_panel.SetIsTunMode(false);
                m_panel.SuppressTunToggle = false;
                m_panel.SetIsSystemProxyEnabled(true);
            }
            // The stop above waits, and the target may have gone or the selection moved meanwhile.
            // A failure here leaves the old session stopped, whereas a failure of the first
            // select() leaves it running.
            if (!select())
                unavailable = true;
            else
                co_await StartSelectedServerAsync(nullptr);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (unavailable && !failure) {
        qCInfo(lcViewModels) << "Jump-list target is missing or cannot be started";
        co_await ShowError(QStringLiteral("JumpList_Title"), Loc::GetString(QStringLiteral("JumpList_Unavailable")));
    }
    if (failure)
        co_await HandleStartStopFailureAsync(failure);
}

QCoro::Task<void> SessionRoad::ShowError(QString titleKey, QString message)
{
    // Holds the dialog service for as long as the message is open, even if the panel goes.
    // titleKey is looked up here, while message must already be text for the user.
    auto dialogs = m_services.Dialogs;
    co_await dialogs->ShowErrorAsync(Loc::GetString(titleKey), message, nullptr);
}
