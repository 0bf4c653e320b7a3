#pragma once

#include "app/MainWindowController.h"
#include "app/ShellMain.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AppServices;
class ConfigProfileViewModel;
class ConfigProfileWindowController;
class CustomRulesViewModel;
class CustomRulesWindowController;
class LatencyProber;
class LogWindowController;
class MainViewModel;
class RealLatencyServiceProber;
class SaveFailureNotice;
class TrayPanelViewModel;

// The main window's half of the composition root (CompositionRoot): builds every
// view model over the process's services — the pages, handed whole to the main
// coordinator, the coordinator itself and the tray panel's view model — and the
// status the shell shows outside the pages and the secondary windows the control
// panel asks for. Lives as long as the main window's hooks hold it.
class MainComposition : public QObject
{
    Q_OBJECT
public:
    MainComposition(AppServices& services, const ShellMain::Context& context);
    ~MainComposition() override;

    // What the main window calls; each hook keeps this object alive.
    static MainWindowController::ViewModelHooks Hooks(std::shared_ptr<MainComposition> composition);

    MainViewModel& ViewModel() const { return *m_main; }
    TrayPanelViewModel& TrayPanel() const { return *m_trayPanel; }

    // How the program starts afresh (clear data, a new language); replaced in tests.
    std::function<void()> Restart;

    // The control panel's page requests.
    void OpenLogWindow();
    void OpenCustomRules(CustomRulesViewModel* viewModel);
    void OpenConfigProfiles(ConfigProfileViewModel* viewModel, bool tunSlot);
    void CloseSecondaryWindows();
    // The settings page's actions on the main window.
    void AttachSettingsPage(QQuickWindow* window);

private:
    void FeedStatus();

    ShellMain::Context m_context;
    AppServices& m_services;
    // What the pages were built over and hold without owning; they go after the
    // coordinator that owns the pages.
    struct PageServices
    {
        std::shared_ptr<LatencyProber> Latency;
        std::shared_ptr<RealLatencyServiceProber> RealLatency;
    };
    PageServices m_pageServices;
    std::unique_ptr<SaveFailureNotice> m_saveFailures;
    std::unique_ptr<MainViewModel> m_main;
    std::unique_ptr<TrayPanelViewModel> m_trayPanel;
    QPointer<LogWindowController> m_logWindow;
    QPointer<CustomRulesWindowController> m_rulesWindow;
    QPointer<ConfigProfileWindowController> m_profileWindow;
};
