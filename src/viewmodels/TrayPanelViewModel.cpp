/*
 * Turns the by-name change announcements of the main coordinator, the control panel and the
 * displayed server into announcements of the flyout's own properties. The getters keep no copies:
 * they read the source when asked, so a handler only has to name the properties whose answer may
 * have changed. The exception is the tracked server, held here and swapped by TrackServer, which
 * also moves the connection to it. Changes travel the other way through the setters and
 * SelectRouting, which check the panel's state at once and queue the actual change; the new value
 * then comes back as a panel announcement.
 */
#include "viewmodels/TrayPanelViewModel.h"

#include "models/AsyncRelayCommand.h"
#include "models/RelayCommand.h"
#include "system/Loc.h"
#include "viewmodels/ControlPanelViewModel.h"
#include "viewmodels/MainViewModel.h"

#include <QPointer>

namespace {

Visibility visibleWhen(bool condition)
{
    return condition ? Visibility::Visible : Visibility::Collapsed;
}

} // namespace

// Either source may be null. It is then not connected, and the getters that depend on the panel
// answer false or the disconnected state.
TrayPanelViewModel::TrayPanelViewModel(Coordinator coordinator, std::function<void()> openMainWindow, std::function<void()> exitApplication,
                                       QObject* parent)
    : ObservableObject(parent)
    , m_coordinator(std::move(coordinator))
    , m_openMainWindow(std::move(openMainWindow))
    , m_exitApplication(std::move(exitApplication))
{
    if (m_coordinator.Main)
        m_mainConnection
            = connect(m_coordinator.Main, &ObservableObject::propertyChanged, this, &TrayPanelViewModel::OnMainPropertyChanged);
    if (m_coordinator.ControlPanel)
        m_panelConnection
            = connect(m_coordinator.ControlPanel, &ObservableObject::propertyChanged, this, &TrayPanelViewModel::OnPanelPropertyChanged);
    // Picks up the server already displayed, since no announcement will come for it. With none
    // displayed this returns early, because the tracked pointer also starts out null.
    TrackServer();
}

TrayPanelViewModel::TrayPanelViewModel(MainViewModel& main, std::function<void()> openMainWindow, std::function<void()> exitApplication,
                                       QObject* parent)
    : TrayPanelViewModel(CoordinatorOf(main), std::move(openMainWindow), std::move(exitApplication), parent)
{}

// The callables capture a QPointer rather than the reference, so they can outlive the coordinator
// and then answer an empty server, an empty name or false. The control panel is read once here; a
// different panel set later would not be followed.
TrayPanelViewModel::Coordinator TrayPanelViewModel::CoordinatorOf(MainViewModel& main)
{
    QPointer<MainViewModel> coordinator(&main);
    Coordinator result;
    result.Main = &main;
    result.ControlPanel = main.ControlPanel();
    result.DisplayedServer = [coordinator] { return coordinator ? coordinator->DisplayedServer() : ServerPtr(); };
    result.ActiveServerName = [coordinator] { return coordinator ? coordinator->ActiveServerName() : QString(); };
    result.TrayShowsRunning = [coordinator] { return coordinator && coordinator->TrayShowsRunning(); };
    return result;
}

TrayPanelViewModel::~TrayPanelViewModel()
{
    // Within a destructor the virtual call resolves to this class's Dispose, so an override in a
    // derived class does not run from here.
    Dispose();
}

// Clearing the handles and the server makes a second call find nothing left to undo, which matters
// because the destructor calls this again after an explicit call. Commands and getters still reach
// the coordinator afterwards; only the announcements stop.
void TrayPanelViewModel::Dispose()
{
    disconnect(m_mainConnection);
    disconnect(m_panelConnection);
    disconnect(m_serverConnection);
    m_mainConnection = {};
    m_panelConnection = {};
    m_serverConnection = {};
    m_trackedServer.reset();
}

// ---------------------------------------------------------------- following

