#include "util/Guid.h"

#include <QRandomGenerator>
#include <QUuid>

#include <array>
#include <cstring>

namespace {

// The two hexadecimal digits of every byte value, as the text writes them.
struct HexPair
{
    char16_t digits[2];
};

constexpr std::array<HexPair, 256> MakeHexPairs()
{
    constexpr char hex[] = "0123456789abcdef";
    std::array<HexPair, 256> pairs{};
    for (int b = 0; b < 256; ++b)
        pairs[b] = HexPair{{char16_t(hex[b >> 4]), char16_t(hex[b & 0x0F])}};
    return pairs;
}

constexpr std::array<HexPair, 256> kHexPairs = MakeHexPairs();

// Ids need to be unique, not secret: a per-thread generator seeded once from
// the system source is far cheaper than asking the system for every id, which
// matters when a subscription body brings thousands of servers. The generator
// is xoshiro256**: 256 bits of state, a few instructions per 64 bits.
class IdBits
{
public:
    IdBits()
    {
        // All-zero is the one state the generator never leaves; 256 random
        // bits are that state with no practical chance, but it is refused.
        do
            QRandomGenerator::system()->fillRange(m_state);
        while ((m_state[0] | m_state[1] | m_state[2] | m_state[3]) == 0);
    }

    quint64 Next()
    {
        const quint64 result = Rotl(m_state[1] * 5, 7) * 9;
        const quint64 t = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= t;
        m_state[3] = Rotl(m_state[3], 45);
        return result;
    }

private:
    static quint64 Rotl(quint64 x, int k) { return (x << k) | (x >> (64 - k)); }

    quint64 m_state[4];
};

} // namespace

QString Guid::NewId()
{
    thread_local IdBits bits;
    const quint64 halves[2] = {bits.Next(), bits.Next()};
    uchar bytes[16];
    std::memcpy(bytes, halves, sizeof bytes);
    bytes[6] = uchar((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = uchar((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    QString out(32, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (int i = 0; i < 16; ++i)
        std::memcpy(d + 2 * i, kHexPairs[bytes[i]].digits, sizeof(HexPair));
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
