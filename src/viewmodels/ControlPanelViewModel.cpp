/*
 * Holds the observable state of the session panel and passes its operations on to five
 * collaborators made in the constructor. A command calls a panel method, the method returns the
 * collaborator's task, and the outcome comes back through the panel's setters. Those store the
 * value and announce it together with the computed properties that depend on it. Some inputs of
 * the computed properties are plain public fields that announce nothing, so they have to be set
 * before the setter or raise call that makes views read again.
 */
#include "viewmodels/ControlPanelViewModel.h"

#include "config/BuiltXrayConfig.h"
#include "models/AppSettings.h"
#include "models/AsyncRelayCommand.h"
#include "models/RelayCommand.h"
#include "storage/GlobalHotkeyStore.h"
#include "storage/ProtocolColorStore.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "viewmodels/AppUpdateHandoff.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ConfigProfileViewModel.h"
#include "viewmodels/CustomRulesViewModel.h"
#include "viewmodels/IEditorViewModels.h"
#include "viewmodels/ISessionCore.h"
#include "viewmodels/IThemeHelper.h"
#include "viewmodels/SessionReapply.h"
#include "viewmodels/SessionRoad.h"
#include "viewmodels/SessionSettingsCommands.h"
#include "viewmodels/TunSession.h"
#include "viewmodels/ViewModelsLog.h"

#include <QPointer>

namespace {

// The editors are handed to windows of their own and may outlive the panel:
// what they call back on it goes through a guarded pointer.
QCoro::Task<void> reapplyThrough(QPointer<ControlPanelViewModel> panel)
{
    // The pointer is a by-value parameter, so the coroutine frame keeps its own copy across the
    // wait. With the panel gone the task completes without doing anything.
    if (panel)
        co_await panel->ReapplyRoutingAsync();
}

// The same guard with a result: a destroyed panel yields std::nullopt, which a caller can tell
// from an empty text. The std::nullopt passed on means that the editor names no region.
QCoro::Task<NullableString> previewThrough(QPointer<ControlPanelViewModel> panel)
{
    if (!panel)
        co_return std::nullopt;
    co_return co_await panel->BuildSelectedConfigPreviewAsync(std::nullopt);
}

} // namespace

ControlPanelViewModel::ControlPanelViewModel(Services services, QObject* parent) : ObservableObject(parent), m_services(std::move(services))
{
    // The order matters: SessionReapply takes a reference to the road, and SessionSettingsCommands
    // takes references to both the road and the reapply. Members are destroyed in reverse order of
    // declaration, so those two also go before what they refer to. They are given m_services
    // because the parameter has already been moved from.
    m_road = std::make_unique<SessionRoad>(*this, m_services, m_sessionGate, m_lifetime);
    m_tun = std::make_unique<TunSession>(*this, m_services, m_lifetime);
    m_reapply = std::make_unique<SessionReapply>(*this, *m_road, m_services, m_sessionGate, m_lifetime);
    m_settingsCommands = std::make_unique<SessionSettingsCommands>(*this, *m_road, *m_reapply, m_services, m_lifetime);
    m_updateHandoff = std::make_unique<AppUpdateHandoff>(*this, m_services, m_lifetime);

    // Needed for the first display: otherwise the label is set in OnIsRunningChanged, and as
    // m_isRunning begins as false the button would stay blank until the first start.
    SetStartStopButtonContent(Loc::GetString(QStringLiteral("ControlPanel_Start")));
    SetLocalPort(16890);
    SetRoutingModeValue(QStringLiteral("smart"));
    SetIsSystemProxyEnabled(true);
    // The core is a shared service and may live longer than the panel, so the handler holds a
    // guarded pointer instead of a bare this. The handler is a plain callback that cannot wait,
    // which is why the recovery task is detached.
    if (m_services.Core) {
        QPointer<ControlPanelViewModel> self(this);
        m_services.Core->SetUnexpectedExitHandler([self](const QString& reason) {
            if (self)
                AsyncTasks::detach(self->m_road->HandleCoreExitedAsync(reason), QStringLiteral("Core exit"));
        });
    }
}

