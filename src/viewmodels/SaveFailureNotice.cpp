/*
 * Turns the outcomes of saves into at most one error dialog per run of failures. Report hands each
 * outcome to the object's own thread, take decides there whether it is news, and tell shows the
 * dialog and waits for it to close. As take and tell both run in that thread, the two flags need
 * no lock.
 */
#include "viewmodels/SaveFailureNotice.h"

#include "system/Loc.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/ViewModelsLog.h"

#include <QFileInfo>

SaveFailureNotice::SaveFailureNotice(std::shared_ptr<IDialogService> dialogs, QObject* parent)
    : QObject(parent)
    , m_dialogs(std::move(dialogs))
{}

void SaveFailureNotice::Report(const QString& path, const std::optional<QString>& failure)
{
    QMetaObject::invokeMethod(
        this, [this, path, failure] { take(path, failure); }, Qt::QueuedConnection);
}

void SaveFailureNotice::take(const QString& path, const std::optional<QString>& failure)
{
    // A save that worked arms the notice again; while a dialog is still open, m_open alone holds
    // back the next one.
    if (!failure) {
        m_told = false;
        return;
    }
    qCWarning(lcViewModels).noquote() << "A change was not stored:" << *failure;
    if (m_told || m_open)
        return;
    m_told = true;
    const QString title = Loc::GetString(QStringLiteral("Storage_SaveFailedTitle"));
    const QString message = Loc::Format(QStringLiteral("Storage_SaveFailedMsg"), {QFileInfo(path).fileName(), *failure});
    AsyncTasks::detach(tell(title, message), QStringLiteral("The notice of a save that failed"));
}

QCoro::Task<void> SaveFailureNotice::tell(QString title, QString message)
{
    const auto alive = m_lifetime.alive();
    std::shared_ptr<IDialogService> dialogs = m_dialogs;
    m_open = true;
    bool shown = true;
    try {
        co_await dialogs->ShowErrorAsync(title, message);
    } catch (const std::exception& e) {
        // Before the main window is up, say: the next failure tries again.
        qCWarning(lcViewModels).noquote() << "The notice of a save that failed could not be shown:" << e.what();
        shown = false;
    }
    // The object may have gone while the dialog was open, so no member is touched before this
    // check.
    if (!alive)
        co_return;
    m_open = false;
    if (!shown)
        m_told = false;
}
