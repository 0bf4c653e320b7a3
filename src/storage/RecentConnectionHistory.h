#pragma once

#include "util/NullableString.h"

#include <QSet>
#include <QString>
#include <QStringList>

// The rule behind the list of recently connected servers (recent-connections.json,
// most recent first, at most MaxEntries ids).
class RecentConnectionHistory
{
public:
    static constexpr int MaxEntries = 5;

    // The connected id (when given) followed by the history, keeping ids that are
    // not blank and belong to a current server (exact comparison), without
    // duplicates, cut after MaxEntries.
    static QStringList Update(const QList<NullableString>& history, const QSet<QString>& knownIds, const NullableString& connectedId);
    static QStringList Update(const QStringList& history, const QSet<QString>& knownIds, const NullableString& connectedId);

    // The history without the removed ids, order kept.
    static QStringList Remove(const QStringList& history, const QSet<QString>& removedIds);
};