// Takes the handler off the core while m_road still exists, since the body runs before the members
// are destroyed. The destructor has to be defined in a file that includes the collaborators'
// headers, because unique_ptr needs the complete types to delete them.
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

// Status text, mode toggle and TUN toggle are computed from m_isRunning and need announcing here,
// or bindings keep the old values. Views then read RunningStatusText and ActiveLocalProxyPort,
// which are plain fields, so a start has to fill them before it sets IsRunning to true.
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
    // CanStartStop also reads m_isReapplying but is not in the list of dependents; the callback
    // announces it and refreshes the command as well.
    SetProperty(m_isReapplying, value, names, nullptr, [this] { RequeryStartStop(); });
}

void ControlPanelViewModel::SetIsTunMode(bool value)
{
    static const PropertyNames names("IsTunMode");
    SetProperty(m_isTunMode, value, names, [this, value] { OnIsTunModeChanged(value); });
}

void ControlPanelViewModel::OnIsTunModeChanged(bool value)
{
    // The TUN switch decides which profile flag counts. With only the TUN profile active, turning
    // the switch on makes IsCustomConfigActive go from false to true and the routing text change
    // to the custom one.
    RaiseProfileDependents();
    OnPropertyChanged(QStringLiteral("IsModeToggleEnabled"));
    // Lets code move the switch without starting the toggle work. The check comes after the
    // announcements, so views are still brought up to date.
    if (SuppressTunToggle)
        return;
    // Runs at once up to its first wait; it may set IsTunMode back before this
    // setter announces its own change.
    AsyncTasks::detach(HandleTunToggleAsync(value), QStringLiteral("TUN toggle"));
}

// Stores and announces the choice; the desktop's own setting is the business of ApplySystemProxy,
// which is not called from here. Both menu checks are derived from this one flag, so exactly one
// of them is on.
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

// Stores the mode and nothing more. SetRoutingMode is the user's operation and goes through the
// settings commands.
void ControlPanelViewModel::SetRoutingModeValue(const QString& value)
{
    static const PropertyNames names("RoutingMode", {"RoutingModeText"});
    SetProperty(m_routingMode, value, names);
}

// UpdateMenuText takes the version from AvailableUpdate, a plain field, so fill that field before
// setting this to true; otherwise views read the text without a version.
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

// For use after a change of IsTunProfileActive, IsProxyProfileActive or the TUN switch. The first
// two are plain fields, so without this call views would go on showing the previous routing text.
void ControlPanelViewModel::RaiseProfileDependents()
{
    OnPropertyChanged(QStringLiteral("IsCustomConfigActive"));
    OnPropertyChanged(QStringLiteral("IsBuiltInConfigEnabled"));
    OnPropertyChanged(QStringLiteral("RoutingModeText"));
}

// The property and the command are told separately because a view may bind to either one. Until
// StartStopCommand is first called, the command pointer passed here is null.
void ControlPanelViewModel::RequeryStartStop()
{
    OnPropertyChanged(QStringLiteral("CanStartStop"));
    RequeryCommands({m_startStopCommand});
}

// ---------------------------------------------------------------- computed

bool ControlPanelViewModel::CanStartStop() const
{
    // The order of the checks is the rule: a reapply blocks the button even while a session runs,
    // and a running session can be stopped without asking the provider, so losing the selection
    // does not prevent a stop. Only an idle panel asks whether a start is possible, and a missing
    // provider counts as no.
    if (m_isReapplying)
        return false;
    if (m_isRunning)
        return true;
    return CanStartProvider && CanStartProvider();
}

