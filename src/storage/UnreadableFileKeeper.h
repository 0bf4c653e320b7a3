#pragma once

#include <QByteArray>
#include <QString>

// Keeps the bytes of a stored file that could not be loaded before anything can
// replace it: a complete copy named "<file>.unreadable-yyyyMMdd-HHmmss" beside
// it (with "-2", "-3"... when that name is taken). An identical copy made
// earlier is reused, so a file that stays broken is kept only once. A file that
// cannot even be read as bytes cannot be copied and is left exactly where it is.
//
// The copy is created new (never through a symlink, never over an existing
// name); a copy that cannot be completed (a full disk) is removed again, so a
// partial copy never passes for a backup.
class UnreadableFileKeeper
{
public:
    // The path of the complete copy, or an empty text when none could be kept.
    // Never throws; what happened is logged.
    static QString Keep(const QString& path);
    // The same with the bytes the caller has just read from the file.
    static QString Keep(const QString& path, const QByteArray& bytes);
};
