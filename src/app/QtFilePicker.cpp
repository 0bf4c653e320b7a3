#include "app/QtFilePicker.h"

#include "app/AppLog.h"
#include "system/Loc.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>

#include <memory>

namespace {
// The code the error line shows when no picker could be made at all.
constexpr quint32 PickerUnavailable = 0x80004005;
} // namespace

QCoro::Task<FilePickResult> QtFilePicker::PickExecutablesAsync()
{
    return PickAsync(false);
}

QCoro::Task<FilePickResult> QtFilePicker::PickFolderAsync()
{
    return PickAsync(true);
}

QCoro::Task<FilePickResult> QtFilePicker::PickAsync(bool folder)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qCWarning(lcApp) << "No file picker without a widget application";
        co_return FilePickResult{{}, PickerUnavailable};
    }
    struct LaterDeleter
    {
        void operator()(QFileDialog* dialog) const { dialog->deleteLater(); }
    };
    std::unique_ptr<QFileDialog, LaterDeleter> dialog(new QFileDialog);
    dialog->setWindowTitle(Loc::GetString(folder ? QStringLiteral("AddRule_BrowseFolder") : QStringLiteral("AddRule_BrowseExe")));
    dialog->setDirectory(QDir::homePath());
    // Qt's own dialog: the platform ones cannot be told to list only programs,
    // which here are files with the executable permission, not an extension.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
    }
    dialog->setWindowModality(m_owner ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->winId();
    if (m_owner && dialog->windowHandle())
        dialog->windowHandle()->setTransientParent(m_owner);

    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QFileDialog::finished);
    FilePickResult picked;
    if (result == QDialog::Accepted)
        picked.Paths = dialog->selectedFiles();
    co_return picked;
}
