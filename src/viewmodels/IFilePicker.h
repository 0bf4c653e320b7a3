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
    // The code of a picker that could not be made or failed without one of its own.
    static constexpr quint32 UnspecifiedFailure = 0x80004005;

    bool Failed() const { return ErrorCode != 0; }
    // The code as the error texts show it: "0x80004005".
    QString ErrorCodeText() const { return QStringLiteral("0x") + QStringLiteral("%1").arg(ErrorCode, 8, 16, QLatin1Char('0')).toUpper(); }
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
    // One existing file of the kinds the filters list ("YAML (*.yaml *.yml)").
    virtual QCoro::Task<FilePickResult> PickFileAsync(const QString& title, const QStringList& nameFilters) = 0;
};
