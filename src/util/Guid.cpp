#include "util/Guid.h"

#include <QRandomGenerator64>
#include <QUuid>

QString Guid::NewId()
{
    // Ids need to be unique, not secret: a per-thread generator seeded once from
    // the system source is far cheaper than asking the system for every id, which
    // matters when a subscription body brings thousands of servers.
    thread_local QRandomGenerator64 generator = [] {
        quint32 seed[8];
        QRandomGenerator::system()->fillRange(seed);
        return QRandomGenerator64(seed, 8);
    }();
    quint64 halves[2];
    generator.fillRange(halves);
    auto* bytes = reinterpret_cast<uchar*>(halves);
    bytes[6] = uchar((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = uchar((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    QString out(32, Qt::Uninitialized);
    QChar* d = out.data();
    for (int i = 0; i < 16; ++i) {
        d[2 * i] = QLatin1Char(hex[bytes[i] >> 4]);
        d[2 * i + 1] = QLatin1Char(hex[bytes[i] & 0x0F]);
    }
    return out;
}

bool Guid::IsValid(QStringView text)
{
    if (text.size() == 32) {
        for (QChar c : text) {
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
                return false;
        }
        return true;
    }
    return !QUuid::fromString(text).isNull();
}
