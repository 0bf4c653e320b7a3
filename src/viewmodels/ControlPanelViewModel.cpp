#include "viewmodels/ControlPanelViewModel.h"

#include "config/BuiltXrayConfig.h"
#include "config/XrayConfigBuilder.h"
#include "models/AppSettings.h"
#include "models/AsyncRelayCommand.h"
#include "models/RelayCommand.h"
#include "storage/ConfigProfileStore.h"
#include "storage/GlobalHotkeyStore.h"
#include "storage/ProtocolColorStore.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "system/LoopbackPort.h"
#include "util/TextRules.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ConfigProfileViewModel.h"
#include "viewmodels/CustomRulesViewModel.h"
#include "viewmodels/IAppUpdater.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/IElevation.h"
#include "viewmodels/ISessionCore.h"
#include "viewmodels/IShell.h"
#include "viewmodels/ISystemProxy.h"
#include "viewmodels/IThemeHelper.h"
#include "viewmodels/ITunControl.h"
#include "viewmodels/UserErrorText.h"
#include "viewmodels/ViewModelsLog.h"

#include <QCoreApplication>
#include <QPointer>

#include <stdexcept>

namespace {

bool isBlank(const NullableString& text)
{
    return !text || text->trimmed().isEmpty();
}

// Sets IsReapplying back to false when a gated operation leaves its work, however
// it leaves it. Declared after the gate's guard so that it runs first.
class ReapplyingScope
{
public:
    explicit ReapplyingScope(std::function<void()> reset) : m_reset(std::move(reset)) {}
    ~ReapplyingScope() { m_reset(); }
    ReapplyingScope(const ReapplyingScope&) = delete;
    ReapplyingScope& operator=(const ReapplyingScope&) = delete;

private:
    std::function<void()> m_reset;
};

} // namespace

ControlPanelViewModel::ControlPanelViewModel(Services services, QObject* parent) : ObservableObject(parent), m_services(std::move(services))
{
    SetStartStopButtonContent(Loc::GetString(QStringLiteral("ControlPanel_Start")));
    SetLocalPort(16890);
    SetRoutingModeValue(QStringLiteral("smart"));
    SetIsSystemProxyEnabled(true);
    if (m_services.Core) {
        QPointer<ControlPanelViewModel> self(this);
        m_services.Core->SetUnexpectedExitHandler([self](const QString& reason) {
            if (self)
                AsyncTasks::detach(self->HandleCoreExitedAsync(reason), QStringLiteral("Core exit"));
        });
    }
}

ControlPanelViewModel::~ControlPanelViewModel()
{
    if (m_services.Core)
        m_services.Core->SetUnexpectedExitHandler({});
}

// ---------------------------------------------------------------- setters

void ControlPanelViewModel::SetIsRunning(bool value)
{
    static const PropertyNames names("IsRunning");
    SetProperty(m_isRunning, value, names, [this, value] { OnIsRunningChanged(value); });
}

void ControlPanelViewModel::OnIsRunningChanged(bool value)
{
    SetStartStopButtonContent(Loc::GetString(value ? QStringLiteral("ControlPanel_Stop") : QStringLiteral("ControlPanel_Start")));
    SetStartStopButtonChecked(value);
    OnPropertyChanged(QStringLiteral("StatusText"));
    OnPropertyChanged(QStringLiteral("IsModeToggleEnabled"));
    OnPropertyChanged(QStringLiteral("IsBuiltInConfigEnabled"));
    OnPropertyChanged(QStringLiteral("IsTunToggleEnabled"));
    RequeryStartStop();
    // Not a stored property of its own: the URL follows the session.
    OnPropertyChanged(QStringLiteral("ActiveLocalProxyUrl"));
}

void ControlPanelViewModel::SetIsReapplying(bool value)
{
    static const PropertyNames names("IsReapplying", {"IsModeToggleEnabled", "IsBuiltInConfigEnabled", "IsTunToggleEnabled", "StatusText"});
    SetProperty(m_isReapplying, value, names, nullptr, [this] { RequeryStartStop(); });
}

void ControlPanelViewModel::SetIsTunMode(bool value)
{
    static const PropertyNames names("IsTunMode");
    SetProperty(m_isTunMode, value, names, [this, value] { OnIsTunModeChanged(value); });
}

void ControlPanelViewModel::OnIsTunModeChanged(bool value)
{
    RaiseProfileDependents();
    OnPropertyChanged(QStringLiteral("IsModeToggleEnabled"));
    if (SuppressTunToggle)
        return;
    // Runs at once up to its first wait; it may set IsTunMode back before this
    // setter announces its own change.
    AsyncTasks::detach(HandleTunToggleAsync(value), QStringLiteral("TUN toggle"));
}