void TrayPanelViewModel::TrackServer()
{
    ServerPtr server = m_coordinator.DisplayedServer ? m_coordinator.DisplayedServer() : ServerPtr();
    // Compares the pointers, not the contents. A repeated announcement of the same server keeps
    // the single existing connection, where connecting again would deliver each change twice.
    if (server == m_trackedServer)
        return;
    // The old connection has to go before the handle is overwritten, or changes of the previous
    // server would still be announced as if they were the current one's.
    disconnect(m_serverConnection);
    m_serverConnection = {};
    m_trackedServer = std::move(server);
    // The connection uses the raw pointer, while the shared pointer in m_trackedServer keeps the
    // server alive for as long as it is followed.
    if (m_trackedServer)
        m_serverConnection
            = connect(m_trackedServer.get(), &ObservableObject::propertyChanged, this, &TrayPanelViewModel::OnServerPropertyChanged);
    // These four depend on the tracked server. ServerName is not among them: it is read from the
    // coordinator and announced with "ActiveServerName".
    OnPropertyChanged(QStringLiteral("ProtocolText"));
    OnPropertyChanged(QStringLiteral("Protocol"));
    OnPropertyChanged(QStringLiteral("ProtocolVisibility"));
    OnPropertyChanged(QStringLiteral("NodeLabelVisibility"));
}

void TrayPanelViewModel::OnMainPropertyChanged(const QString& propertyName)
{
    if (propertyName == QLatin1String("ActiveServerName"))
        OnPropertyChanged(QStringLiteral("ServerName"));
    else if (propertyName == QLatin1String("DisplayedServer"))
        TrackServer();
}

void TrayPanelViewModel::OnServerPropertyChanged(const QString& propertyName)
{
    if (propertyName == QLatin1String("Name")) {
        // The name shown comes from the coordinator's ActiveServerName, so a rename of the tracked
        // server only prompts a fresh read of it.
        OnPropertyChanged(QStringLiteral("ServerName"));
    } else if (propertyName == QLatin1String("Protocol")) {
        // The two visibilities are left out because they depend on whether a server is tracked,
        // not on its protocol.
        OnPropertyChanged(QStringLiteral("ProtocolText"));
        OnPropertyChanged(QStringLiteral("Protocol"));
    }
}

// Maps each panel property to the flyout properties computed from it. A getter that starts to read
// another panel property needs a matching branch here, or its binding goes stale.
void TrayPanelViewModel::OnPanelPropertyChanged(const QString& propertyName)
{
    if (propertyName == QLatin1String("CanStartStop")) {
        // CanToggleConnection answers CanStartStop, so the command's availability has to be asked
        // for again.
        RequeryCommands({m_toggleConnectionCommand});
    } else if (propertyName == QLatin1String("IsReapplying")) {
        OnPropertyChanged(QStringLiteral("IsBusy"));
        // The status text and both dots also depend on IsBusy, not only on the running state.
        NotifyStatusChanged();
    } else if (propertyName == QLatin1String("IsRunning")) {
        OnPropertyChanged(QStringLiteral("IsConnected"));
        NotifyStatusChanged();
    } else if (propertyName == QLatin1String("RoutingMode") || propertyName == QLatin1String("IsCustomConfigActive")) {
        // An active custom config makes both routing getters false, so either change can affect
        // both buttons.
        NotifyRoutingChanged();
    } else if (propertyName == QLatin1String("IsTunMode")) {
        OnPropertyChanged(QStringLiteral("IsTunOn"));
    } else if (propertyName == QLatin1String("IsBuiltInConfigEnabled")) {
        OnPropertyChanged(QStringLiteral("CanChangeRouting"));
    } else if (propertyName == QLatin1String("IsSystemProxyEnabled")) {
        OnPropertyChanged(QStringLiteral("IsSystemProxyOn"));
    } else if (propertyName == QLatin1String("IsModeToggleEnabled")) {
        OnPropertyChanged(QStringLiteral("CanToggleSystemProxy"));
    } else if (propertyName == QLatin1String("IsTunToggleEnabled")) {
        OnPropertyChanged(QStringLiteral("CanToggleTun"));
    }
}

void TrayPanelViewModel::NotifyStatusChanged()
{
    OnPropertyChanged(QStringLiteral("ShowsRunning"));
    OnPropertyChanged(QStringLiteral("StatusText"));
    OnPropertyChanged(QStringLiteral("ConnectedDotVisibility"));
    OnPropertyChanged(QStringLiteral("IdleDotVisibility"));
}

