/*
 * Edits one of two stored Xray configuration profiles, slot 0 for the proxy and slot 1 for TUN,
 * together with the switch that enables it. Loading, switching, saving and resetting all go
 * through RunBusyAsync, which lets one of them run at a time and drops the rest. Text and switch
 * changes mark the editor dirty; a load or a successful save clears that mark, and closing,
 * switching, reloading and previewing consult it. Coroutines copy the services they need and check
 * the lifetime token after a wait before touching the object again.
 */
#include "viewmodels/ConfigProfileViewModel.h"

#include "config/XrayConfigBuilder.h"
#include "models/AppSettings.h"
#include "storage/AppPaths.h"
#include "storage/ConfigProfileJson.h"
#include "storage/ConfigProfileStore.h"
#include "storage/FileText.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/UserErrorText.h"
#include "viewmodels/ViewModelsLog.h"

#include <QDir>
#include <QPointer>

#include <stdexcept>

namespace {

// Formats a localised text with one argument. When the text cannot be formatted, the unformatted
// text is returned, so a bad translation cannot hide the error or warning being described.
QString formatOr(const QString& key, const QString& argument)
{
    try {
        return Loc::Format(key, {argument});
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Text" << key << "could not be formatted:" << e.what();
        return Loc::GetString(key);
    }
}

} // namespace

ConfigProfileViewModel::ConfigProfileViewModel(std::shared_ptr<SettingsService> settings, std::shared_ptr<ConfigProfileStore> profiles,
                                               std::shared_ptr<IDialogService> dialogs, PreviewBuilderFn previewBuilder, QObject* parent)
    : ObservableObject(parent)
    , m_settings(std::move(settings))
    , m_profiles(std::move(profiles))
    , m_dialogs(std::move(dialogs))
    , m_previewBuilder(std::move(previewBuilder))
{
    m_validationMessage = QString();
    // A fresh editor counts as edited until its first load.
    m_isDirty = true;
}

ConfigProfileViewModel::~ConfigProfileViewModel() = default;

// ---------------------------------------------------------------- setters

void ConfigProfileViewModel::SetSelectedSlotIndex(int value)
{
    static const PropertyNames names("SelectedSlotIndex");
    SetProperty(m_selectedSlotIndex, value, names);
}

// A change made by code marks the editor dirty just as typing does. A caller that loads text must
// therefore clear the mark afterwards, as LoadSlotAsync does.
void ConfigProfileViewModel::SetEditorText(const QString& value)
{
    static const PropertyNames names("EditorText");
    SetProperty(m_editorText, value, names, [this] { SetIsDirty(true); });
}

void ConfigProfileViewModel::SetIsProfileEnabled(bool value)
{
    static const PropertyNames names("IsProfileEnabled");
    SetProperty(m_isProfileEnabled, value, names, [this] { SetIsDirty(true); });
}

void ConfigProfileViewModel::SetIsDirty(bool value)
{
    static const PropertyNames names("IsDirty");
    SetProperty(m_isDirty, value, names);
}

void ConfigProfileViewModel::SetIsBusy(bool value)
{
    // CanEdit is announced along with IsBusy because it depends on it. The edit commands are
    // requeried too, so their enabled state follows.
    static const PropertyNames names("IsBusy", {"CanEdit"});
    SetProperty(m_isBusy, value, names, nullptr, [this] { RequeryEditCommands(); });
}

void ConfigProfileViewModel::SetIsLoaded(bool value)
{
    static const PropertyNames names("IsLoaded", {"CanEdit"});
    SetProperty(m_isLoaded, value, names, nullptr, [this] { RequeryEditCommands(); });
}

void ConfigProfileViewModel::SetIsValidationOpen(bool value)
{
    static const PropertyNames names("IsValidationOpen");
    SetProperty(m_isValidationOpen, value, names);
}

void ConfigProfileViewModel::ShowMessage(const QString& message, Severity severity)
{
    static const PropertyNames messageNames("ValidationMessage");
    static const PropertyNames severityNames("ValidationSeverity");
    SetProperty(m_validationMessage, message, messageNames);
    SetProperty(m_validationSeverity, int(severity), severityNames);
    SetIsValidationOpen(true);
}