void ControlPanelViewModel::SetIsSystemProxyEnabled(bool value)
{
    static const PropertyNames names("IsSystemProxyEnabled", {"IsGlobalProxyChecked", "IsNoTakeoverChecked"});
    SetProperty(m_isSystemProxyEnabled, value, names);
}

void ControlPanelViewModel::SetLocalPort(int value)
{
    static const PropertyNames names("LocalPort");
    SetProperty(m_localPort, value, names);
}

void ControlPanelViewModel::SetAllowLanConnections(bool value)
{
    static const PropertyNames names("AllowLanConnections");
    SetProperty(m_allowLanConnections, value, names);
}

void ControlPanelViewModel::SetRoutingModeValue(const QString& value)
{
    static const PropertyNames names("RoutingMode", {"RoutingModeText"});
    SetProperty(m_routingMode, value, names);
}

void ControlPanelViewModel::SetIsUpdateAvailable(bool value)
{
    static const PropertyNames names("IsUpdateAvailable", {"UpdateBadgeVisibility", "UpdateMenuText"});
    SetProperty(m_isUpdateAvailable, value, names);
}

void ControlPanelViewModel::SetStartStopButtonContent(const QString& value)
{
    static const PropertyNames names("StartStopButtonContent");
    SetProperty(m_startStopButtonContent, value, names);
}

void ControlPanelViewModel::SetStartStopButtonChecked(bool value)
{
    static const PropertyNames names("StartStopButtonChecked");
    SetProperty(m_startStopButtonChecked, value, names);
}

void ControlPanelViewModel::RaiseProfileDependents()
{
    OnPropertyChanged(QStringLiteral("IsCustomConfigActive"));
    OnPropertyChanged(QStringLiteral("IsBuiltInConfigEnabled"));
    OnPropertyChanged(QStringLiteral("RoutingModeText"));
}

void ControlPanelViewModel::RequeryStartStop()
{
    OnPropertyChanged(QStringLiteral("CanStartStop"));
    RequeryCommands({m_startStopCommand});
}

// ---------------------------------------------------------------- computed

bool ControlPanelViewModel::CanStartStop() const
{
    if (m_isReapplying)
        return false;
    if (m_isRunning)
        return true;
    return CanStartProvider && CanStartProvider();
}

QString ControlPanelViewModel::StatusText() const
{
    if (m_isReapplying)
        return Loc::GetString(QStringLiteral("ControlPanel_StatusApplying"));
    if (m_isRunning)
        return RunningStatusText;
    return Loc::GetString(QStringLiteral("ControlPanel_StatusNotRunning"));
}

bool ControlPanelViewModel::IsModeToggleEnabled() const
{
    return !(m_isReapplying || (m_isRunning && m_isTunMode));
}

bool ControlPanelViewModel::IsTunToggleEnabled() const
{
    return !m_isRunning && !m_isReapplying;
}

bool ControlPanelViewModel::IsCustomConfigActive() const
{
    return m_isTunMode ? IsTunProfileActive : IsProxyProfileActive;
}

bool ControlPanelViewModel::IsBuiltInConfigEnabled() const
{
    return !m_isReapplying && !IsCustomConfigActive();
}

QString ControlPanelViewModel::RoutingModeText() const
{
    if (IsCustomConfigActive())
        return Loc::GetString(QStringLiteral("ControlPanel_RoutingCustom"));
    if (m_routingMode == QLatin1String("global"))
        return Loc::GetString(QStringLiteral("ControlPanel_RoutingGlobal"));
    return Loc::GetString(QStringLiteral("ControlPanel_RoutingSmart"));
}

Visibility ControlPanelViewModel::UpdateBadgeVisibility() const
{
    return m_isUpdateAvailable ? Visibility::Visible : Visibility::Collapsed;
}

QString ControlPanelViewModel::UpdateMenuText() const
{
    const QString version = AvailableUpdate ? AvailableUpdate->NewVersion.toString() : QString();
    try {
        return Loc::Format(QStringLiteral("ControlPanel_UpdateFound"), {version});
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Update menu text could not be formatted:" << e.what();
        return Loc::GetString(QStringLiteral("ControlPanel_UpdateFound"));
    }
}

NullableString ControlPanelViewModel::ActiveLocalProxyUrl() const
{
    if (!m_isRunning || !ActiveLocalProxyPort)
        return std::nullopt;
    return QStringLiteral("http://127.0.0.1:") + QString::number(*ActiveLocalProxyPort);
}

// ---------------------------------------------------------------- commands

AsyncRelayCommand* ControlPanelViewModel::StartStopCommand()
{
    if (!m_startStopCommand) {
        m_startStopCommand = new AsyncRelayCommand(
            AsyncRelayCommand::Factory([this]() { return StartStop(); }), [this]() { return CanStartStop(); }, this);
    }
    return m_startStopCommand;
}

