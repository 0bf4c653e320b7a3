#pragma once

#include "viewmodels/AsyncTasks.h"
#include "viewmodels/views/PersonalizeViewRules.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <functional>
#include <memory>

class IDialogService;
class IFilePicker;
class PersonalizeViewModel;
class SettingsService;

// The settings page's actions in the main window: clear all data, preset export
// and import, Clash import, hotkey recording and the language restart. The page
// raises them as signals; the results go back to its two info bars. Lives as a
// child of the page, so it goes with the window.
class PersonalizePageController : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        PersonalizeViewModel* ViewModel = nullptr;
        std::shared_ptr<SettingsService> Settings;
        IDialogService* Dialogs = nullptr;
        // Ends this process and starts it afresh; does not return in the program.
        std::function<void()> Restart;
        // The file picker, opening over the page's window.
        std::function<IFilePicker*(QObject* root)> FilePicker;
    };

    // Null when the window holds no settings page, or has not built it yet:
    // then the controller comes with the page.
    static PersonalizePageController* Attach(QQuickWindow* window, Services services);
    ~PersonalizePageController() override;

    QCoro::Task<void> ClearDataAsync();
    QCoro::Task<void> ExportPresetAsync();
    QCoro::Task<void> ImportPresetAsync();
    // The running-session check, the YAML picker, the import.
    QCoro::Task<void> PickAndImportClashAsync();
    QCoro::Task<void> ImportClashConfigAsync(QUrl file);
    QCoro::Task<void> RecordHotkeyAsync(int slot);
    QCoro::Task<void> RestartForLanguageAsync();

private slots:
    void onClearDataRequested() { ClearDataAsync(); }
    void onExportPresetRequested() { ExportPresetAsync(); }
    void onImportPresetRequested() { ImportPresetAsync(); }
    void onImportClashRequested() { PickAndImportClashAsync(); }
    void onHotkeyRecordRequested(int slot) { RecordHotkeyAsync(slot); }
    void onLanguageRestartRequested() { RestartForLanguageAsync(); }
    void onPageLoaded();

private:
    // Lives as a child of owner: the page, or the loader that builds it.
    PersonalizePageController(QQuickWindow* window, QQuickItem* owner, Services services);
    void ConnectPage(QQuickItem* page);

    bool ProxyRunning() const;
    void ShowInfo(PersonalizeViewRules::Severity severity, const QString& title, const QString& message);
    void ShowMessage(const PersonalizeViewRules::Message& message);
    void ShowHotkeyMessage(const QString& message);
    void Restart();

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_page;
    QPointer<PersonalizeViewModel> m_viewModel;
    std::shared_ptr<SettingsService> m_settings;
    IDialogService* m_dialogs = nullptr;
    std::function<void()> m_restart;
    std::function<IFilePicker*(QObject* root)> m_filePicker;
    AsyncTasks::Lifetime m_lifetime;
};
