#pragma once

#include "storage/ArgbColor.h"

#include <QColor>
#include <QHash>
#include <QStringView>

// One shared colour object per badge colour, so that a long server list does
// not make a colour per row. Entries are never dropped: a changed protocol
// colour simply gets an entry of its own. UI thread only.
class ProtocolColorCache
{
public:
    // ProtocolColorStore::GetColor of the protocol, from the cache.
    static const QColor& ColorFor(QStringView protocol);
    static const QColor& ColorOf(ArgbColor color);
    static qsizetype Size();
};