void ConfigProfileViewModel::RequeryEditCommands()
{
    // The commands are created on first use, so some of these pointers may still be null. The
    // close command is absent because it has no condition to requery.
    RequeryCommands({m_saveCommand, m_resetToDefaultCommand, m_previewCommand, m_openFolderCommand});
}

// ---------------------------------------------------------------- operations

QCoro::Task<void> ConfigProfileViewModel::RunBusyAsync(std::function<QCoro::Task<void>()> work)
{
    // A request made while another runs is dropped, not queued: a load requested during a save
    // completes at once without loading. Work already running under this guard must not call back
    // into it.
    if (m_isBusy)
        co_return;
    SetIsBusy(true);
    const auto alive = m_lifetime.alive();
    // The exception is held so that the busy flag is cleared before the caller sees the failure.
    // Without this, a failed operation would leave the editor locked.
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive)
        SetIsBusy(false);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> ConfigProfileViewModel::LoadAsync()
{
    const int slot = m_selectedSlotIndex;
    // The closure is a named local so that it outlives the wait. A coroutine lambda reads its
    // captures from the closure object, not from its own frame.
    auto work = [this, slot]() { return LoadSlotAsync(slot); };
    co_await RunBusyAsync(work);
}

// Reads the switch and the text for a slot and then puts both into the editor. It does not take
// the busy guard itself, so it must be called from work that RunBusyAsync is running.
QCoro::Task<void> ConfigProfileViewModel::LoadSlotAsync(int slot)
{
    const bool tun = slot == 1;
    if (m_isValidationOpen)
        SetIsValidationOpen(false);
    const auto alive = m_lifetime.alive();
    std::shared_ptr<SettingsService> store = m_settings;
    std::shared_ptr<ConfigProfileStore> profiles = m_profiles;
    bool enabled = false;
    QString text;
    QString failure;
    try {
        std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
        enabled = tun ? settings->UseTunConfigProfile : settings->UseProxyConfigProfile;
        const NullableString stored = co_await profiles->ReadAsync(tun);
        // With no stored profile the editor shows a template built from the current settings.
        // Nothing is written to disk until the user saves.
        text = stored ? *stored : XrayConfigBuilder::BuildProfileTemplate(*settings, tun);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!alive)
        co_return;
    if (!failure.isEmpty()) {
        qCWarning(lcViewModels) << "Configuration profile could not be loaded:" << failure;
        text.clear();
        ShowMessage(Loc::GetString(QStringLiteral("ConfigProfile_LoadFailed")), Error);
    }
    SetEditorText(text);
    SetIsProfileEnabled(enabled);
    SetSelectedSlotIndex(slot);
    // Must follow the setters above, since a changed text or switch marks the editor dirty again.
    SetIsDirty(false);
    SetIsLoaded(true);
}

QCoro::Task<void> ConfigProfileViewModel::SwitchSlotAsync(int slot)
{
    // Slots other than 0 and 1 are ignored, and so is the slot already shown. Choosing slot 1
    // while it is selected therefore neither asks about unsaved edits nor reloads.
    if ((slot != 0 && slot != 1) || slot == m_selectedSlotIndex)
        co_return;
    auto work = [this, slot, alive = m_lifetime.alive()]() -> QCoro::Task<void> {
        if (m_isDirty) {
            // The question is asked while the editor is busy, so no other guarded operation can
            // start behind the dialog. Declining leaves the slot, the text and the dirty mark as
            // they were.
            const bool discard = co_await ConfirmDiscardAsync();
            if (!alive || !discard)
                co_return;
        }
        // Calls LoadSlotAsync directly: LoadAsync would meet the busy guard already held here and
        // return without loading.
        co_await LoadSlotAsync(slot);
    };
    co_await RunBusyAsync(work);
}

QCoro::Task<void> ConfigProfileViewModel::ReloadFromDiskAsync()
{
    // Unsaved edits win over the copy on disk. The user gets a warning and the editor keeps its
    // text.
    if (m_isDirty) {
        ShowMessage(Loc::GetString(QStringLiteral("ConfigProfile_ExternalChangeWarning")), Warning);
        co_return;
    }
    co_await LoadAsync();
}