QString ControlPanelViewModel::StatusText() const
{
    // Tested first so that the text stays the same during a reapply, whatever m_isRunning says in
    // the meantime.
    if (m_isReapplying)
        return Loc::GetString(QStringLiteral("ControlPanel_StatusApplying"));
    if (m_isRunning)
        return RunningStatusText;
    return Loc::GetString(QStringLiteral("ControlPanel_StatusNotRunning"));
}

bool ControlPanelViewModel::IsModeToggleEnabled() const
{
    // Locked during a reapply and in a running TUN session. A running session without TUN leaves
    // it enabled, as does an idle panel with TUN switched on.
    return !(m_isReapplying || (m_isRunning && m_isTunMode));
}

bool ControlPanelViewModel::IsTunToggleEnabled() const
{
    // Stricter than the mode toggle: a running session of either kind locks it, so TUN can be
    // switched from the view only between sessions.
    return !m_isRunning && !m_isReapplying;
}

bool ControlPanelViewModel::IsCustomConfigActive() const
{
    // Only the flag of the current mode counts: an active proxy profile has no effect here while
    // TUN is on.
    return m_isTunMode ? IsTunProfileActive : IsProxyProfileActive;
}

bool ControlPanelViewModel::IsBuiltInConfigEnabled() const
{
    return !m_isReapplying && !IsCustomConfigActive();
}

QString ControlPanelViewModel::RoutingModeText() const
{
    // A custom profile hides the stored mode without changing it, so the earlier text returns when
    // the profile is switched off.
    if (IsCustomConfigActive())
        return Loc::GetString(QStringLiteral("ControlPanel_RoutingCustom"));
    if (m_routingMode == QLatin1String("global"))
        return Loc::GetString(QStringLiteral("ControlPanel_RoutingGlobal"));
    // Also the answer for an empty or unknown mode, since only "global" is matched, and matched
    // with its exact case.
    return Loc::GetString(QStringLiteral("ControlPanel_RoutingSmart"));
}

Visibility ControlPanelViewModel::UpdateBadgeVisibility() const
{
    return m_isUpdateAvailable ? Visibility::Visible : Visibility::Collapsed;
}

QString ControlPanelViewModel::UpdateMenuText() const
{
    const QString version = AvailableUpdate ? AvailableUpdate->NewVersion.toString() : QString();
    // This is a property getter that bindings call, and Qt does not support exceptions passing
    // through its own code. A failed format is logged and the unformatted text is shown instead.
    try {
        return Loc::Format(QStringLiteral("ControlPanel_UpdateFound"), {version});
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Update menu text could not be formatted:" << e.what();
        return Loc::GetString(QStringLiteral("ControlPanel_UpdateFound"));
    }
}

NullableString ControlPanelViewModel::ActiveLocalProxyUrl() const
{
    // Both conditions count, so a port left over from an ended session gives no URL. The port is
    // the session's own, not m_localPort, which can be set to another value while the session
    // runs.
    if (!m_isRunning || !ActiveLocalProxyPort)
        return std::nullopt;
    return QStringLiteral("http://127.0.0.1:") + QString::number(*ActiveLocalProxyPort);
}

// ---------------------------------------------------------------- commands

AsyncRelayCommand* ControlPanelViewModel::StartStopCommand()
{
    // Made once and then returned unchanged, as the CONSTANT property promises. The panel is the
    // parent and so deletes it. This is the one command here with a condition; the others pass an
    // empty one.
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
    // The parameter arrives from the view as a QVariant, and one that cannot be converted becomes
    // an empty string. The text is handed on by value, so it does not depend on the variant while
    // the task waits.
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
    // A plain RelayCommand is enough because ShowLogs emits a signal and returns, leaving no task
    // to follow.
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
    // Not a coroutine itself: the road's task is returned directly, so no extra frame refers to
    // the panel while it waits. The other forwarding methods below work the same way.
    return m_road->StartStop();
}

QCoro::Task<bool> ControlPanelViewModel::StartSelectedServerAsync(ServerPtr server)
{
    return m_road->StartSelectedServerAsync(std::move(server));
}