void TrayPanelViewModel::NotifyRoutingChanged()
{
    OnPropertyChanged(QStringLiteral("IsSmartRouting"));
    OnPropertyChanged(QStringLiteral("IsGlobalRouting"));
}

void TrayPanelViewModel::enqueue(std::function<void()> step)
{
    // The queued connection posts the step even when the caller is already on this object's
    // thread, so it never runs inside the setter that asked for it.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

// ---------------------------------------------------------------- computed

bool TrayPanelViewModel::IsConnected() const
{
    return m_coordinator.ControlPanel && m_coordinator.ControlPanel->IsRunning();
}

bool TrayPanelViewModel::IsBusy() const
{
    return m_coordinator.ControlPanel && m_coordinator.ControlPanel->IsReapplying();
}

bool TrayPanelViewModel::ShowsRunning() const
{
    return m_coordinator.TrayShowsRunning && m_coordinator.TrayShowsRunning();
}

QString TrayPanelViewModel::StatusText() const
{
    // Busy is tested first and wins over connected: while a running connection is being reapplied,
    // the applying text shows and both dots are collapsed.
    if (IsBusy())
        return Loc::GetString(QStringLiteral("ControlPanel_StatusApplying"));
    if (IsConnected())
        return Loc::GetString(QStringLiteral("TrayPanel_Connected"));
    return Loc::GetString(QStringLiteral("Main_NotConnected"));
}

Visibility TrayPanelViewModel::ConnectedDotVisibility() const
{
    // This and IdleDotVisibility are opposites while not busy, so one dot shows then and neither
    // shows during a reapply.
    return visibleWhen(IsConnected() && !IsBusy());
}

Visibility TrayPanelViewModel::IdleDotVisibility() const
{
    return visibleWhen(!IsConnected() && !IsBusy());
}

QString TrayPanelViewModel::ServerName() const
{
    return m_coordinator.ActiveServerName ? m_coordinator.ActiveServerName() : QString();
}

NullableString TrayPanelViewModel::Protocol() const
{
    return m_trackedServer ? m_trackedServer->Protocol() : NullableString();
}

QString TrayPanelViewModel::ProtocolText() const
{
    return m_trackedServer ? ServerEntry::GetDisplayProtocol(m_trackedServer->Protocol()) : QString();
}

Visibility TrayPanelViewModel::ProtocolVisibility() const
{
    return visibleWhen(m_trackedServer != nullptr);
}

Visibility TrayPanelViewModel::NodeLabelVisibility() const
{
    return visibleWhen(m_trackedServer == nullptr);
}

bool TrayPanelViewModel::IsTunOn() const
{
    return m_coordinator.ControlPanel && m_coordinator.ControlPanel->IsTunMode();
}

bool TrayPanelViewModel::CanToggleTun() const
{
    return m_coordinator.ControlPanel && m_coordinator.ControlPanel->IsTunToggleEnabled();
}

bool TrayPanelViewModel::IsSystemProxyOn() const
{
    return m_coordinator.ControlPanel && m_coordinator.ControlPanel->IsSystemProxyEnabled();
}

bool TrayPanelViewModel::CanToggleSystemProxy() const
{
    return m_coordinator.ControlPanel && m_coordinator.ControlPanel->IsModeToggleEnabled();
}

bool TrayPanelViewModel::IsSmartRouting() const
{
    const ControlPanelViewModel* panel = m_coordinator.ControlPanel;
    // Any mode other than exactly "global" counts as smart. While a custom config is active
    // neither button is on.
    return panel && !panel->IsCustomConfigActive() && panel->RoutingMode() != QLatin1String("global");
}

bool TrayPanelViewModel::IsGlobalRouting() const
{
    const ControlPanelViewModel* panel = m_coordinator.ControlPanel;
    return panel && !panel->IsCustomConfigActive() && panel->RoutingMode() == QLatin1String("global");
}

bool TrayPanelViewModel::CanChangeRouting() const
{
    return m_coordinator.ControlPanel && m_coordinator.ControlPanel->IsBuiltInConfigEnabled();
}

bool TrayPanelViewModel::CanToggleConnection() const
{
    return m_coordinator.ControlPanel && m_coordinator.ControlPanel->CanStartStop();
}

// ---------------------------------------------------------------- changes from the flyout

void TrayPanelViewModel::SetIsTunOn(bool value)
{
    ControlPanelViewModel* panel = m_coordinator.ControlPanel;
    // A value the panel already holds is dropped, so a binding that writes back what it just read
    // starts no new change. A locked toggle is refused here, at the time of the press, not when
    // the queued step runs.
    if (!panel || value == panel->IsTunMode() || !panel->IsTunToggleEnabled())
        return;
    // The panel may be destroyed before the step gets its turn, so the step holds a QPointer and
    // does nothing once it is null.
    QPointer<ControlPanelViewModel> target = panel;
    enqueue([target, value] {
        if (target)
            target->SetIsTunMode(value);
    });
}

void TrayPanelViewModel::SetIsSystemProxyOn(bool value)
{
    ControlPanelViewModel* panel = m_coordinator.ControlPanel;
    if (!panel || value == panel->IsSystemProxyEnabled() || !panel->IsModeToggleEnabled())
        return;
    QPointer<ControlPanelViewModel> target = panel;
    // The switch has two positions but the panel's command takes a mode name: on sends "system",
    // off sends "manual".
    const QString mode = value ? QStringLiteral("system") : QStringLiteral("manual");
    enqueue([target, mode] {
        if (target)
            target->SetProxyModeCommand()->Execute(mode);
    });
}

// The change goes to the panel only if the mode differs from the current one and the built-in
// config is enabled. Every other path announces the routing again, so the pressed button is
// redrawn from the panel's state.
void TrayPanelViewModel::SelectRouting(const QString& mode)
{
    ControlPanelViewModel* panel = m_coordinator.ControlPanel;
    if (!panel || mode == panel->RoutingMode()) {
        // The button the user pressed falls back to the state the panel holds.
        NotifyRoutingChanged();
        return;
    }
    if (panel->IsBuiltInConfigEnabled()) {
        QPointer<ControlPanelViewModel> target = panel;
        enqueue([target, mode] {
            if (target)
                target->SetRoutingModeCommand()->Execute(mode);
        });
        return;
    }
    // The panel refuses routing changes at present, so the pressed button has to be put back here
    // as well.
    NotifyRoutingChanged();
}

// ---------------------------------------------------------------- commands

AsyncRelayCommand* TrayPanelViewModel::ToggleConnectionCommand()
{
    if (!m_toggleConnectionCommand) {
        // Built on first request with this object as parent, which deletes it; later calls return
        // the same pointer.
        m_toggleConnectionCommand = new AsyncRelayCommand(
            [this]() -> QCoro::Task<void> {
                QPointer<ControlPanelViewModel> panel = m_coordinator.ControlPanel;
                if (!panel)
                    co_return;
                // Awaiting the panel's own command keeps this one running until the start or stop
                // has finished.
                co_await panel->StartStopCommand()->ExecuteAsync();
            },
            [this] { return CanToggleConnection(); }, this);
    }
    return m_toggleConnectionCommand;
}

RelayCommand* TrayPanelViewModel::OpenMainWindowCommand()
{
    if (!m_openMainWindowCommand) {
        m_openMainWindowCommand = new RelayCommand(RelayCommand::Action([this] {
                                                       // The callback may be empty, and calling an empty
                                                       // std::function throws, so the press then does
                                                       // nothing. ExitApplicationCommand guards its
                                                       // callback the same way.
                                                       if (m_openMainWindow)
                                                           m_openMainWindow();
                                                   }),
                                                   RelayCommand::Predicate(), this);
    }
    return m_openMainWindowCommand;
}

RelayCommand* TrayPanelViewModel::ExitApplicationCommand()
{
    if (!m_exitApplicationCommand) {
        m_exitApplicationCommand = new RelayCommand(RelayCommand::Action([this] {
                                                        if (m_exitApplication)
                                                            m_exitApplication();
                                                    }),
                                                    RelayCommand::Predicate(), this);
    }
    return m_exitApplicationCommand;
}

RelayCommand* TrayPanelViewModel::SelectRoutingCommand()
{
    if (!m_selectRoutingCommand) {
        m_selectRoutingCommand
            = new RelayCommand(RelayCommand::ParameterAction([this](const QVariant& mode) { SelectRouting(mode.toString()); }),
                               RelayCommand::ParameterPredicate(), this);
    }
    return m_selectRoutingCommand;
}