QCoro::Task<bool> ConfigProfileViewModel::ConfirmCloseAsync()
{
    // Refuses to close during a running operation without asking. Otherwise only unsaved edits
    // need the user's consent.
    if (m_isBusy)
        co_return false;
    if (m_isDirty)
        co_return co_await ConfirmDiscardAsync();
    co_return true;
}

QCoro::Task<bool> ConfigProfileViewModel::ConfirmDiscardAsync()
{
    auto dialogs = m_dialogs;
    co_return co_await dialogs->ShowConfirmationAsync(Loc::GetString(QStringLiteral("ConfigProfile_DiscardTitle")),
                                                      Loc::GetString(QStringLiteral("ConfigProfile_DiscardMsg")), std::nullopt,
                                                      std::nullopt, true, owner());
}

QCoro::Task<void> ConfigProfileViewModel::Save()
{
    auto work = [this]() { return SaveCoreAsync(); };
    co_await RunBusyAsync(work);
}

QString ConfigProfileViewModel::DescribeError(const ConfigProfileResult& result)
{
    switch (result.Error) {
    // None can arrive here too, because SaveCoreAsync also rejects a result that has no root
    // object. Both cases use the validator's own message, or an empty text when it gave none.
    case ConfigProfileError::None:
    case ConfigProfileError::InvalidJson:
        return result.Message.value_or(QString());
    case ConfigProfileError::Empty:
        return Loc::GetString(QStringLiteral("ConfigProfile_ErrEmpty"));
    case ConfigProfileError::RootMustBeObject:
        return Loc::GetString(QStringLiteral("ConfigProfile_ErrRootMustBeObject"));
    case ConfigProfileError::OutboundsNotAllowed:
        return Loc::GetString(QStringLiteral("ConfigProfile_ErrOutboundsNotAllowed"));
    case ConfigProfileError::InboundsMissing:
        return Loc::GetString(QStringLiteral("ConfigProfile_ErrInboundsMissing"));
    case ConfigProfileError::TunInboundMissing:
        return Loc::GetString(QStringLiteral("ConfigProfile_ErrTunInboundMissing"));
    case ConfigProfileError::TunInboundNotAllowed:
        return Loc::GetString(QStringLiteral("ConfigProfile_ErrTunInboundNotAllowed"));
    case ConfigProfileError::TunInterfaceNameMismatch:
        return formatOr(QStringLiteral("ConfigProfile_ErrTunNameMismatch"), ConfigProfileJson::TunInterfaceName);
    }
    return result.Message.value_or(QString());
}

// Several flags can be set at once, so their texts are joined with spaces into one message. No
// flag gives null, which lets the caller tell a plain success from one with warnings.
NullableString ConfigProfileViewModel::DescribeWarnings(ConfigProfileWarnings flags)
{
    QStringList texts;
    if (flags.testFlag(ConfigProfileWarning::NoSystemProxyInbound))
        texts << Loc::GetString(QStringLiteral("ConfigProfile_WarnNoSystemProxyInbound"));
    if (flags.testFlag(ConfigProfileWarning::NoAutoSystemRouting))
        texts << Loc::GetString(QStringLiteral("ConfigProfile_WarnNoAutoSystemRouting"));
    if (flags.testFlag(ConfigProfileWarning::UnknownOutboundTag))
        texts << formatOr(QStringLiteral("ConfigProfile_WarnUnknownOutboundTag"),
                          ConfigProfileJson::KnownOutboundTags().join(QStringLiteral(", ")));
    if (texts.isEmpty())
        return std::nullopt;
    return texts.join(QLatin1Char(' '));
}

