/*
 * Computes new id lists and leaves its inputs unchanged. Update puts the connected id ahead of the
 * history and filters in one pass, so a reconnected server moves to the front: C connected with
 * history A, B, C gives C, A, B when all are known.
 */
#include "storage/RecentConnectionHistory.h"

#include "util/TextRules.h"

QStringList RecentConnectionHistory::Update(const QList<NullableString>& history, const QSet<QString>& knownIds,
                                            const NullableString& connectedId)
{
    QList<NullableString> sequence;
    sequence.reserve(history.size() + 1);
    if (connectedId)
        sequence.append(connectedId);
    sequence.append(history);

    QStringList result;
    for (const NullableString& id : sequence) {
        // Counts accepted ids only, so skipped ones take no place.
        if (result.size() >= MaxEntries)
            break;
        // The blank test must come first: it stops a null id from being dereferenced by the other
        // two.
        if (TextRules::IsNullOrWhiteSpace(id) || !knownIds.contains(*id) || result.contains(*id))
            continue;
        result.append(*id);
    }
    return result;
}

QStringList RecentConnectionHistory::Update(const QStringList& history, const QSet<QString>& knownIds, const NullableString& connectedId)
{
    QList<NullableString> items;
    items.reserve(history.size());
    // Converted so that the filtering rule lives in one overload.
    for (const QString& id : history)
        items.append(id);
    return Update(items, knownIds, connectedId);
}

QStringList RecentConnectionHistory::Remove(const QStringList& history, const QSet<QString>& removedIds)
{
    QStringList result;
    for (const QString& id : history) {
        if (!removedIds.contains(id))
            result.append(id);
    }
    return result;
}
