#pragma once

#include "viewmodels/IFilePicker.h"

#include <QObject>

// A picker that hands out prepared answers. While Hold is set, a pick stays open
// until Release() is called, so a test can act while the picker is up.
class FakeFilePicker
    : public QObject
    , public IFilePicker
{
    Q_OBJECT

public:
    FilePickResult ExecutablesAnswer;
    FilePickResult FolderAnswer;
    FilePickResult FileAnswer;
    bool Hold = false;
    int ExecutableCalls = 0;
    int FolderCalls = 0;
    int FileCalls = 0;
    QStringList LastNameFilters;

    QCoro::Task<FilePickResult> PickExecutablesAsync() override;
    QCoro::Task<FilePickResult> PickFolderAsync() override;
    QCoro::Task<FilePickResult> PickFileAsync(const QString& title, const QStringList& nameFilters) override;

    // Lets every held pick finish with its answer.
    void Release() { emit released(); }
    bool IsOpen() const { return m_open > 0; }

signals:
    void released();

private:
    QCoro::Task<void> WaitWhileHeld();

    int m_open = 0;
};