QCoro::Task<void> ConfigProfileViewModel::SaveCoreAsync()
{
    const bool tun = m_selectedSlotIndex == 1;
    // Validation comes before any write, so rejected text never reaches the store. The message
    // appears in the page and the edits stay.
    const ConfigProfileResult result = ConfigProfileJson::Validate(m_editorText, tun);
    if (result.Error != ConfigProfileError::None || !result.Root) {
        ShowMessage(DescribeError(result), Error);
        co_return;
    }
    // The window may close while this waits; the error then shows over the main window.
    const QPointer<QObject> root = owner();
    const auto alive = m_lifetime.alive();
    std::shared_ptr<SettingsService> store = m_settings;
    std::shared_ptr<ConfigProfileStore> profiles = m_profiles;
    std::shared_ptr<IDialogService> dialogs = m_dialogs;
    // A save whose page goes while it writes still stores the switch with the
    // text (as the switch stood when the save began), so the two agree.
    bool enabled = m_isProfileEnabled;
    QString failure;
    bool refused = false;
    ConfigProfileState state;
    try {
        // The text is written before the switch is stored. If the write throws, the settings are
        // neither loaded nor changed.
        co_await profiles->WriteAsync(tun, m_editorText);
        std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
        // The switch may have been flipped during the waits. While the page exists its current
        // value is stored; otherwise the value taken at the start is used.
        if (alive)
            enabled = m_isProfileEnabled;
        if (tun)
            settings->UseTunConfigProfile = enabled;
        else
            settings->UseProxyConfigProfile = enabled;
        // A refusal is a false result, not an exception, so it has its own flag and its own
        // message below.
        if (!co_await store->SaveSettingsAsync(settings))
            refused = true;
        // Carries both switches: the one just saved and the other slot's value from the same
        // loaded settings, so listeners get the whole state.
        state = ConfigProfileState{settings->UseTunConfigProfile, settings->UseProxyConfigProfile};
    } catch (const std::exception& e) {
        failure = UserErrorText::Of(e);
    }
    if (!alive)
        co_return;
    if (refused) {
        qCInfo(lcViewModels) << "Profile switch not stored: the settings store refused the settings";
        co_await dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("ConfigProfile_SaveFailedTitle")),
                                         Loc::GetString(QStringLiteral("ConfigProfile_SettingsUnwritable")), root);
        co_return;
    }
    if (!failure.isEmpty()) {
        qCWarning(lcViewModels) << "Configuration profile could not be saved:" << failure;
        co_await dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("ConfigProfile_SaveFailedTitle")), failure, root);
        co_return;
    }
    SetIsDirty(false);
    emit ProfileStateChanged(state);
    // A profile can be saved while its switch is off, and the message then says that it is not
    // active.
    const QString message
        = Loc::GetString(m_isProfileEnabled ? QStringLiteral("ConfigProfile_Saved") : QStringLiteral("ConfigProfile_SavedInactive"));
    const NullableString warnings = DescribeWarnings(result.Warnings);
    if (warnings)
        ShowMessage(message + QLatin1Char(' ') + *warnings, Warning);
    else
        ShowMessage(message, Success);
}

QCoro::Task<void> ConfigProfileViewModel::ResetToDefault()
{
    auto work = [this]() { return ResetToDefaultCoreAsync(); };
    co_await RunBusyAsync(work);
}

QCoro::Task<void> ConfigProfileViewModel::ResetToDefaultCoreAsync()
{
    const auto alive = m_lifetime.alive();
    std::shared_ptr<SettingsService> store = m_settings;
    std::shared_ptr<IDialogService> dialogs = m_dialogs;
    const bool confirmed = co_await dialogs->ShowConfirmationAsync(Loc::GetString(QStringLiteral("ConfigProfile_ResetTitle")),
                                                                   Loc::GetString(QStringLiteral("ConfigProfile_ResetMsg")), std::nullopt,
                                                                   std::nullopt, false, owner());
    // The page may have closed while the question was open, and nothing has been changed up to
    // this point.
    if (!alive || !confirmed)
        co_return;
    std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
    if (!alive)
        co_return;
    // Only the editor changes here. The setter marks a changed text dirty, and the stored profile
    // stays as it was until the user saves.
    SetEditorText(XrayConfigBuilder::BuildProfileTemplate(*settings, m_selectedSlotIndex == 1));
    if (m_isValidationOpen)
        SetIsValidationOpen(false);
}

