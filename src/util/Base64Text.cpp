#include "util/Base64Text.h"

namespace {

constexpr char StandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char UrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

QString EncodeWith(QByteArrayView bytes, const char* alphabet, bool pad)
{
    QString out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    for (; i + 2 < n; i += 3) {
        const unsigned v = (unsigned(quint8(bytes[i])) << 16) | (unsigned(quint8(bytes[i + 1])) << 8) | quint8(bytes[i + 2]);
        out += QLatin1Char(alphabet[(v >> 18) & 63]);
        out += QLatin1Char(alphabet[(v >> 12) & 63]);
        out += QLatin1Char(alphabet[(v >> 6) & 63]);
        out += QLatin1Char(alphabet[v & 63]);
    }
    if (n - i == 1) {
        const unsigned v = unsigned(quint8(bytes[i])) << 16;
        out += QLatin1Char(alphabet[(v >> 18) & 63]);
        out += QLatin1Char(alphabet[(v >> 12) & 63]);
        if (pad)
            out += QLatin1String("==");
    } else if (n - i == 2) {
        const unsigned v = (unsigned(quint8(bytes[i])) << 16) | (unsigned(quint8(bytes[i + 1])) << 8);
        out += QLatin1Char(alphabet[(v >> 18) & 63]);
        out += QLatin1Char(alphabet[(v >> 12) & 63]);
        out += QLatin1Char(alphabet[(v >> 6) & 63]);
        if (pad)
            out += QLatin1Char('=');
    }
    return out;
}

// What a character means to the decoder: its six bits, or one of the codes
// below. Characters beyond Latin-1 are never Base64.
enum : signed char
{
    Invalid = -1,
    Skipped = -2,
    Padding = -3
};

struct DecodeTable
{
    signed char value[256];

    constexpr DecodeTable(bool urlToo, bool skipBlanks) : value{}
    {
        for (int c = 0; c < 256; ++c)
            value[c] = Invalid;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(StandardAlphabet[i])] = static_cast<signed char>(i);
        if (urlToo) {
            value[int('-')] = 62;
            value[int('_')] = 63;
        }
        if (skipBlanks) {
            for (char c : {' ', '\t', '\r', '\n'})
                value[static_cast<unsigned char>(c)] = Skipped;
        }
        value[int('=')] = Padding;
    }

    signed char operator()(char16_t c) const { return c < 256 ? value[c] : static_cast<signed char>(Invalid); }
};

constexpr DecodeTable StandardTable(false, true);
constexpr DecodeTable TolerantTable(true, true);
constexpr DecodeTable UnbrokenTable(true, false);

// Decodes the characters of `text` after `extraPadding` "=" have been appended.
std::optional<QByteArray> DecodeImpl(QStringView text, int extraPadding, const DecodeTable& table)
{
    // Written through a pointer into a buffer sized for the worst case and
    // truncated at the end: subscription bodies of several megabytes pass here.
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char* p = out.data();
    unsigned acc = 0;
    int count = 0;   // significant characters in the current quantum
    int padding = 0; // "=" seen so far (only allowed at the very end)
    auto feed = [&](char16_t c) -> bool {
        const signed char v = table(c);
        if (v == Skipped)
            return true;
        if (v == Padding) {
            ++padding;
            return true;
        }
        if (padding > 0 || v < 0)
            return false; // data after padding, or not Base64
        acc = (acc << 6) | unsigned(v);
        if (++count == 4) {
            *p++ = char((acc >> 16) & 0xFF);
            *p++ = char((acc >> 8) & 0xFF);
            *p++ = char(acc & 0xFF);
            acc = 0;
            count = 0;
        }
        return true;
    };
    const char16_t* u = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Whole quanta of four data characters go at once; anything else
        // (a line break, padding, a quantum split by blanks) one by one.
        while (count == 0 && padding == 0 && n - i >= 4) {
            const char16_t c0 = u[i], c1 = u[i + 1], c2 = u[i + 2], c3 = u[i + 3];
            if ((c0 | c1 | c2 | c3) > 0xFF)
                break;
            const signed char a = table.value[c0], b = table.value[c1], c = table.value[c2], d = table.value[c3];
            if ((a | b | c | d) < 0)
                break;
            const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
            p[0] = char(v >> 16);
            p[1] = char((v >> 8) & 0xFF);
            p[2] = char(v & 0xFF);
            p += 3;
            i += 4;
        }
        if (i >= n)
            break;
        if (!feed(u[i]))
            return std::nullopt;
        ++i;
    }
    for (int k = 0; k < extraPadding; ++k)
        feed(u'=');
    // The significant characters and the padding together fill whole quanta.
    if (padding > 2 || (count + padding) % 4 != 0)
        return std::nullopt;
    if (padding != 0) {
        if (count == 2 && padding == 2) {
            *p++ = char((acc >> 4) & 0xFF);
        } else if (count == 3 && padding == 1) {
            *p++ = char((acc >> 10) & 0xFF);
            *p++ = char((acc >> 2) & 0xFF);
        } else {
            return std::nullopt;
        }
    }
    out.truncate(p - out.data());
    return out;
}

// The "=" a tolerant reading adds: what completes the last quantum.
int TolerantPadding(QStringView text)
{
    const qsizetype rem = text.size() % 4;
    return rem == 2 ? 2 : rem == 3 ? 1 : 0;
}

} // namespace

QString Base64Text::Encode(QByteArrayView bytes)
{
    return EncodeWith(bytes, StandardAlphabet, true);
}

QString Base64Text::EncodeUrl(QByteArrayView bytes)
{
    return EncodeWith(bytes, UrlAlphabet, false);
}

std::optional<QByteArray> Base64Text::DecodeStandard(QStringView text)
{
    return DecodeImpl(text, 0, StandardTable);
}

std::optional<QByteArray> Base64Text::DecodeTolerant(QStringView text)
{
    return DecodeImpl(text, TolerantPadding(text), TolerantTable);
}

std::optional<QByteArray> Base64Text::DecodeTolerantUnbroken(QStringView text)
{
    return DecodeImpl(text, TolerantPadding(text), UnbrokenTable);
}
