#pragma once

#include "viewmodels/AsyncTasks.h"
#include "viewmodels/views/PersonalizeViewRules.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class IDialogService;
class IFilePicker;
class PersonalizeViewModel;
class SettingsService;
class ShellStatus;

// The settings page's actions in the main window: clear all data, preset export
// and import, Clash import, hotkey recording and the language restart. The page
// calls them; the results go back to its two info bars as signals. Lives as a
// child of the window, so it goes with it.
class PersonalizePageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made with the main window")
    // Clearing all data runs: the page takes no input meanwhile.
    Q_PROPERTY(bool busy READ IsBusy NOTIFY busyChanged)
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

    // Made for the window; the status hands it to the settings page whenever the
    // window builds that page.
    static PersonalizePageController* Attach(QQuickWindow* window, ShellStatus* status, Services services);
    ~PersonalizePageController() override;

    bool IsBusy() const { return m_busy; }

    QCoro::Task<void> ClearDataAsync();
    QCoro::Task<void> ExportPresetAsync();
    QCoro::Task<void> ImportPresetAsync();
    // The running-session check, the YAML picker, the import.
    QCoro::Task<void> PickAndImportClashAsync();
    QCoro::Task<void> ImportClashConfigAsync(QUrl file);
    QCoro::Task<void> RecordHotkeyAsync(int slot);
    QCoro::Task<void> RestartForLanguageAsync();

    // The page's buttons.
    Q_INVOKABLE void clearData() { ClearDataAsync(); }
    Q_INVOKABLE void exportPreset() { ExportPresetAsync(); }
    Q_INVOKABLE void importPreset() { ImportPresetAsync(); }
    Q_INVOKABLE void importClash() { PickAndImportClashAsync(); }
    Q_INVOKABLE void recordHotkey(int slot) { RecordHotkeyAsync(slot); }
    Q_INVOKABLE void restartForLanguage() { RestartForLanguageAsync(); }

signals:
    void busyChanged();
    // For the page's results bar; severity 0 informational, 1 success, 2 warning, 3 error.
    void infoShown(int severity, const QString& title, const QString& message);
    // For the page's hotkey bar.
    void hotkeyMessageShown(const QString& message);

private:
    PersonalizePageController(QQuickWindow* window, Services services);
    void SetBusy(bool busy);

    bool ProxyRunning() const;
    void ShowInfo(PersonalizeViewRules::Severity severity, const QString& title, const QString& message);
    void ShowMessage(const PersonalizeViewRules::Message& message);
    void ShowHotkeyMessage(const QString& message);
    void Restart();

    QPointer<QQuickWindow> m_window;
    bool m_busy = false;
    QPointer<PersonalizeViewModel> m_viewModel;
    std::shared_ptr<SettingsService> m_settings;
    IDialogService* m_dialogs = nullptr;
    std::function<void()> m_restart;
    std::function<IFilePicker*(QObject* root)> m_filePicker;
    AsyncTasks::Lifetime m_lifetime;
};
