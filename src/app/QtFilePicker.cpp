/*
 * Shows a Qt file dialog per request and hands the chosen paths back through an awaited task. The
 * public methods only choose the kind, title and name filters; PickAsync configures the dialog,
 * opens it and suspends until it finishes.
 */
#include "app/QtFilePicker.h"

#include "app/AppLog.h"
#include "system/Loc.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>

#include <memory>

QCoro::Task<FilePickResult> QtFilePicker::PickExecutablesAsync()
{
    return PickAsync(Kind::Executables, Loc::GetString(QStringLiteral("AddRule_BrowseExe")), {});
}

QCoro::Task<FilePickResult> QtFilePicker::PickFolderAsync()
{
    return PickAsync(Kind::Folder, Loc::GetString(QStringLiteral("AddRule_BrowseFolder")), {});
}

QCoro::Task<FilePickResult> QtFilePicker::PickFileAsync(const QString& title, const QStringList& nameFilters)
{
    return PickAsync(Kind::File, title, nameFilters);
}

// The strings come by value, so the coroutine frame owns copies and does not depend on the
// caller's references.
QCoro::Task<FilePickResult> QtFilePicker::PickAsync(Kind kind, QString title, QStringList nameFilters)
{
    // QFileDialog is a widget, and widgets cannot be created under a plain QCoreApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qCWarning(lcApp) << "No file picker without a widget application";
        co_return FilePickResult{{}, FilePickResult::UnspecifiedFailure};
    }
    struct LaterDeleter
    {
        void operator()(QFileDialog* dialog) const { dialog->deleteLater(); }
    };
    // The coroutine resumes from the dialog's own finished signal, so deleting it directly could
    // destroy the sender while it is still emitting.
    std::unique_ptr<QFileDialog, LaterDeleter> dialog(new QFileDialog);
    dialog->setWindowTitle(title);
    dialog->setDirectory(QDir::homePath());
    // Qt's own dialog: the platform ones cannot be told to list only programs,
    // which here are files with the executable permission, not an extension.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    switch (kind) {
    case Kind::Folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    // Several programs may be picked at once, so Paths can hold more than one entry; AllDirs keeps
    // folders open to browsing.
    case Kind::Executables:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
        break;
    case Kind::File:
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilters(nameFilters);
        break;
    }
    dialog->setWindowModality(m_owner ? Qt::WindowModal : Qt::ApplicationModal);
    // Forces the native window into being; before that windowHandle() is null and no transient
    // parent could be set.
    dialog->winId();
    if (m_owner && dialog->windowHandle())
        dialog->windowHandle()->setTransientParent(m_owner);

    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QFileDialog::finished);
    FilePickResult picked;
    // A cancelled dialog returns the default result, with no paths.
    if (result == QDialog::Accepted)
        picked.Paths = dialog->selectedFiles();
    co_return picked;
}