AsyncRelayCommand* ControlPanelViewModel::EditLocalPortCommand()
{
    if (!m_editLocalPortCommand)
        m_editLocalPortCommand = new AsyncRelayCommand(AsyncRelayCommand::Factory([this]() { return EditLocalPort(); }), {}, this);
    return m_editLocalPortCommand;
}

AsyncRelayCommand* ControlPanelViewModel::ShowDnsSettingsCommand()
{
    if (!m_showDnsSettingsCommand)
        m_showDnsSettingsCommand = new AsyncRelayCommand(AsyncRelayCommand::Factory([this]() { return ShowDnsSettings(); }), {}, this);
    return m_showDnsSettingsCommand;
}

AsyncRelayCommand* ControlPanelViewModel::SetRoutingModeCommand()
{
    if (!m_setRoutingModeCommand)
        m_setRoutingModeCommand = new AsyncRelayCommand(
            AsyncRelayCommand::ParameterFactory([this](const QVariant& mode) { return SetRoutingMode(mode.toString()); }), {}, this);
    return m_setRoutingModeCommand;
}

AsyncRelayCommand* ControlPanelViewModel::SetProxyModeCommand()
{
    if (!m_setProxyModeCommand)
        m_setProxyModeCommand = new AsyncRelayCommand(
            AsyncRelayCommand::ParameterFactory([this](const QVariant& mode) { return SetProxyMode(mode.toString()); }), {}, this);
    return m_setProxyModeCommand;
}

RelayCommand* ControlPanelViewModel::ShowLogsCommand()
{
    if (!m_showLogsCommand)
        m_showLogsCommand = new RelayCommand(RelayCommand::Action([this]() { ShowLogs(); }), {}, this);
    return m_showLogsCommand;
}

RelayCommand* ControlPanelViewModel::ShowPersonalizeCommand()
{
    if (!m_showPersonalizeCommand)
        m_showPersonalizeCommand = new RelayCommand(RelayCommand::Action([this]() { ShowPersonalize(); }), {}, this);
    return m_showPersonalizeCommand;
}

RelayCommand* ControlPanelViewModel::ShowCustomRulesCommand()
{
    if (!m_showCustomRulesCommand)
        m_showCustomRulesCommand = new RelayCommand(RelayCommand::Action([this]() { ShowCustomRules(); }), {}, this);
    return m_showCustomRulesCommand;
}

RelayCommand* ControlPanelViewModel::ShowConfigProfilesCommand()
{
    if (!m_showConfigProfilesCommand)
        m_showConfigProfilesCommand = new RelayCommand(RelayCommand::Action([this]() { ShowConfigProfiles(); }), {}, this);
    return m_showConfigProfilesCommand;
}

AsyncRelayCommand* ControlPanelViewModel::UpdateAppCommand()
{
    if (!m_updateAppCommand)
        m_updateAppCommand = new AsyncRelayCommand(AsyncRelayCommand::Factory([this]() { return UpdateAppAsync(); }), {}, this);
    return m_updateAppCommand;
}

// ---------------------------------------------------------------- session road

