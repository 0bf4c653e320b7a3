/*
 * Keeps the entry in memory, with one flag that refuses both operations.
 */
#include "fakes/FakeAutostartEntry.h"

bool FakeAutostartEntry::Write(const QByteArray& content, QString& errorText)
{
    // Refused writes count too, though Content keeps its old value.
    ++WriteCount;
    if (FailWrites) {
        errorText = QStringLiteral("write refused");
        return false;
    }
    Content = content;
    return true;
}

bool FakeAutostartEntry::Remove(QString& errorText)
{
    if (FailWrites) {
        errorText = QStringLiteral("remove refused");
        return false;
    }
    Content.reset();
    return true;
}