QCoro::Task<void> ControlPanelViewModel::StopCurrentSessionAsync()
{
    return m_road->StopCurrentSessionAsync();
}

QCoro::Task<void> ControlPanelViewModel::SwitchToSelectedServerAsync()
{
    return m_road->SwitchToSelectedServerAsync();
}

QCoro::Task<void> ControlPanelViewModel::ConnectFromJumpListAsync(QString targetId, std::function<bool()> selectTarget,
                                                                  bool forceSystemProxy)
{
    return m_road->ConnectFromJumpListAsync(std::move(targetId), std::move(selectTarget), forceSystemProxy);
}

QCoro::Task<void> ControlPanelViewModel::HandleStartStopFailureAsync(std::exception_ptr error)
{
    return m_road->HandleStartStopFailureAsync(std::move(error));
}

void ControlPanelViewModel::ApplyLiveSessionState(AppSettings& settings, std::optional<bool> tunOverride) const
{
    // The method is const for the panel, but settings is a non-const reference, so changes made by
    // the road land in the caller's object.
    m_road->ApplyLiveSessionState(settings, tunOverride);
}

QCoro::Task<void> ControlPanelViewModel::ApplySystemProxy(std::optional<int> port)
{
    return m_road->ApplySystemProxy(port);
}

QCoro::Task<BuiltXrayConfig> ControlPanelViewModel::BuildForNextStartAsync(ServerPtr server, std::shared_ptr<AppSettings> settings,
                                                                           bool tunMode)
{
    return m_road->BuildForNextStartAsync(std::move(server), std::move(settings), tunMode);
}

QCoro::Task<void> ControlPanelViewModel::TrySaveSettingsAsync(std::shared_ptr<AppSettings> settings)
{
    return m_road->TrySaveSettingsAsync(std::move(settings));
}

// ---------------------------------------------------------------- TUN mode and clean-up

QCoro::Task<void> ControlPanelViewModel::HandleTunToggleAsync(bool newValue)
{
    // OnIsTunModeChanged detaches this task, so no result or failure gets back to the setter that
    // caused it.
    return m_tun->HandleTunToggleAsync(newValue);
}

QCoro::Task<void> ControlPanelViewModel::RestartAsAdmin(NullableString extraArguments)
{
    return m_tun->RestartAsAdmin(std::move(extraArguments));
}

QStringList ControlPanelViewModel::RelaunchArguments(const NullableString& extraArguments, qint64 processId)
{
    return TunSession::RelaunchArguments(extraArguments, processId);
}

QCoro::Task<bool> ControlPanelViewModel::RunTunPreflightAsync()
{
    return m_tun->RunTunPreflightAsync();
}

QCoro::Task<void> ControlPanelViewModel::CleanupPersistedTunRoutesAsync(std::shared_ptr<AppSettings> settings)
{
    return m_tun->CleanupPersistedTunRoutesAsync(std::move(settings));
}

QCoro::Task<void> ControlPanelViewModel::CleanupTunStateAsync()
{
    return m_tun->CleanupTunStateAsync();
}

void ControlPanelViewModel::CleanupTunOnExit(bool currentSessionOnly)
{
    // A plain call instead of a task, so a caller that is exiting needs no event loop to resume
    // it.
    m_tun->CleanupTunOnExit(currentSessionOnly);
}

void ControlPanelViewModel::CleanupTunRoutesSafely()
{
    m_tun->CleanupTunRoutesSafely();
}

NullableString ControlPanelViewModel::ResolveTunServerHostForCleanup()
{
    return m_tun->ResolveTunServerHostForCleanup();
}

void ControlPanelViewModel::CleanupCurrentTunRoutesWithoutElevation()
{
    m_tun->CleanupCurrentTunRoutesWithoutElevation();
}

// ---------------------------------------------------------------- reapply

QCoro::Task<void> ControlPanelViewModel::ReapplyRoutingAsync()
{
    // Reached from the rules editor too, by way of reapplyThrough.
    return m_reapply->ReapplyRoutingAsync();
}

