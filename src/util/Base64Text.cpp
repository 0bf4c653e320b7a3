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

int StandardValue(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

bool IsSkipped(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Decodes the characters of `text` (as mapped by `map`) after `extraPadding`
// "=" have been appended.
template <class Map>
std::optional<QByteArray> DecodeImpl(QStringView text, int extraPadding, Map map)
{
    // Written through a pointer into a buffer sized for the worst case and
    // truncated at the end: subscription bodies of several megabytes pass here.
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char* p = out.data();
    unsigned acc = 0;
    int count = 0;   // significant characters in the current quantum
    int padding = 0; // "=" seen so far (only allowed at the very end)
    auto feed = [&](char16_t c) -> bool {
        if (IsSkipped(c))
            return true;
        if (c == u'=') {
            ++padding;
            return true;
        }
        if (padding > 0)
            return false; // data after padding
        const int v = StandardValue(map(c));
        if (v < 0)
            return false;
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
    for (QChar ch : text) {
        if (!feed(ch.unicode()))
            return std::nullopt;
    }
    for (int i = 0; i < extraPadding; ++i)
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
    return DecodeImpl(text, 0, [](char16_t c) { return c; });
}

std::optional<QByteArray> Base64Text::DecodeTolerant(QStringView text)
{
    const qsizetype rem = text.size() % 4;
    const int extra = rem == 2 ? 2 : rem == 3 ? 1 : 0;
    return DecodeImpl(text, extra, [](char16_t c) -> char16_t {
        if (c == u'-')
            return u'+';
        if (c == u'_')
            return u'/';
        return c;
    });
}
