/*
 * Turns UTF-16 text into %XX escapes of its UTF-8 bytes and back. Both encoders share one loop and
 * differ in whether an escape already present passes through; every other character that needs
 * escaping goes to a byte-level writer. Decoding works in two layers: consecutive escapes are
 * first gathered into raw bytes, then a strict UTF-8 check takes characters off those bytes one at
 * a time, and a byte it rejects is copied back from the input as written. No state is kept between
 * calls.
 */
#include "util/PercentEncoding.h"

#include "util/TextRules.h"

#include <QByteArrayView>
#include <QVarLengthArray>

#include <algorithm>

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

bool IsUnreserved(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u'_'
        || c == u'~';
}

// cp must be at most 0x10FFFF and no surrogate, which EncodeImpl sees to before calling. The size
// of cp picks the byte count: U+20AC takes the three-byte branch, gives E2 82 AC and is appended
// as "%E2%82%AC".
void AppendUtf8Escapes(QString& out, char32_t cp)
{
    unsigned char bytes[4];
    int n = 0;
    if (cp < 0x80) {
        bytes[n++] = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
        bytes[n++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        bytes[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        bytes[n++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        bytes[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
        bytes[n++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        bytes[n++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    for (int i = 0; i < n; ++i) {
        out += QLatin1Char('%');
        out += QLatin1Char(HexDigits[bytes[i] >> 4]);
        out += QLatin1Char(HexDigits[bytes[i] & 0xF]);
    }
}

// Length of the valid UTF-8 sequence at bytes[k], or 0 when none starts there.
int ValidSequenceAt(QByteArrayView bytes, qsizetype k, char32_t& cp)
{
    const unsigned char b0 = static_cast<unsigned char>(bytes[k]);
    int len;
    // Smallest code point that needs this many bytes. The sequence E0 80 80 passes the tests on
    // single bytes but yields 0, which is below 0x800 and so refused as overlong.
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        // Continuation bytes (80 to BF), C0 and C1 (overlong forms only) and F5 upward (beyond
        // U+10FFFF) cannot begin a character.
        return 0;
    }
    if (k + len > bytes.size())
        return 0;
    for (int i = 1; i < len; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[k + i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // cp has already been written when this fails, so a caller must look at the returned length
    // before using it.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

namespace {

QString EncodeImpl(QStringView text, bool keepEscapes)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (IsUnreserved(c)) {
            out += QChar(c);
            continue;
        }
        // The bound makes sure both digits exist before they are read. A "%" without two hex
        // digits falls through and is escaped itself: "a%20%" becomes "a%20%25".
        if (keepEscapes && c == u'%' && i + 2 < text.size() && TextRules::HexDigitValue(text[i + 1]) >= 0
            && TextRules::HexDigitValue(text[i + 2]) >= 0) {
            out += text.mid(i, 3);
            // Two here and one from the loop step over the whole escape.
            i += 2;
            continue;
        }
        char32_t cp = c;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            cp = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            // The low half belongs to the code point just built; without this step it would be
            // encoded again as a lone surrogate.
            ++i;
        } else if (QChar::isSurrogate(c)) {
            cp = 0xFFFD;
        }
        AppendUtf8Escapes(out, cp);
    }
    return out;
}

} // namespace

QString PercentEncoding::Encode(QStringView text)
{
    return EncodeImpl(text, false);
}

QString PercentEncoding::EncodeKeepingEscapes(QStringView text)
{
    return EncodeImpl(text, true);
}

QString PercentEncoding::Decode(QStringView text)
{
    // Most texts hold no escape. They are short: a plain loop looks for one.
    if (std::find(text.begin(), text.end(), QChar(u'%')) == text.end())
        return text.toString();
    // Nothing decodes to more units than its escapes took, so the text is
    // written through a pointer into a buffer of the input's length.
    QString out(text.size(), Qt::Uninitialized);
    QChar* p = out.data();
    QVarLengthArray<char, 64> run;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // The length is tested first, so this may be asked at or past the end of the text, as happens
    // when a run of escapes closes it.
    auto isEscapeAt = [&](qsizetype at) {
        return at + 2 < n && text[at] == u'%' && TextRules::HexDigitValue(text[at + 1]) >= 0 && TextRules::HexDigitValue(text[at + 2]) >= 0;
    };
    while (i < n) {
        if (!isEscapeAt(i)) {
            *p++ = text[i];
            ++i;
            continue;
        }
        // A run of consecutive escapes is decoded together: a multi-byte
        // character spreads over several of them.
        const qsizetype start = i;
        run.clear();
        while (isEscapeAt(i)) {
            run.append(static_cast<char>(TextRules::HexDigitValue(text[i + 1]) * 16 + TextRules::HexDigitValue(text[i + 2])));
            i += 3;
        }
        const QByteArrayView bytes(run.constData(), run.size());
        qsizetype k = 0;
        while (k < bytes.size()) {
            char32_t cp = 0;
            const int len = ValidSequenceAt(bytes, k, cp);
            if (len == 0) {
                // Byte k of the run came from the three units at start + k * 3, so a rejected byte
                // is restored with its digits in their written case.
                const QStringView escape = text.mid(start + k * 3, 3);
                p = std::copy(escape.begin(), escape.end(), p);
                // One byte is skipped, not the length its lead byte announced, so a good character
                // right behind is still found: "%E2%41" gives "%E2A".
                ++k;
                continue;
            }
            if (cp >= 0x10000) {
                *p++ = QChar(QChar::highSurrogate(cp));
                *p++ = QChar(QChar::lowSurrogate(cp));
            } else {
                *p++ = QChar(char16_t(cp));
            }
            k += len;
        }
    }
    // The buffer was sized for the input, so the unwritten tail is cut off: "a%20b" has five units
    // and leaves three.
    out.truncate(p - out.constData());
    return out;
}
