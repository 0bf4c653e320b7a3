/*
 * Declares the bindable state of a profile editor and the coroutines that move it. Views read
 * through inline getters over plain fields, and may write the text, the profile switch and the
 * message's open flag; the loaded, busy and dirty flags change through private setters. Long
 * operations are tasks, with RunBusyAsync as the wrapper for work passed in as a function. Results
 * leave as signals, and ControlPanelViewModel listens to one of them to update its own profile
 * flags.
 */
#pragma once

#include "models/AsyncRelayCommand.h"
#include "models/ObservableObject.h"
#include "models/RelayCommand.h"
#include "storage/ConfigProfileResult.h"
#include "util/NullableString.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ConfigProfileState.h"

#include <QCoroTask>

#include <functional>
#include <memory>

// The headers of these services stay out because a shared_ptr member may point to an incomplete
// type; a source file that calls into them needs the full definitions.
class ConfigProfileStore;
class IDialogService;
class SettingsService;

// The editor of the two configuration profiles (slot 0: proxy mode, slot 1: TUN
// mode): load a slot or its generated starting text, validate and save it with the
// slot's switch, reset it, preview the configuration the selected server would run
// with, and open the profiles folder.
class ConfigProfileViewModel : public ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(int SelectedSlotIndex READ SelectedSlotIndex NOTIFY selectedSlotIndexChanged)
    Q_PROPERTY(QString EditorText READ EditorText WRITE SetEditorText NOTIFY editorTextChanged)
    Q_PROPERTY(bool IsProfileEnabled READ IsProfileEnabled WRITE SetIsProfileEnabled NOTIFY isProfileEnabledChanged)
    Q_PROPERTY(bool IsDirty READ IsDirty NOTIFY isDirtyChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool IsLoaded READ IsLoaded NOTIFY isLoadedChanged)
    Q_PROPERTY(bool CanEdit READ CanEdit NOTIFY canEditChanged)
    Q_PROPERTY(QString ValidationMessage READ ValidationMessage NOTIFY validationMessageChanged)
    Q_PROPERTY(int ValidationSeverity READ ValidationSeverity NOTIFY validationSeverityChanged)
    Q_PROPERTY(bool IsValidationOpen READ IsValidationOpen WRITE SetIsValidationOpen NOTIFY isValidationOpenChanged)

public:
    // 0 informational, 1 success, 2 warning, 3 error.
    enum Severity
    {
        // ValidationSeverity is exposed as an int, so bindings see these numbers; renumbering
        // would change what they compare against.
        Informational = 0,
        Success = 1,
        Warning = 2,
        Error = 3
    };
    Q_ENUM(Severity)

    using PreviewBuilderFn = std::function<QCoro::Task<NullableString>()>;
    using FileOpener = std::function<bool(const QString& path)>;

    ConfigProfileViewModel(std::shared_ptr<SettingsService> settings, std::shared_ptr<ConfigProfileStore> profiles,
                           std::shared_ptr<IDialogService> dialogs, PreviewBuilderFn previewBuilder, QObject* parent = nullptr);
    ~ConfigProfileViewModel() override;

    int SelectedSlotIndex() const { return m_selectedSlotIndex; }
    // Callable from C++ although the property has no WRITE: a binding can follow the slot but
    // cannot set it.
    void SetSelectedSlotIndex(int value);
    QString EditorText() const { return m_editorText; }
    void SetEditorText(const QString& value);
    bool IsProfileEnabled() const { return m_isProfileEnabled; }
    void SetIsProfileEnabled(bool value);
    bool IsDirty() const { return m_isDirty; }
    bool IsBusy() const { return m_isBusy; }
    bool IsLoaded() const { return m_isLoaded; }
    // Has no field of its own, so canEditChanged has to follow a change of either flag. Loaded and
    // busy gives false; loaded and idle gives true.
    bool CanEdit() const { return m_isLoaded && !m_isBusy; }
    QString ValidationMessage() const { return m_validationMessage; }
    int ValidationSeverity() const { return m_validationSeverity; }
    bool IsValidationOpen() const { return m_isValidationOpen; }
    void SetIsValidationOpen(bool value);

    std::function<QObject*()> OwnerProvider;
    // Opens the preview file with the desktop's program for .json files; the app
    // installs it. Without one the preview reports that it cannot open the file.
    FileOpener PreviewOpener;

    QCoro::Task<void> LoadAsync();
    QCoro::Task<void> SwitchSlotAsync(int slot);
    QCoro::Task<void> ReloadFromDiskAsync();
    QCoro::Task<bool> ConfirmCloseAsync();
    QCoro::Task<bool> ConfirmDiscardAsync();
    QCoro::Task<void> Save();
    QCoro::Task<void> ResetToDefault();
    QCoro::Task<void> Preview();
    void OpenFolder();
    QCoro::Task<void> Close();

    static QString DescribeError(const ConfigProfileResult& result);
    static NullableString DescribeWarnings(ConfigProfileWarnings flags);

    AsyncRelayCommand* SaveCommand();
    AsyncRelayCommand* ResetToDefaultCommand();
    AsyncRelayCommand* PreviewCommand();
    RelayCommand* OpenFolderCommand();
    AsyncRelayCommand* CloseCommand();

