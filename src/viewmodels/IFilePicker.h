#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

// What a picker gave back: the chosen paths (none when the user cancelled) or,
// when the picker itself failed, a non-zero error code.
struct FilePickResult
{
    QStringList Paths;
    quint32 ErrorCode = 0;

    bool Failed() const { return ErrorCode != 0; }
};

// The system's file and folder pickers, opened over the window that asked.
class IFilePicker
{
public:
    virtual ~IFilePicker() = default;
    // Several programs. There is no extension filter: programs on this system
    // carry none, they are files with the executable permission.
    virtual QCoro::Task<FilePickResult> PickExecutablesAsync() = 0;
    // One folder; its absolute path, with or without a trailing separator.
    virtual QCoro::Task<FilePickResult> PickFolderAsync() = 0;
};
