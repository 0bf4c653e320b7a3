#pragma once

#include "viewmodels/IFilePicker.h"

#include <QPointer>
#include <QWindow>

// The system's pickers as Qt's own file dialog, opened window-modal over the
// window that asked and awaited without a nested event loop.
class QtFilePicker : public IFilePicker
{
public:
    // The window the next picker opens over (none: a free-standing dialog).
    void SetOwner(QWindow* owner) { m_owner = owner; }

    QCoro::Task<FilePickResult> PickExecutablesAsync() override;
    QCoro::Task<FilePickResult> PickFolderAsync() override;
    QCoro::Task<FilePickResult> PickFileAsync(const QString& title, const QStringList& nameFilters) override;

private:
    enum class Kind
    {
        Executables,
        Folder,
        File
    };
    QCoro::Task<FilePickResult> PickAsync(Kind kind, QString title, QStringList nameFilters);

    QPointer<QWindow> m_owner;
};
