/*
 * Runs the settings page's actions as coroutines that check preconditions, await a view model,
 * picker or dialog, and report back through signals. Which message appears and which hotkey steps
 * follow is decided by PersonalizeViewRules; the code here carries those answers out. The
 * controller can be destroyed while a task is suspended, so each task takes a lifetime token
 * before its first await and tests it before touching members again. Failures derived from
 * std::exception are caught around the awaited work and logged, since the page's buttons start
 * these tasks without awaiting them.
 */
#include "app/PersonalizePageController.h"

#include "app/AppLog.h"
#include "app/ShellStatus.h"
#include "storage/GlobalHotkeyStore.h"
#include "storage/PresetExportService.h"
#include "storage/PresetImportService.h"
#include "system/HotkeyInterop.h"
#include "system/Loc.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/IFilePicker.h"
#include "viewmodels/PersonalizeViewModel.h"

#include <QFile>
#include <QStringDecoder>

#include <stdexcept>
#include <utility>

namespace {
using Rules = PersonalizeViewRules;

// The messages thrown by readUtf8File come from toStdString, which writes UTF-8, so decoding as
// UTF-8 restores non-ASCII paths and system texts.
QString failureText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// The picked YAML file as text; a file that cannot be read fails like the import.
QString readUtf8File(const QUrl& file)
{
    if (!file.isLocalFile())
        throw std::runtime_error("not a local file: " + file.toDisplayString().toStdString());
    QFile input(file.toLocalFile());
    if (!input.open(QIODevice::ReadOnly))
        throw std::runtime_error(input.errorString().toStdString());
    const QByteArray bytes = input.readAll();
    // readAll returns whatever it got and reports no failure itself; without this test a partly
    // read file would be imported as if it were whole.
    if (input.error() != QFileDevice::NoError)
        throw std::runtime_error(input.errorString().toStdString());
    // Malformed bytes do not throw here: the decoder puts replacement characters in their place,
    // so the text still goes on to the import.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

Rules::ClearDataOutcome clearOutcome(PersonalizeViewModel::ClearDataResult result)
{
    switch (result) {
    case PersonalizeViewModel::ClearDataResult::BlockedByProxy:
        return Rules::ClearDataOutcome::BlockedByProxy;
    case PersonalizeViewModel::ClearDataResult::Cleared:
        return Rules::ClearDataOutcome::Cleared;
    // Leaves the switch for the shared return below, so a value without a case of its own also
    // counts as cancelled.
    case PersonalizeViewModel::ClearDataResult::Cancelled:
        break;
    }
    return Rules::ClearDataOutcome::Cancelled;
}
} // namespace

PersonalizePageController* PersonalizePageController::Attach(QQuickWindow* window, ShellStatus* status, Services services)
{
    // Only the window and the view model are required. The other services may be absent, and the
    // tasks that use them check for that themselves.
    if (!window || !services.ViewModel)
        return nullptr;
    // No owner is kept here because the constructor passes the window to QObject as parent, and
    // the window deletes the controller with its other children.
    auto* controller = new PersonalizePageController(window, std::move(services));
    if (status)
        status->setSettingsPage(controller);
    return controller;
}

PersonalizePageController::PersonalizePageController(QQuickWindow* window, Services services)
    : QObject(window)
    , m_window(window)
    , m_viewModel(services.ViewModel)
    , m_settings(std::move(services.Settings))
    , m_dialogs(services.Dialogs)
    , m_restart(std::move(services.Restart))
    , m_filePicker(std::move(services.FilePicker))
{}

PersonalizePageController::~PersonalizePageController() = default;

bool PersonalizePageController::ProxyRunning() const
{
    // A missing view model or an unset provider counts as not running, so the import checks then
    // see no running session.
    return m_viewModel && m_viewModel->IsProxyRunningProvider && m_viewModel->IsProxyRunningProvider();
}

void PersonalizePageController::ShowInfo(Rules::Severity severity, const QString& title, const QString& message)
{
    // The signal carries the enum as a plain number, so the order of Severity has to match the
    // numbers documented at infoShown.
    emit infoShown(int(severity), title, message);
}

void PersonalizePageController::ShowMessage(const Rules::Message& message)
{
    ShowInfo(message.severity, Loc::GetString(message.titleKey), Loc::GetString(message.messageKey));
}

void PersonalizePageController::ShowHotkeyMessage(const QString& message)
{
    emit hotkeyMessageShown(message);
}

void PersonalizePageController::SetBusy(bool busy)
{
    // exchange stores the new value and returns the old one, so setting the same state twice emits
    // nothing.
    if (std::exchange(m_busy, busy) != busy)
        emit busyChanged();
}

void PersonalizePageController::Restart()
{
    if (m_restart)
        m_restart();
}

QCoro::Task<void> PersonalizePageController::ClearDataAsync()
{
    if (!m_viewModel || m_busy)
        co_return; // a second click while the first runs
    const auto alive = m_lifetime.alive();
    PersonalizeViewModel* viewModel = m_viewModel;
    // Set before the first await, so a second click that arrives while the confirmation is open
    // meets the m_busy test above.
    SetBusy(true);
    try {
        const auto result = co_await viewModel->ConfirmAndResetAllDataAsync();
        const Rules::ClearDataOutcome outcome = clearOutcome(result);
        if (alive) {
            if (const auto message = Rules::clearDataMessage(outcome))
                ShowMessage(*message);
            // Comes after the message, because the restart callback is not expected to return.
            if (Rules::restartAfterClear(outcome))
                Restart();
        }
    } catch (const std::exception& error) {
        qCWarning(lcApp) << "Clearing all data failed:" << error.what();
        if (alive)
            ShowInfo(Rules::Severity::Error, Loc::GetString(QStringLiteral("Personalize_ClearDataFailed")), failureText(error));
    }
    // Placed after the catch so that success, cancellation and a caught failure all unlock the
    // page again.
    if (alive)
        SetBusy(false);
}

QCoro::Task<void> PersonalizePageController::ExportPresetAsync()
{
    if (!m_settings)
        co_return;
    const auto alive = m_lifetime.alive();
    // The exporter works on a reference to the service; this copy lives in the coroutine frame and
    // keeps the service alive even if the controller goes during the export.
    std::shared_ptr<SettingsService> settings = m_settings;
    try {
        PresetExportService exporter(*settings);
        const QString folder = co_await exporter.ExportAsync();
        if (alive)
            ShowInfo(Rules::Severity::Success, Loc::GetString(QStringLiteral("Personalize_ExportSuccess")),
                     Loc::Format(QStringLiteral("Personalize_ExportSuccessMsgFmt"), {folder}));
    } catch (const std::exception& error) {
        qCWarning(lcApp) << "The preset export failed:" << error.what();
        if (alive)
            ShowInfo(Rules::Severity::Error, Loc::GetString(QStringLiteral("Error_ExportFailed")), failureText(error));
    }
}

QCoro::Task<void> PersonalizePageController::ImportPresetAsync()
{
    if (!m_viewModel)
        co_return;
    // Checked before the view model is asked, so a blocked import never reaches its confirmation.
    if (const auto blocked = Rules::presetImportBlocked(PresetImportService::PresetExists(), ProxyRunning())) {
        ShowMessage(*blocked);
        co_return;
    }
    const auto alive = m_lifetime.alive();
    PersonalizeViewModel* viewModel = m_viewModel;
    try {
        // The view model announces the import; the coordinator reloads its lists on that.
        const std::optional<PresetImportResult> result = co_await viewModel->ConfirmAndImportPresetAsync();
        // An empty result means nothing was imported and ends without a message.
        if (!result || !alive)
            co_return;
        // Becomes the fourth argument of the message and stays empty when the rules return no
        // keys.
        QString suffix;
        for (const QString& key : Rules::importSuffixKeys(result->ImportedAdvancedRouting, result->ImportedProfiles))
            suffix += Loc::GetString(key);
        ShowInfo(Rules::Severity::Success, Loc::GetString(QStringLiteral("Personalize_ImportSuccess")),
                 Loc::Format(QStringLiteral("Personalize_ImportSuccessMsg"),
                             {result->ImportedServers, result->ImportedSubscriptions, result->ImportedCustomRules, suffix}));
    } catch (const std::exception& error) {
        qCWarning(lcApp) << "The preset import failed:" << error.what();
        if (alive)
            ShowInfo(Rules::Severity::Error, Loc::GetString(QStringLiteral("Personalize_ImportFailed")), failureText(error));
    }
}

QCoro::Task<void> PersonalizePageController::PickAndImportClashAsync()
{
    // The running-session check comes before the picker, not only after a file was chosen.
    if (const auto blocked = Rules::clashImportBlocked(ProxyRunning())) {
        ShowMessage(*blocked);
        co_return;
    }
    IFilePicker* picker = m_filePicker ? m_filePicker(m_window) : nullptr;
    if (!picker) {
        qCWarning(lcApp) << "The settings page has no file picker; the Clash import cannot start";
        co_return;
    }
    const auto alive = m_lifetime.alive();
    FilePickResult picked;
    try {
        // Named first: GCC 12 miscompiles temporaries like these inside a co_await.
        const QString title = Loc::GetString(QStringLiteral("Personalize_ImportClash"));
        const QStringList filters{QStringLiteral("YAML (*.yaml *.yml)")};
        picked = co_await picker->PickFileAsync(title, filters);
    } catch (const std::exception& error) {
        qCWarning(lcApp) << "The Clash file picker failed:" << error.what();
        // Turns the exception into a failed result, so thrown and returned errors share the one
        // report below, after the lifetime test.
        picked.ErrorCode = FilePickResult::UnspecifiedFailure;
    }
    if (!alive)
        co_return;
    if (picked.Failed()) {
        qCWarning(lcApp).noquote() << "The Clash file picker failed with" << picked.ErrorCodeText();
        ShowInfo(Rules::Severity::Error, Loc::GetString(QStringLiteral("Personalize_ClashImportFailed")), picked.ErrorCodeText());
        co_return;
    }
    // No failure and no path means nothing was picked, which needs no message. Of several paths
    // only the first is imported.
    if (picked.Paths.isEmpty())
        co_return;
    co_await ImportClashConfigAsync(QUrl::fromLocalFile(picked.Paths.first()));
}

QCoro::Task<void> PersonalizePageController::ImportClashConfigAsync(QUrl file)
{
    if (!m_viewModel)
        co_return;
    // Repeated although the picker path has checked already: a session may have started while the
    // picker was open, and this method can also be called directly.
    if (const auto blocked = Rules::clashImportBlocked(ProxyRunning())) {
        ShowMessage(*blocked);
        co_return;
    }
    const auto alive = m_lifetime.alive();
    PersonalizeViewModel* viewModel = m_viewModel;
    try {
        // Read inside the try, so an unreadable file shows the same error bar as a failed import.
        const QString yaml = readUtf8File(file);
        // The view model announces an import that added servers; the coordinator reloads on that.
        const PersonalizeViewModel::ClashImportCounts counts = co_await viewModel->ImportClashConfigAsync(yaml);
        if (!alive)
            co_return;
        const Rules::Message message = Rules::clashImportMessage(counts.Imported);
        // Only the message for added servers takes numbers: 12 imported and 3 skipped are
        // formatted as {12, 3}, while with 0 imported the text is shown as it stands.
        if (counts.Imported > 0)
            ShowInfo(message.severity, Loc::GetString(message.titleKey),
                     Loc::Format(message.messageKey, {counts.Imported, counts.Skipped}));
        else
            ShowMessage(message);
    } catch (const std::exception& error) {
        qCWarning(lcApp) << "The Clash import failed:" << error.what();
        if (alive)
            ShowInfo(Rules::Severity::Error, Loc::GetString(QStringLiteral("Personalize_ClashImportFailed")), failureText(error));
    }
}

QCoro::Task<void> PersonalizePageController::RecordHotkeyAsync(int slot)
{
    // Valid slots are 1 to 3; the same number serves as the hotkey id and as the key in the store.
    if (!m_dialogs || !m_viewModel || slot < 1 || slot > 3)
        co_return;
    const auto alive = m_lifetime.alive();
    IDialogService* dialogs = m_dialogs;
    const HotkeyCombo current = GlobalHotkeyStore::GetCombo(slot);
    HotkeyRecorderResult recorded;
    try {
        recorded = co_await dialogs->ShowHotkeyRecorderDialogAsync(Loc::GetString(QStringLiteral("Personalize_HotkeysDialogTitle")),
                                                                   current.Modifiers, current.Key);
    } catch (const std::exception& error) {
        qCWarning(lcApp) << "The hotkey recorder failed:" << error.what();
        co_return;
    }
    // The dialog may have been open for long, so the window, whose handle is needed next, and the
    // view model are tested again along with the controller.
    if (!alive || !m_window || !m_viewModel)
        co_return;
    // Accepted is tested first, so a Cleared flag in a dismissed dialog has no effect.
    const auto answer = !recorded.Accepted ? Rules::HotkeyAnswer::NotAccepted
        : recorded.Cleared                 ? Rules::HotkeyAnswer::Cleared
                                           : Rules::HotkeyAnswer::Recorded;
    // The first step says whether to unregister and try the new combination. If it is tried,
    // hotkeyAfterRegister replaces the whole step, so the storing, conflict, notify and bar flags
    // below then come from the outcome of the registration.
    Rules::HotkeyStep step = Rules::hotkeyBeforeRegister(answer);
    const quintptr handle = quintptr(m_window->winId());
    // The old registration under this id goes before the new one is tried.
    if (step.unregister)
        HotkeyInterop::UnregisterHotKey(handle, slot);
    if (step.tryRegister) {
        const bool registered = HotkeyInterop::RegisterHotKey(handle, slot, unsigned(Rules::registrationModifiers(recorded.Modifiers)),
                                                              unsigned(recorded.VirtualKey));
        if (!registered)
            qCInfo(lcApp) << "hotkey" << slot << "is taken, error" << HotkeyInterop::LastError();
        step = Rules::hotkeyAfterRegister(registered);
    }
    if (step.storeNone)
        GlobalHotkeyStore::SetCombo(slot, 0, 0);
    // Registration and storage each have their own conversion of the recorded modifiers; the two
    // results are not interchangeable.
    if (step.storeRecorded)
        GlobalHotkeyStore::SetCombo(slot, Rules::storedModifiers(recorded.Modifiers), recorded.VirtualKey);
    if (step.storeNone || step.storeRecorded)
        m_viewModel->RefreshDisplay(slot);
    // The controller may go while this dialog is open. Until the lifetime test at the end, the
    // code uses only locals and static calls, so the notification is sent even then.
    if (step.showConflict) {
        try {
            co_await dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("Personalize_HotkeyConflictTitle")),
                                             Loc::GetString(QStringLiteral("Personalize_HotkeyConflictMsg")), nullptr);
        } catch (const std::exception& error) {
            qCWarning(lcApp) << "The hotkey conflict could not be shown:" << error.what();
        }
    }
    // The main window registers the stored combinations again: the old one after a conflict.
    if (step.notify)
        GlobalHotkeyStore::NotifyHotkeysChanged();
    if (alive && !step.barMessageKey.isEmpty())
        ShowHotkeyMessage(Loc::GetString(step.barMessageKey));
}

QCoro::Task<void> PersonalizePageController::RestartForLanguageAsync()
{
    if (!m_viewModel)
        co_return;
    const auto alive = m_lifetime.alive();
    PersonalizeViewModel* viewModel = m_viewModel;
    // Stays false when storing throws, so a failed change is logged and the program does not
    // restart.
    bool stored = false;
    try {
        stored = co_await viewModel->ApplyPendingChangesAsync();
    } catch (const std::exception& error) {
        qCWarning(lcApp) << "The language change could not be stored:" << error.what();
    }
    if (stored && alive)
        Restart();
}
