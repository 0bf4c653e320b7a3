#pragma once

#include <QString>

// Keeps the bytes of a stored file that could not be read before anything can
// replace it: a copy named "<file>.unreadable-yyyyMMdd-HHmmss" beside it. When the
// file cannot even be read, it is moved to that name instead. An identical copy
// made earlier is reused, so a file that stays broken is kept only once.
class UnreadableFileKeeper
{
public:
    // The path of the kept copy, or an empty text when nothing could be kept.
    // Never throws; what happened is logged.
    static QString Keep(const QString& path);
};
