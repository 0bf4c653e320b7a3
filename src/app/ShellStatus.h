#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class MainViewModel;
class PersonalizePageController;
class TrayPanelViewModel;

// What the shell shows of the session outside the pages: the tray tooltip and
// icon state and the compact strip. The main coordinator feeds it; until then it
// shows the idle state.
class ShellStatus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the main window")
    Q_MOC_INCLUDE("viewmodels/MainViewModel.h")
    Q_MOC_INCLUDE("viewmodels/TrayPanelViewModel.h")
    Q_MOC_INCLUDE("app/PersonalizePageController.h")
    Q_PROPERTY(QString trayTooltip READ trayTooltip WRITE setTrayTooltip NOTIFY trayTooltipChanged)
    Q_PROPERTY(bool trayShowsRunning READ trayShowsRunning WRITE setTrayShowsRunning NOTIFY trayShowsRunningChanged)
    Q_PROPERTY(bool miniIsRunning READ miniIsRunning WRITE setMiniIsRunning NOTIFY miniChanged)
    Q_PROPERTY(QString miniStatusText READ miniStatusText WRITE setMiniStatusText NOTIFY miniChanged)
    Q_PROPERTY(QString activeServerName READ activeServerName WRITE setActiveServerName NOTIFY miniChanged)
    Q_PROPERTY(QString miniRoutingMode READ miniRoutingMode WRITE setMiniRoutingMode NOTIFY miniChanged)
    // The main window's mode and whether its first frame is on screen; its
    // controller decides both, the window shows them.
    Q_PROPERTY(bool miniMode READ miniMode NOTIFY windowStateChanged)
    Q_PROPERTY(bool firstFrameShown READ firstFrameShown NOTIFY windowStateChanged)
    // The view models the windows host; null while the shell runs alone.
    Q_PROPERTY(MainViewModel* mainViewModel READ mainViewModel NOTIFY viewModelsChanged)
    Q_PROPERTY(TrayPanelViewModel* trayPanelViewModel READ trayPanelViewModel NOTIFY viewModelsChanged)
    // What runs the settings page's actions; null while the shell runs alone.
    Q_PROPERTY(PersonalizePageController* settingsPage READ settingsPage NOTIFY settingsPageChanged)
    // The settings page's language list as { displayKey, displayName }.
public:
    using QObject::QObject;

    QString trayTooltip() const { return m_trayTooltip; }
    void setTrayTooltip(const QString& text);
    bool trayShowsRunning() const { return m_trayShowsRunning; }
    void setTrayShowsRunning(bool running);
    bool miniIsRunning() const { return m_miniIsRunning; }
    void setMiniIsRunning(bool running);
    QString miniStatusText() const { return m_miniStatusText; }
    void setMiniStatusText(const QString& text);
    QString activeServerName() const { return m_activeServerName; }
    void setActiveServerName(const QString& name);
    QString miniRoutingMode() const { return m_miniRoutingMode; }
    void setMiniRoutingMode(const QString& mode);
    bool miniMode() const { return m_miniMode; }
    void setMiniMode(bool compact);
    bool firstFrameShown() const { return m_firstFrameShown; }
    void setFirstFrameShown();
    MainViewModel* mainViewModel() const;
    TrayPanelViewModel* trayPanelViewModel() const;
    void setViewModels(MainViewModel* main, TrayPanelViewModel* trayPanel);
    PersonalizePageController* settingsPage() const;
    void setSettingsPage(PersonalizePageController* controller);

signals:
    void trayTooltipChanged();
    void trayShowsRunningChanged();
    void miniChanged();
    void windowStateChanged();
    // The main window's own buttons, for its controller.
    void dockRequested();
    void expandRequested();
    void miniCloseRequested();
    void miniToggleRequested();
    void viewModelsChanged();
    void settingsPageChanged();

private:
    QString m_trayTooltip = QStringLiteral("Pelagon");
    bool m_trayShowsRunning = false;
    bool m_miniIsRunning = false;
    QString m_miniStatusText;
    QString m_activeServerName;
    QString m_miniRoutingMode;
    bool m_miniMode = false;
    bool m_firstFrameShown = false;
    QPointer<QObject> m_mainViewModel;
    QPointer<QObject> m_trayPanelViewModel;
    QPointer<QObject> m_settingsPage;
};