QCoro::Task<void> ConfigProfileViewModel::Preview()
{
    const auto alive = m_lifetime.alive();
    auto dialogs = m_dialogs;
    // The window may close while this waits; the error then shows over the main window.
    const QPointer<QObject> root = owner();
    // The preview builder takes no editor text, so unsaved edits would be missing from its result.
    // Preview therefore asks for a save first.
    if (m_isDirty) {
        co_await dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("ConfigProfile_PreviewStaleTitle")),
                                         Loc::GetString(QStringLiteral("ConfigProfile_PreviewStaleMsg")), root);
        co_return;
    }
    QString failure;
    bool noServer = false;
    try {
        // The copy keeps the function and its captures alive while its coroutine waits, even if
        // this object is destroyed.
        auto builder = m_previewBuilder;
        // An unset builder counts as having no text, so it ends in the same no-server message as a
        // builder that returns null.
        const NullableString text = builder ? co_await builder() : NullableString();
        if (!alive)
            co_return;
        if (!text) {
            noServer = true;
        } else {
            QDir().mkpath(AppPaths::DataDirectory());
            const QString path = AppPaths::XrayConfigPreviewFile();
            FileText::WriteAllBytes(path, text->toUtf8());
            // A missing opener and one that reports failure are both turned into an exception, so
            // they share the error dialog used for write failures.
            if (!PreviewOpener || !PreviewOpener(path))
                throw std::runtime_error(QStringLiteral("Cannot open '%1'").arg(path).toStdString());
        }
    } catch (const std::exception& e) {
        failure = UserErrorText::Of(e);
    }
    if (noServer) {
        co_await dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("ConfigProfile_PreviewTitle")),
                                         Loc::GetString(QStringLiteral("ConfigProfile_PreviewNoServer")), root);
        co_return;
    }
    if (!failure.isEmpty()) {
        qCWarning(lcViewModels) << "Configuration preview failed:" << failure;
        co_await dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("ConfigProfile_PreviewTitle")), failure, root);
    }
}

void ConfigProfileViewModel::OpenFolder()
{
    ConfigProfileStore::OpenFolder();
    emit FolderOpened();
}

QCoro::Task<void> ConfigProfileViewModel::Close()
{
    // The token is taken before the wait because the object may be destroyed while the user is
    // answering. The signal is then not emitted.
    const auto alive = m_lifetime.alive();
    const bool mayClose = co_await ConfirmCloseAsync();
    if (mayClose && alive)
        emit CloseRequested();
}

// ---------------------------------------------------------------- commands

AsyncRelayCommand* ConfigProfileViewModel::SaveCommand()
{
    // Created on first request and reused afterwards. This object is its Qt parent and deletes it,
    // which also keeps the captured this valid for the command.
    if (!m_saveCommand)
        m_saveCommand = new AsyncRelayCommand(
            AsyncRelayCommand::Factory([this]() { return Save(); }), [this]() { return CanEdit(); }, this);
    return m_saveCommand;
}

AsyncRelayCommand* ConfigProfileViewModel::ResetToDefaultCommand()
{
    if (!m_resetToDefaultCommand)
        m_resetToDefaultCommand = new AsyncRelayCommand(
            AsyncRelayCommand::Factory([this]() { return ResetToDefault(); }), [this]() { return CanEdit(); }, this);
    return m_resetToDefaultCommand;
}

AsyncRelayCommand* ConfigProfileViewModel::PreviewCommand()
{
    if (!m_previewCommand)
        m_previewCommand = new AsyncRelayCommand(
            AsyncRelayCommand::Factory([this]() { return Preview(); }), [this]() { return CanEdit(); }, this);
    return m_previewCommand;
}

RelayCommand* ConfigProfileViewModel::OpenFolderCommand()
{
    if (!m_openFolderCommand)
        m_openFolderCommand = new RelayCommand(
            RelayCommand::Action([this]() { OpenFolder(); }), [this]() { return CanEdit(); }, this);
    return m_openFolderCommand;
}

AsyncRelayCommand* ConfigProfileViewModel::CloseCommand()
{
    // Has no enabling condition, unlike the edit commands, so closing can be requested before the
    // first load or while busy. ConfirmCloseAsync makes the decision.
    if (!m_closeCommand)
        m_closeCommand = new AsyncRelayCommand(AsyncRelayCommand::Factory([this]() { return Close(); }), {}, this);
    return m_closeCommand;
}
