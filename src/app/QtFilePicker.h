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

private:
    QCoro::Task<FilePickResult> PickAsync(bool folder);

    QPointer<QWindow> m_owner;
};