QCoro::Task<void> ControlPanelViewModel::StartStop()
{
    if (!CanStartStop())
        co_return;
    const auto alive = m_lifetime.alive();
    const bool wasRunning = m_isRunning;
    std::exception_ptr escaped;
    try {
        auto gateOwner = m_sessionGate;
        auto gate = co_await gateOwner->lockAsync();
        if (!alive || m_isRunning != wasRunning)
            co_return;
        SetIsReapplying(true);
        ReapplyingScope reapplying([this, alive] {
            if (alive)
                SetIsReapplying(false);
        });
        if (wasRunning) {
            co_await StopCurrentSessionAsync();
        } else {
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
        co_await HandleStartStopFailureAsync(escaped);
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Start/stop failure could not be shown:" << e.what();
    }
}

QCoro::Task<bool> ControlPanelViewModel::StartSelectedServerAsync(ServerPtr server)
{
    const auto alive = m_lifetime.alive();
    if (!server)
        server = SelectedServerProvider ? SelectedServerProvider() : nullptr;
    if (!server) {
        co_await ShowError(QStringLiteral("Error_NoServer"), Loc::GetString(QStringLiteral("Error_NoServerMsg")));
        co_return false;
    }
    const bool tunMode = m_isTunMode;
    auto services = m_services;
    std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
    if (!alive)
        co_return false;
    ApplyLiveSessionState(*settings, tunMode);
    if (settings->WantsAutoConnectTarget())
        settings->LastAutoConnectServerId = server->Id();

    if (tunMode) {
        const bool ready = co_await RunTunPreflightAsync();
        if (!alive || !ready)
            co_return false;
        co_await CleanupPersistedTunRoutesAsync(settings);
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
        CurrentTunServerHost = built.FirstHopHost;
        settings->LastTunServerHost = built.FirstHopHost;
        co_await TrySaveSettingsAsync(settings);
    } else {
        settings->LastTunServerHost = std::nullopt;
        co_await ApplySystemProxy(built.SystemProxyPort);
        if (!alive)
            co_return false;
        co_await TrySaveSettingsAsync(settings);
    }
    if (!alive)
        co_return false;
    ActiveServer = server;
    RunningStatusText = server->Name().value_or(QString());
    ActiveLocalProxyPort = built.SystemProxyPort;
    SetIsRunning(true);
    co_return true;
}

void ControlPanelViewModel::ApplyLiveSessionState(AppSettings& settings, std::optional<bool> tunOverride) const
{
    settings.LocalMixedPort = m_localPort;
    settings.AllowLanConnections = m_allowLanConnections;
    settings.RoutingMode = m_routingMode;
    settings.IsTunMode = tunOverride.value_or(m_isTunMode);
}

QCoro::Task<void> ControlPanelViewModel::ApplySystemProxy(std::optional<int> port)
{
    if (m_isSystemProxyEnabled && port) {
        auto proxy = m_services.Proxy;
        co_await proxy->SetProxyAsync(QStringLiteral("127.0.0.1"), *port);
    }
}

QCoro::Task<BuiltXrayConfig> ControlPanelViewModel::BuildForNextStartAsync(ServerPtr server, std::shared_ptr<AppSettings> settings,
                                                                           bool tunMode)
{
    const auto alive = m_lifetime.alive();
    auto profiles = m_services.Profiles;
    const NullableString profile = co_await profiles->LoadActiveAsync(*settings, tunMode);
    // The caller that finds the panel gone drops what is made here.
    const ServerList servers = alive && ServersProvider ? ServersProvider() : ServerList();
    const int apiPort = LoopbackPort::PickFree();
    co_return XrayConfigBuilder::Build(*server, *settings, apiPort, &servers, profile);
}

QCoro::Task<void> ControlPanelViewModel::TrySaveSettingsAsync(std::shared_ptr<AppSettings> settings)
{
    auto store = m_services.Settings;
    try {
        const bool saved = co_await store->SaveSettingsAsync(settings);
        if (!saved)
            qCInfo(lcViewModels) << "Settings were not saved: the store refused them";
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Settings could not be saved:" << e.what();
    }
}

QCoro::Task<void> ControlPanelViewModel::StopCurrentSessionAsync()
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    co_await CleanupTunStateAsync();
    if (!alive)
        co_return;
    co_await services.Core->StopAsync();
    if (!alive)
        co_return;
    if (m_isSystemProxyEnabled && !m_isTunMode) {
        co_await services.Proxy->ClearProxyAsync();
        if (!alive)
            co_return;
    }
    ResetSessionState();
}

void ControlPanelViewModel::ResetSessionState()
{
    ActiveServer = nullptr;
    RunningStatusText.clear();
    ActiveLocalProxyPort = std::nullopt;
    SetIsRunning(false);
}

QCoro::Task<void> ControlPanelViewModel::HandleStartStopFailureAsync(std::exception_ptr error)
{
    const QString message = UserErrorText::Of(error);
    qCWarning(lcViewModels) << "Session start/stop failed:" << message;
    co_await EndSessionAndTellAsync(QStringLiteral("Error_StartFailed"), message);
}

QCoro::Task<void> ControlPanelViewModel::EndSessionAndTellAsync(QString titleKey, QString message)
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    if (services.Core->IsRunning())
        co_await services.Core->StopAsync();
    if (!alive)
        co_return;
    co_await services.Proxy->ClearProxyAsync();
    if (!alive)
        co_return;
    ResetSessionState();
    co_await ShowError(titleKey, message);
}

QCoro::Task<void> ControlPanelViewModel::HandleCoreExitedAsync(QString reason)
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    {
        auto gateOwner = m_sessionGate;
        auto gate = co_await gateOwner->lockAsync();
        // A stop, switch or start that held the gate first has already dealt with it.
        if (!alive || !m_isRunning || services.Core->IsRunning())
            co_return;
        qCWarning(lcViewModels) << "The core of the running session exited; ending the session";
        SetIsReapplying(true);
        ReapplyingScope reapplying([this, alive] {
            if (alive)
                SetIsReapplying(false);
        });
        bool stopped = false;
        try {
            co_await StopCurrentSessionAsync();
            stopped = true;
        } catch (...) {
            qCWarning(lcViewModels) << "Ending the session after the core exited failed:" << UserErrorText::Of(std::current_exception());
        }
        if (!alive)
            co_return;
        if (!stopped) {
            co_await services.Proxy->ClearProxyAsync();
            if (!alive)
                co_return;
            ResetSessionState();
        }
    }
    co_await ShowError(QStringLiteral("Error_SessionEnded"), reason);
}

