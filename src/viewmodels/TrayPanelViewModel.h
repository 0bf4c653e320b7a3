#pragma once

#include "models/AsyncRelayCommand.h"
#include "models/ObservableObject.h"
#include "models/RelayCommand.h"
#include "models/ServerEntry.h"
#include "models/Visibility.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ControlPanelViewModel;
class MainViewModel;

// The state behind the tray flyout. It owns nothing beyond the server it watches:
// every value is read from the control panel or the main coordinator, and every
// change the user makes is sent to the control panel's commands on a later turn of
// the event loop, so the flyout's switch finishes its own input before the panel
// reacts. One instance lives per opening of the flyout.
class TrayPanelViewModel : public ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(bool IsConnected READ IsConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool ShowsRunning READ ShowsRunning NOTIFY showsRunningChanged)
    Q_PROPERTY(QString StatusText READ StatusText NOTIFY statusTextChanged)
    Q_PROPERTY(int ConnectedDotVisibility READ connectedDotVisibilityValue NOTIFY connectedDotVisibilityChanged)
    Q_PROPERTY(int IdleDotVisibility READ idleDotVisibilityValue NOTIFY idleDotVisibilityChanged)
    Q_PROPERTY(QString ServerName READ ServerName NOTIFY serverNameChanged)
    Q_PROPERTY(QString Protocol READ protocolValue NOTIFY protocolChanged)
    Q_PROPERTY(QString ProtocolText READ ProtocolText NOTIFY protocolTextChanged)
    Q_PROPERTY(int ProtocolVisibility READ protocolVisibilityValue NOTIFY protocolVisibilityChanged)
    Q_PROPERTY(int NodeLabelVisibility READ nodeLabelVisibilityValue NOTIFY nodeLabelVisibilityChanged)
    Q_PROPERTY(bool IsTunOn READ IsTunOn WRITE SetIsTunOn NOTIFY isTunOnChanged)
    Q_PROPERTY(bool CanToggleTun READ CanToggleTun NOTIFY canToggleTunChanged)
    Q_PROPERTY(bool IsSystemProxyOn READ IsSystemProxyOn WRITE SetIsSystemProxyOn NOTIFY isSystemProxyOnChanged)
    Q_PROPERTY(bool CanToggleSystemProxy READ CanToggleSystemProxy NOTIFY canToggleSystemProxyChanged)
    Q_PROPERTY(bool IsSmartRouting READ IsSmartRouting NOTIFY isSmartRoutingChanged)
    Q_PROPERTY(bool IsGlobalRouting READ IsGlobalRouting NOTIFY isGlobalRoutingChanged)
    Q_PROPERTY(bool CanChangeRouting READ CanChangeRouting NOTIFY canChangeRoutingChanged)
    Q_PROPERTY(AsyncRelayCommand* ToggleConnectionCommand READ ToggleConnectionCommand CONSTANT)
    Q_PROPERTY(RelayCommand* OpenMainWindowCommand READ OpenMainWindowCommand CONSTANT)
    Q_PROPERTY(RelayCommand* ExitApplicationCommand READ ExitApplicationCommand CONSTANT)
    Q_PROPERTY(RelayCommand* SelectRoutingCommand READ SelectRoutingCommand CONSTANT)

public:
    using ServerPtr = std::shared_ptr<ServerEntry>;

    // What the flyout reads from the main coordinator. Main is the object whose
    // by-name announcements ("ActiveServerName", "DisplayedServer") the flyout
    // follows; the callables answer the coordinator's current values.
    struct Coordinator
    {
        QPointer<ObservableObject> Main;
        QPointer<ControlPanelViewModel> ControlPanel;
        std::function<ServerPtr()> DisplayedServer;
        std::function<QString()> ActiveServerName;
        std::function<bool()> TrayShowsRunning;
    };

    TrayPanelViewModel(Coordinator coordinator, std::function<void()> openMainWindow, std::function<void()> exitApplication,
                       QObject* parent = nullptr);
    // Follows the main coordinator and its control panel.
    TrayPanelViewModel(MainViewModel& main, std::function<void()> openMainWindow, std::function<void()> exitApplication,
                       QObject* parent = nullptr);

    // What the flyout reads from the main coordinator; the callables answer
    // nothing once the coordinator is gone.
    static Coordinator CoordinatorOf(MainViewModel& main);
    ~TrayPanelViewModel() override;

    // Stops following the coordinator, the panel and the tracked server. Safe to
    // call more than once.
    virtual void Dispose();

    bool IsConnected() const;
    bool IsBusy() const;
    bool ShowsRunning() const;
    QString StatusText() const;
    Visibility ConnectedDotVisibility() const;
    Visibility IdleDotVisibility() const;
    QString ServerName() const;
    NullableString Protocol() const;
    QString ProtocolText() const;
    Visibility ProtocolVisibility() const;
    Visibility NodeLabelVisibility() const;
    bool IsTunOn() const;
    void SetIsTunOn(bool value);
    bool CanToggleTun() const;
    bool IsSystemProxyOn() const;
    void SetIsSystemProxyOn(bool value);
    bool CanToggleSystemProxy() const;
    bool IsSmartRouting() const;
    bool IsGlobalRouting() const;
    bool CanChangeRouting() const;
    bool CanToggleConnection() const;

    const ServerPtr& TrackedServer() const { return m_trackedServer; }

    // --- Commands (made on first use, owned by the flyout) ---
    AsyncRelayCommand* ToggleConnectionCommand();
    RelayCommand* OpenMainWindowCommand();
    RelayCommand* ExitApplicationCommand();
    RelayCommand* SelectRoutingCommand();

    void SelectRouting(const QString& mode);

signals:
    void isConnectedChanged();
    void isBusyChanged();
    void showsRunningChanged();
    void statusTextChanged();
    void connectedDotVisibilityChanged();
    void idleDotVisibilityChanged();
    void serverNameChanged();
    void protocolChanged();
    void protocolTextChanged();
    void protocolVisibilityChanged();
    void nodeLabelVisibilityChanged();
    void isTunOnChanged();
    void canToggleTunChanged();
    void isSystemProxyOnChanged();
    void canToggleSystemProxyChanged();
    void isSmartRoutingChanged();
    void isGlobalRoutingChanged();
    void canChangeRoutingChanged();

private:
    void OnMainPropertyChanged(const QString& propertyName);
    void OnPanelPropertyChanged(const QString& propertyName);
    void OnServerPropertyChanged(const QString& propertyName);
    void TrackServer();
    void NotifyStatusChanged();
    void NotifyRoutingChanged();
    // Runs the step on a later turn of the event loop, unless the flyout is gone by then.
    void enqueue(std::function<void()> step);

    int connectedDotVisibilityValue() const { return int(ConnectedDotVisibility()); }
    int idleDotVisibilityValue() const { return int(IdleDotVisibility()); }
    QString protocolValue() const { return Protocol().value_or(QString()); }
    int protocolVisibilityValue() const { return int(ProtocolVisibility()); }
    int nodeLabelVisibilityValue() const { return int(NodeLabelVisibility()); }

    Coordinator m_coordinator;
    std::function<void()> m_openMainWindow;
    std::function<void()> m_exitApplication;
    ServerPtr m_trackedServer;
    QMetaObject::Connection m_mainConnection;
    QMetaObject::Connection m_panelConnection;
    QMetaObject::Connection m_serverConnection;

    AsyncRelayCommand* m_toggleConnectionCommand = nullptr;
    RelayCommand* m_openMainWindowCommand = nullptr;
    RelayCommand* m_exitApplicationCommand = nullptr;
    RelayCommand* m_selectRoutingCommand = nullptr;
};