signals:
    void CloseRequested();
    void FolderOpened();
    // The panel copies both UseTunProfile and UseProxyProfile from the state, so an emission has
    // to carry both switches, not just that of the edited slot.
    void ProfileStateChanged(ConfigProfileState state);

    void selectedSlotIndexChanged();
    void editorTextChanged();
    void isProfileEnabledChanged();
    void isDirtyChanged();
    void isBusyChanged();
    void isLoadedChanged();
    void canEditChanged();
    void validationMessageChanged();
    void validationSeverityChanged();
    void isValidationOpenChanged();

private:
    // Takes a function, not a task, because a QCoro task starts running as soon as it is created;
    // this way the work can begin after the busy state is set. Being a by-value parameter, the
    // function lives in the coroutine frame across waits.
    QCoro::Task<void> RunBusyAsync(std::function<QCoro::Task<void>()> work);
    QCoro::Task<void> LoadSlotAsync(int slot);
    QCoro::Task<void> SaveCoreAsync();
    QCoro::Task<void> ResetToDefaultCoreAsync();
    void SetIsDirty(bool value);
    void SetIsBusy(bool value);
    void SetIsLoaded(bool value);
    void ShowMessage(const QString& message, Severity severity);
    void RequeryEditCommands();
    // Asked afresh on each call, so a provider may name another window later; with no provider set
    // the result is null.
    QObject* owner() const { return OwnerProvider ? OwnerProvider() : nullptr; }

    std::shared_ptr<SettingsService> m_settings;
    std::shared_ptr<ConfigProfileStore> m_profiles;
    std::shared_ptr<IDialogService> m_dialogs;
    // No text is a valid outcome: the builder that ControlPanelViewModel::ShowConfigProfiles
    // supplies gives std::nullopt once the panel is gone.
    PreviewBuilderFn m_previewBuilder;

    int m_selectedSlotIndex = 0;
    QString m_editorText;
    bool m_isProfileEnabled = false;
    bool m_isDirty = false;
    bool m_isBusy = false;
    bool m_isLoaded = false;
    QString m_validationMessage;
    int m_validationSeverity = 0;
    bool m_isValidationOpen = false;

    AsyncRelayCommand* m_saveCommand = nullptr;
    AsyncRelayCommand* m_resetToDefaultCommand = nullptr;
    AsyncRelayCommand* m_previewCommand = nullptr;
    RelayCommand* m_openFolderCommand = nullptr;
    AsyncRelayCommand* m_closeCommand = nullptr;
    // Declared last and therefore destroyed first, while the other fields still exist. Add new
    // members above it.
    AsyncTasks::Lifetime m_lifetime;
};