QCoro::Task<void> ControlPanelViewModel::ReapplyTunSessionAsync(ServerPtr server)
{
    return m_reapply->ReapplyTunSessionAsync(std::move(server));
}

QCoro::Task<void> ControlPanelViewModel::HandleReapplyFailureAsync(QString message)
{
    return m_reapply->HandleReapplyFailureAsync(std::move(message));
}

// ---------------------------------------------------------------- settings commands

QCoro::Task<void> ControlPanelViewModel::EditLocalPort()
{
    return m_settingsCommands->EditLocalPort();
}

QCoro::Task<void> ControlPanelViewModel::ShowDnsSettings()
{
    return m_settingsCommands->ShowDnsSettings();
}

QCoro::Task<void> ControlPanelViewModel::SetRoutingMode(QString mode)
{
    return m_settingsCommands->SetRoutingMode(std::move(mode));
}

QCoro::Task<void> ControlPanelViewModel::SetProxyMode(QString mode)
{
    return m_settingsCommands->SetProxyMode(std::move(mode));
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
    if (!m_services.Editors)
        return;
    // The lambda is not a coroutine; it passes the pointer to one. Were it a coroutine itself, its
    // capture would live in the lambda object and could be destroyed while the task still waited.
    auto reapply = [self = QPointer<ControlPanelViewModel>(this)]() { return reapplyThrough(self); };
    CustomRulesViewModel* editor = m_services.Editors->MakeCustomRules(reapply, this);
    emit ShowCustomRulesRequested(editor);
}

void ControlPanelViewModel::ShowConfigProfiles()
{
    if (!m_services.Editors)
        return;
    auto preview = [self = QPointer<ControlPanelViewModel>(this)]() { return previewThrough(self); };
    ConfigProfileViewModel* editor = m_services.Editors->MakeConfigProfile(preview, this);
    // Passing this as the context ends the connection when either the panel or the editor is
    // destroyed, which is what allows the lambda to capture the bare pointer.
    connect(editor, &ConfigProfileViewModel::ProfileStateChanged, this, [this](ConfigProfileState state) {
        // Both flags are stored before the announcement, because views read them again, through
        // IsCustomConfigActive, as soon as it is made.
        IsTunProfileActive = state.UseTunProfile;
        IsProxyProfileActive = state.UseProxyProfile;
        RaiseProfileDependents();
    });
    // The TUN switch is read at the moment of the request; a later change does not alter which
    // slot the request names.
    emit ShowConfigProfilesRequested(ConfigProfileRequest{editor, m_isTunMode});
}

QCoro::Task<NullableString> ControlPanelViewModel::BuildSelectedConfigPreviewAsync(NullableString region)
{
    return m_settingsCommands->BuildSelectedConfigPreviewAsync(std::move(region));
}

void ControlPanelViewModel::InitializePersonalize(const AppSettings& settings)
{
    ProtocolColorStore::LoadFrom(settings);
    GlobalHotkeyStore::LoadFrom(settings);
    const NullableString& theme = settings.ThemeSetting;
    // An absent theme compares unequal to both names and ends up as "Default", and so does a text
    // such as "light", since the comparison is case-sensitive. Theme has to be set before this
    // method is called.
    if (theme == QStringLiteral("Light") || theme == QStringLiteral("Dark"))
        m_services.Theme->ApplyTheme(*theme);
    else
        m_services.Theme->ApplyTheme(QStringLiteral("Default"));
    // Unlike the theme, the backdrop is not checked against known names: "Mica" replaces an absent
    // value only, and a stored text is passed on as it is.
    m_services.Theme->ApplyBackdrop(settings.BackdropSetting.value_or(QStringLiteral("Mica")));
}

// ---------------------------------------------------------------- update

QCoro::Task<void> ControlPanelViewModel::UpdateAppAsync()
{
    return m_updateHandoff->UpdateAppAsync();
}