QCoro::Task<void> ControlPanelViewModel::SwitchToSelectedServerAsync()
{
    auto selected = SelectedServerProvider ? SelectedServerProvider() : nullptr;
    if (!m_isRunning || m_isReapplying || !selected || selected == ActiveServer)
        co_return;
    const auto alive = m_lifetime.alive();
    auto gateOwner = m_sessionGate;
    auto gate = co_await gateOwner->lockAsync();
    if (!alive)
        co_return;
    selected = SelectedServerProvider ? SelectedServerProvider() : nullptr;
    if (!m_isRunning || !selected || selected == ActiveServer)
        co_return;
    SetIsReapplying(true);
    ReapplyingScope reapplying([this, alive] {
        if (alive)
            SetIsReapplying(false);
    });
    std::exception_ptr failure;
    try {
        co_await StopCurrentSessionAsync();
        if (alive)
            co_await StartSelectedServerAsync(nullptr);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive)
        co_await HandleStartStopFailureAsync(failure);
}

QCoro::Task<void> ControlPanelViewModel::ConnectFromJumpListAsync(QString targetId, std::function<bool()> selectTarget,
                                                                  bool forceSystemProxy)
{
    const auto alive = m_lifetime.alive();
    auto gateOwner = m_sessionGate;
    auto gate = co_await gateOwner->lockAsync();
    if (!alive)
        co_return;
    SetIsReapplying(true);
    ReapplyingScope reapplying([this, alive] {
        if (alive)
            SetIsReapplying(false);
    });
    auto select = [&]() { return selectTarget && selectTarget() && CanStartProvider && CanStartProvider(); };

    std::exception_ptr failure;
    bool unavailable = false;
    try {
        if (!select()) {
            unavailable = true;
        } else {
            const bool coreAlive = m_isRunning && m_services.Core->IsRunning();
            if (coreAlive && ActiveServer && ActiveServer->Id() == targetId)
                co_return;
            if (m_isRunning) {
                co_await StopCurrentSessionAsync();
                if (!alive)
                    co_return;
            }
            if (forceSystemProxy && !coreAlive) {
                SuppressTunToggle = true;
                SetIsTunMode(false);
                SuppressTunToggle = false;
                SetIsSystemProxyEnabled(true);
            }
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

QCoro::Task<void> ControlPanelViewModel::ShowError(QString titleKey, QString message)
{
    auto dialogs = m_services.Dialogs;
    co_await dialogs->ShowErrorAsync(Loc::GetString(titleKey), message, nullptr);
}

// ---------------------------------------------------------------- TUN mode

QCoro::Task<void> ControlPanelViewModel::HandleTunToggleAsync(bool newValue)
{
    const auto alive = m_lifetime.alive();
    try {
        if (!newValue || m_services.Elevation->IsAdministrator())
            co_return;
        SuppressTunToggle = true;
        SetIsTunMode(false);
        SuppressTunToggle = false;

        auto services = m_services;
        std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
        if (!alive)
            co_return;
        const bool confirmed = co_await services.Dialogs->ShowTunConfirmationDialogAsync(settings);
        if (!confirmed || !alive)
            co_return;
        co_await TrySaveSettingsAsync(settings);
        if (!alive)
            co_return;
        co_await RestartAsAdmin(QStringLiteral("--tun"));
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "TUN toggle ended by a failure:" << e.what();
    }
}

QStringList ControlPanelViewModel::RelaunchArguments(const NullableString& extraArguments, qint64 processId)
{
    QStringList arguments;
    if (!isBlank(extraArguments))
        arguments = extraArguments->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    arguments << QStringLiteral("--parent-pid=") + QString::number(processId);
    return arguments;
}

QCoro::Task<void> ControlPanelViewModel::RestartAsAdmin(NullableString extraArguments)
{
    if (m_restartPending) {
        qCInfo(lcViewModels) << "Elevated relaunch already waits for the password prompt";
        co_return;
    }
    const QStringList arguments = RelaunchArguments(extraArguments, QCoreApplication::applicationPid());
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    m_restartPending = true;
    RelaunchOutcome outcome = RelaunchOutcome::Failed;
    try {
        outcome = co_await services.Elevation->RelaunchElevatedAsync(arguments);
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Elevated relaunch failed:" << e.what();
    }
    if (alive)
        m_restartPending = false;
    if (outcome != RelaunchOutcome::Started) {
        qCInfo(lcViewModels) << "Elevated relaunch did not start; TUN mode stays off";
        co_return;
    }
    services.Elevation->StartExitWatchdog(800);
    IShell& shell = *services.Shell;
    if (!shell.IsExiting()) {
        shell.SetExiting();
        shell.DeleteConfigPreview();
        services.Proxy->ClearProxy();
        shell.AppendLifecycle(QStringLiteral("EXIT Restart as administrator"));
        if (shell.HasMainWindow())
            shell.StopBackgroundServicesOnExit(false);
    }
    shell.ExitProcess(0);
}

QCoro::Task<bool> ControlPanelViewModel::RunTunPreflightAsync()
{
    if (!m_services.Tun->IsTunDriverAvailable()) {
        QString message;
        try {
            message = Loc::Format(QStringLiteral("Tun_WintunNotFound"), {m_services.Tun->TunDriverPath()});
        } catch (const std::exception& e) {
            qCWarning(lcViewModels) << "TUN pre-flight text could not be formatted:" << e.what();
            message = m_services.Tun->TunDriverPath();
        }
        co_await ShowError(QStringLiteral("Tun_PreflightErrorTitle"), message);
        co_return false;
    }
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    auto tun = services.Tun;
    auto reset = [tun]() { tun->ResetTunDnsServers(); };
    co_await AsyncTasks::runOnPool(std::move(reset));
    if (!alive)
        co_return false;
    co_await services.Proxy->ClearProxyAsync();
    co_return bool(alive);
}

QCoro::Task<void> ControlPanelViewModel::CleanupPersistedTunRoutesAsync(std::shared_ptr<AppSettings> settings)
{
    if (isBlank(settings->LastTunServerHost))
        co_return;
    const auto alive = m_lifetime.alive();
    co_await CleanupTunRoutesOnPoolAsync();
    if (!alive)
        co_return;
    settings->LastTunServerHost = std::nullopt;
    co_await TrySaveSettingsAsync(settings);
}

QCoro::Task<void> ControlPanelViewModel::CleanupTunStateAsync()
{
    const auto alive = m_lifetime.alive();
    auto store = m_services.Settings;
    co_await CleanupTunRoutesOnPoolAsync();
    if (!alive)
        co_return;
    std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
    if (!alive)
        co_return;
    settings->IsTunMode = false;
    settings->LastTunServerHost = std::nullopt;
    co_await TrySaveSettingsAsync(settings);
}

QCoro::Task<void> ControlPanelViewModel::CleanupTunRoutesOnPoolAsync()
{
    // The host is read here, the routes are cleaned on the pool with nothing of
    // the panel in hand, and the host is forgotten back here.
    const NullableString host = ResolveTunServerHostForCleanup();
    if (isBlank(host))
        co_return;
    const auto alive = m_lifetime.alive();
    auto tun = m_services.Tun;
    auto cleanup = [tun, host = *host]() {
        try {
            tun->CleanupTunRoutes(host);
        } catch (const std::exception& e) {
            qCWarning(lcViewModels) << "TUN route clean-up failed:" << e.what();
        }
    };
    co_await AsyncTasks::runOnPool(std::move(cleanup));
    if (alive)
        CurrentTunServerHost = std::nullopt;
}

void ControlPanelViewModel::CleanupTunRoutesSafely()
{
    const NullableString host = ResolveTunServerHostForCleanup();
    if (isBlank(host))
        return;
    try {
        m_services.Tun->CleanupTunRoutes(*host);
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "TUN route clean-up failed:" << e.what();
    }
    CurrentTunServerHost = std::nullopt;
}

NullableString ControlPanelViewModel::ResolveTunServerHostForCleanup()
{
    if (!isBlank(CurrentTunServerHost))
        return CurrentTunServerHost;
    // Answered from the store's cache: this may run on the pool or at exit, where
    // nothing may wait for the UI thread.
    auto settings = m_services.Settings->CachedSettings();
    if (!settings)
        return std::nullopt;
    return settings->LastTunServerHost;
}

void ControlPanelViewModel::CleanupCurrentTunRoutesWithoutElevation()
{
    if (!isBlank(CurrentTunServerHost) && m_services.Elevation->IsAdministrator()) {
        try {
            m_services.Tun->CleanupTunRoutes(*CurrentTunServerHost);
        } catch (const std::exception& e) {
            qCWarning(lcViewModels) << "TUN route clean-up at exit failed:" << e.what();
        }
    }
    CurrentTunServerHost = std::nullopt;
}

void ControlPanelViewModel::CleanupTunOnExit(bool currentSessionOnly)
{
    if (currentSessionOnly) {
        CleanupCurrentTunRoutesWithoutElevation();
        return;
    }
    try {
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

// ---------------------------------------------------------------- reapply

QCoro::Task<void> ControlPanelViewModel::ReapplyRoutingAsync()
{
    if (!m_isRunning || !ActiveServer)
        co_return;
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    auto gateOwner = m_sessionGate;
    auto gate = co_await gateOwner->lockAsync();
    if (!alive)
        co_return;
    ServerPtr server = ActiveServer;
    if (!m_isRunning || !server)
        co_return;
    if (m_isTunMode) {
        co_await ReapplyTunSessionAsync(server);
        co_return;
    }
    SetIsReapplying(true);
    ReapplyingScope reapplying([this, alive] {
        if (alive)
            SetIsReapplying(false);
    });
    NullableString failure;
    try {
        std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
        if (!alive)
            co_return;
        ApplyLiveSessionState(*settings, std::nullopt);
        BuiltXrayConfig built = co_await BuildForNextStartAsync(server, settings, settings->IsTunMode);
        if (!alive)
            co_return;
        const bool started = co_await services.Core->StartAsync(built);
        if (!alive)
            co_return;
        if (started) {
            ActiveLocalProxyPort = built.SystemProxyPort;
            co_await ApplySystemProxy(built.SystemProxyPort);
            if (!alive)
                co_return;
            OnPropertyChanged(QStringLiteral("ActiveLocalProxyUrl"));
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

QCoro::Task<void> ControlPanelViewModel::ReapplyTunSessionAsync(ServerPtr server)
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    SetIsReapplying(true);
    ReapplyingScope reapplying([this, alive] {
        if (alive)
            SetIsReapplying(false);
    });
    std::exception_ptr failure;
    try {
        co_await CleanupTunStateAsync();
        if (!alive)
            co_return;
        co_await services.Core->StopAsync();
        if (!alive)
            co_return;
        const bool started = co_await StartSelectedServerAsync(server);
        if (!alive)
            co_return;
        if (!started)
            ResetSessionState();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive)
        co_await HandleStartStopFailureAsync(failure);
}

QCoro::Task<void> ControlPanelViewModel::ReapplyQuietlyAsync()
{
    // The reapply has shown its own failure; the settings command ends quietly.
    try {
        co_await ReapplyRoutingAsync();
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Reapply after a settings change failed:" << e.what();
    }
}

QCoro::Task<void> ControlPanelViewModel::HandleReapplyFailureAsync(QString message)
{
    qCWarning(lcViewModels) << "Reapply failed:" << message;
    co_await EndSessionAndTellAsync(QStringLiteral("Error_ReapplyFailed"), message);
}

// ---------------------------------------------------------------- settings commands

QCoro::Task<void> ControlPanelViewModel::EditLocalPort()
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    const std::optional<LocalPortChoice> choice = co_await services.Dialogs->ShowEditPortDialogAsync(m_localPort, m_allowLanConnections);
    if (!alive || !choice || (choice->Port == m_localPort && choice->AllowLan == m_allowLanConnections))
        co_return;
    SetLocalPort(choice->Port);
    SetAllowLanConnections(choice->AllowLan);
    std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
    if (!alive)
        co_return;
    settings->LocalMixedPort = m_localPort;
    settings->AllowLanConnections = m_allowLanConnections;
    co_await TrySaveSettingsAsync(settings);
    if (alive && m_isRunning)
        co_await ReapplyQuietlyAsync();
}

QCoro::Task<void> ControlPanelViewModel::ShowDnsSettings()
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
    if (!alive)
        co_return;
    const bool saved = co_await services.Dialogs->ShowDnsSettingsDialogAsync(settings, m_isTunMode);
    if (!alive || !saved)
        co_return;
    co_await TrySaveSettingsAsync(settings);
    if (alive && m_isRunning)
        co_await ReapplyQuietlyAsync();
}

QCoro::Task<void> ControlPanelViewModel::SetRoutingMode(QString mode)
{
    if (mode == m_routingMode)
        co_return;
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    SetRoutingModeValue(mode);
    std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
    if (!alive)
        co_return;
    settings->RoutingMode = mode;
    co_await TrySaveSettingsAsync(settings);
    if (alive && m_isRunning)
        co_await ReapplyQuietlyAsync();
}

QCoro::Task<void> ControlPanelViewModel::SetProxyMode(QString mode)
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    const bool wanted = mode == QLatin1String("system");
    const bool changed = wanted != m_isSystemProxyEnabled;
    std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
    if (!alive || (!changed && settings->IsSystemProxyEnabled == wanted))
        co_return;
    SetIsSystemProxyEnabled(wanted);
    settings->IsSystemProxyEnabled = wanted;
    co_await TrySaveSettingsAsync(settings);
    if (alive && changed && m_isRunning && !m_isTunMode) {
        if (wanted)
            co_await ApplySystemProxy(ActiveLocalProxyPort);
        else
            co_await services.Proxy->ClearProxyAsync();
    }
}

void ControlPanelViewModel::ShowLogs()
{
    emit ShowLogsRequested();
}

void ControlPanelViewModel::ShowPersonalize()
{
    emit ShowPersonalizeRequested();
}

void ControlPanelViewModel::ShowCustomRules()
{
    auto reapply = [this]() { return ReapplyRoutingAsync(); };
    auto* editor = new CustomRulesViewModel(m_services.Settings, m_services.Core, m_services.Dialogs, reapply, this);
    emit ShowCustomRulesRequested(editor);
}

void ControlPanelViewModel::ShowConfigProfiles()
{
    auto preview = [this]() { return BuildSelectedConfigPreviewAsync(std::nullopt); };
    auto* editor = new ConfigProfileViewModel(m_services.Settings, m_services.Profiles, m_services.Dialogs, preview, this);
    connect(editor, &ConfigProfileViewModel::ProfileStateChanged, this, [this](ConfigProfileState state) {
        IsTunProfileActive = state.UseTunProfile;
        IsProxyProfileActive = state.UseProxyProfile;
        RaiseProfileDependents();
    });
    emit ShowConfigProfilesRequested(ConfigProfileRequest{editor, m_isTunMode});
}

QCoro::Task<NullableString> ControlPanelViewModel::BuildSelectedConfigPreviewAsync(NullableString region)
{
    ServerPtr server = SelectedServerProvider ? SelectedServerProvider() : nullptr;
    if (!server || !CanStartProvider || !CanStartProvider())
        co_return std::nullopt;
    const auto alive = m_lifetime.alive();
    auto store = m_services.Settings;
    std::shared_ptr<AppSettings> shared = co_await store->LoadSettingsAsync();
    if (!alive)
        co_return std::nullopt;
    auto copy = std::make_shared<AppSettings>(shared->Clone());
    ApplyLiveSessionState(*copy, std::nullopt);
    copy->IsSystemProxyEnabled = m_isSystemProxyEnabled;
    if (region)
        copy->RoutingRegion = region;
    BuiltXrayConfig built = co_await BuildForNextStartAsync(server, copy, copy->IsTunMode);
    if (!alive)
        co_return std::nullopt;
    co_return built.Json;
}

void ControlPanelViewModel::InitializePersonalize(const AppSettings& settings)
{
    ProtocolColorStore::LoadFrom(settings);
    GlobalHotkeyStore::LoadFrom(settings);
    const NullableString& theme = settings.ThemeSetting;
    if (theme == QStringLiteral("Light") || theme == QStringLiteral("Dark"))
        m_services.Theme->ApplyTheme(*theme);
    else
        m_services.Theme->ApplyTheme(QStringLiteral("Default"));
    m_services.Theme->ApplyBackdrop(settings.BackdropSetting.value_or(QStringLiteral("Mica")));
}

QCoro::Task<void> ControlPanelViewModel::UpdateAppAsync()
{
    if (!AvailableUpdate)
        co_return;
    const UpdateInfo update = *AvailableUpdate;
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    const bool confirmed = co_await services.Dialogs->ShowUpdateConfirmDialogAsync(update.NewVersion, Changelog);
    if (!confirmed || !alive)
        co_return;
    const NullableString proxyUrl = ActiveLocalProxyUrl();

    auto staging = std::make_shared<std::optional<UpdateStaging>>();
    auto updater = services.Updater;
    IDialogService::ProgressWork work
        = [updater, update, proxyUrl, staging](ProgressSink progress, CancellationToken token) -> QCoro::Task<void> {
        *staging = co_await updater->DownloadVerifyAndExtractAsync(update, proxyUrl, progress, token);
    };
    bool cancelled = false;
    NullableString failure;
    try {
        co_await services.Dialogs->ShowProgressBarDialogAsync(Loc::GetString(QStringLiteral("Update_Updating")), work, nullptr);
    } catch (const OperationCanceledError&) {
        cancelled = true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (cancelled) {
        qCInfo(lcViewModels) << "Update download cancelled by the user";
        co_return;
    }
    if (failure) {
        qCWarning(lcViewModels) << "Update failed:" << *failure;
        co_await services.Dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("Error_UpdateFailed")), *failure, nullptr);
        co_return;
    }
    if (!*staging)
        co_return;

    try {
        services.Updater->LaunchUpdater(**staging);
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Updater could not be started:" << e.what();
        QString message;
        try {
            message = Loc::Format(QStringLiteral("Error_UpdaterLaunchFailed"), {QString::fromUtf8(e.what())});
        } catch (const std::exception&) {
            message = QString::fromUtf8(e.what());
        }
        failure = message;
    }
    if (failure) {
        co_await services.Dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("Error_UpdateFailed")), *failure, nullptr);
        co_return;
    }

    IShell& shell = *services.Shell;
    if (shell.HasApplication()) {
        if (!shell.IsExiting()) {
            shell.SetExiting();
            shell.DeleteConfigPreview();
            services.Proxy->ClearProxy();
            shell.AppendLifecycle(QStringLiteral("EXIT Updater handoff"));
            if (shell.HasMainWindow())
                shell.StopBackgroundServicesOnExit(true);
        }
    } else {
        services.Proxy->ClearProxy();
        services.Core->StopForShutdown();
        if (alive)
            CleanupTunOnExit(true);
    }
    shell.ExitProcess(0);
}
