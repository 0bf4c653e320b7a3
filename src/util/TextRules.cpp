/*
 * Trims, compares, searches and parses text by rules that do not depend on the locale. Two sets of
 * white space are in play: the text functions use the Unicode one, the number parsers a narrower
 * ASCII one, and both go through the same trimming helper. Case-insensitive comparison and search
 * fold units through one function, so they agree on what is equal.
 */
#include "util/TextRules.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {
// Narrower than IsWhiteSpace: a no-break space (U+00A0) beside a number is not trimmed and makes
// the parse fail.
bool isNumberWhite(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x20 || (u >= 0x09 && u <= 0x0D);
}

char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Neither bound passes the other, so text that is all white gives an empty view. The result points
// into the caller's characters and must not outlive them.
template <typename IsWhite>
QStringView trimmedBy(QStringView text, IsWhite isWhite)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isWhite(text[b]))
        ++b;
    while (e > b && isWhite(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

template <typename T>
std::optional<T> parseInteger(QStringView text)
{
    text = trimmedBy(text, isNumberWhite);
    qsizetype i = 0;
    const qsizetype end = text.size();
    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text and a sign alone both end here.
    if (i >= end)
        return std::nullopt;
    // Accumulate as a negative number so that the minimum value fits.
    T value = 0;
    constexpr T minValue = std::numeric_limits<T>::min();
    for (; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const T digit = T(c - u'0');
        // Tests for overflow before the multiplication, as signed overflow is undefined. For
        // qint32 at -214748364, a next digit 8 gives the limit -214748364 and passes, reaching the
        // minimum exactly; a 9 gives -214748363 and is refused.
        if (value < (minValue + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart: "-2147483648" is a valid qint32, "2147483648"
        // is not.
        if (value == minValue)
            return std::nullopt;
        value = -value;
    }
    return value;
}
} // namespace

bool TextRules::IsWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == 0x20 || (u >= 0x09 && u <= 0x0D);
    switch (u) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // The range ends before the zero width space U+200B, which therefore is not trimmed.
        return u >= 0x2000 && u <= 0x200A;
    }
}

QString TextRules::Trim(QStringView text)
{
    return TrimView(text).toString();
}

QStringView TextRules::TrimView(QStringView text)
{
    return trimmedBy(text, IsWhiteSpace);
}

QString TextRules::TrimStart(QStringView text)
{
    qsizetype b = 0;
    while (b < text.size() && IsWhiteSpace(text[b]))
        ++b;
    return text.mid(b).toString();
}

QString TextRules::TrimEnd(QStringView text)
{
    qsizetype e = text.size();
    while (e > 0 && IsWhiteSpace(text[e - 1]))
        --e;
    return text.left(e).toString();
}

NullableString TextRules::Trim(const NullableString& text)
{
    if (!text)
        return std::nullopt;
    return Trim(QStringView(*text));
}

bool TextRules::IsNullOrWhiteSpace(const NullableString& text)
{
    return !text || IsWhiteSpaceOnly(*text);
}

bool TextRules::IsWhiteSpaceOnly(QStringView text)
{
    for (QChar c : text) {
        if (!IsWhiteSpace(c))
            return false;
    }
    return true;
}

bool TextRules::EqualsIgnoreCase(QStringView a, QStringView b)
{
    // Folding maps one unit to one unit, so texts of different length cannot be equal.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i].unicode()) != foldAscii(b[i].unicode()))
            return false;
    }
    return true;
}

bool TextRules::StartsWithIgnoreCase(QStringView text, QStringView prefix)
{
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.left(prefix.size()), prefix);
}

bool TextRules::EndsWithIgnoreCase(QStringView text, QStringView suffix)
{
    return text.size() >= suffix.size() && EqualsIgnoreCase(text.right(suffix.size()), suffix);
}

qsizetype TextRules::IndexOfIgnoreCase(QStringView text, QStringView needle, qsizetype from)
{
    if (from < 0)
        from = 0;
    // An empty needle is found where the search starts, the end of the text included: in "abc",
    // from 3 gives 3 and from 4 gives -1.
    if (needle.isEmpty())
        return from <= text.size() ? from : -1;
    const qsizetype n = needle.size();
    // Negative when the needle is longer than the text, in which case the loop does not run.
    const qsizetype last = text.size() - n;
    const char16_t* t = text.utf16();
    const char16_t* k = needle.utf16();
    // Only ASCII letters fold, so a match can start only where the text holds the
    // needle's first unit in one of its (at most two) cases.
    const char16_t first = foldAscii(k[0]);
    // For a first unit that is no letter both values are the same.
    const char16_t firstUpper = (first >= u'a' && first <= u'z') ? char16_t(first - 32) : first;
    for (qsizetype i = from; i <= last; ++i) {
        const char16_t c = t[i];
        if (c != first && c != firstUpper)
            continue;
        qsizetype j = 1;
        while (j < n && foldAscii(t[i + j]) == foldAscii(k[j]))
            ++j;
        if (j == n)
            return i;
    }
    return -1;
}

QString TextRules::FoldAsciiCase(const QString& text)
{
    // constData, not utf16: that one reallocates a text made of raw data.
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && !(p[i] >= u'A' && p[i] <= u'Z'))
        ++i;
    if (i == n)
        return text;
    QString out = text;
    // data() detaches the copy, so the caller's text stays unchanged. Units before i hold no
    // capital and need no second pass.
    char16_t* q = reinterpret_cast<char16_t*>(out.data());
    for (; i < n; ++i)
        q[i] = foldAscii(q[i]);
    return out;
}

bool TextRules::ContainsOrdinal(QStringView text, QStringView needle)
{
    const qsizetype n = needle.size();
    if (n == 0)
        return true;
    if (n > text.size())
        return false;
    const char16_t* p = text.utf16();
    // One past the last possible start: five units and a needle of two allow starts 0 to 3, so end
    // is p + 4. The length test above keeps this from falling before p.
    const char16_t* const end = p + (text.size() - n) + 1;
    const char16_t* k = needle.utf16();
    const char16_t first = k[0];
    for (; p != end; ++p) {
        // A needle of one unit compares zero bytes here and matches on its first unit alone.
        if (*p == first && std::memcmp(p + 1, k + 1, size_t(n - 1) * sizeof(char16_t)) == 0)
            return true;
    }
    return false;
}

QString TextRules::ToLowerAscii(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out)
        c = QChar(foldAscii(c.unicode()));
    return out;
}

QString TextRules::ToUpperAscii(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - 32));
    }
    return out;
}

std::optional<qint32> TextRules::ParseInt32(QStringView text)
{
    return parseInteger<qint32>(text);
}

std::optional<qint64> TextRules::ParseInt64(QStringView text)
{
    return parseInteger<qint64>(text);
}

std::optional<double> TextRules::ParseDouble(QStringView text)
{
    const QStringView body = trimmedBy(text, isNumberWhite);
    if (body.isEmpty())
        return std::nullopt;
    // Only the plain decimal grammar: sign, digits, point, exponent.
    bool digits = false;
    for (QChar c : body) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            digits = true;
        else if (u != u'+' && u != u'-' && u != u'.' && u != u'e' && u != u'E')
            return std::nullopt;
    }
    if (!digits)
        return std::nullopt;
    bool ok = false;
    const double v = body.toDouble(&ok);
    // A number too large for a double, such as "1e999", gives no value.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}
