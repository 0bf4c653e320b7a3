/*
 * Finds the QColor for a colour in one process-wide hash and adds it on first request; protocols
 * of equal colour share an entry.
 */
#include "app/ProtocolColorCache.h"

#include "storage/ProtocolColorStore.h"

namespace {
QHash<quint32, QColor>& cache()
{
    static QHash<quint32, QColor> map;
    return map;
}
} // namespace

const QColor& ProtocolColorCache::ColorOf(ArgbColor color)
{
    // Packs as 0xAARRGGBB: A=255, R=16, G=32, B=48 gives 0xFF102030.
    const quint32 key = (quint32(color.A) << 24) | (quint32(color.R) << 16) | (quint32(color.G) << 8) | color.B;
    auto& map = cache();
    auto it = map.find(key);
    if (it == map.end())
        it = map.insert(key, QColor(color.R, color.G, color.B, color.A));
    return *it;
}

const QColor& ProtocolColorCache::ColorFor(QStringView protocol)
{
    return ColorOf(ProtocolColorStore::GetColor(protocol));
}

qsizetype ProtocolColorCache::Size()
{
    return cache().size();
}
