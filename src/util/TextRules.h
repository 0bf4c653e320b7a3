#pragma once

#include "util/NullableString.h"

#include <QString>
#include <QStringView>

#include <optional>

// Text rules with the semantics the program's rules were written against:
// white space is Unicode white space, "ignoring case" is ordinal with ASCII
// case folding only, and integers read with surrounding white space and a sign.
class TextRules
{
public:
    // Unicode white space (categories Zs, Zl, Zp and U+0009-U+000D, U+0085).
    static bool IsWhiteSpace(QChar c);
    static QString Trim(QStringView text);
    // The same trim without a copy: a view into the given text.
    static QStringView TrimView(QStringView text);
    static QString Trim(const QString& text) { return Trim(QStringView(text)); }
    static QString TrimStart(QStringView text);
    static QString TrimEnd(QStringView text);
    // Trim of a nullable text; null stays null.
    static NullableString Trim(const NullableString& text);

    static bool IsNullOrEmpty(const NullableString& text) { return !text || text->isEmpty(); }
    static bool IsNullOrWhiteSpace(const NullableString& text);
    static bool IsWhiteSpaceOnly(QStringView text); // true for the empty text too

    // Ordinal comparison with ASCII letters folded; other characters compare exactly.
    static bool EqualsIgnoreCase(QStringView a, QStringView b);
    static bool StartsWithIgnoreCase(QStringView text, QStringView prefix);
    static bool EndsWithIgnoreCase(QStringView text, QStringView suffix);
    static qsizetype IndexOfIgnoreCase(QStringView text, QStringView needle, qsizetype from = 0);
    static bool ContainsIgnoreCase(QStringView text, QStringView needle) { return IndexOfIgnoreCase(text, needle) >= 0; }
    static QString ToLowerAscii(QStringView text);
    // The text with ASCII capitals lowered, sharing the text itself when it has
    // none: a key for searching many times. IndexOfIgnoreCase(text, needle) >= 0
    // exactly when FoldAsciiCase(text) contains FoldAsciiCase(needle) ordinally.
    static QString FoldAsciiCase(const QString& text);
    // Whether the text holds the needle, unit for unit (quick for short texts).
    static bool ContainsOrdinal(QStringView text, QStringView needle);
    static QString ToUpperAscii(QStringView text);

    // Decimal integers: optional white space (U+0009-U+000D, U+0020) around, an
    // optional leading '+' or '-', digits only; out of range gives no value.
    static std::optional<qint32> ParseInt32(QStringView text);
    static std::optional<qint64> ParseInt64(QStringView text);
    // Culture-invariant floating-point number ("1.5", "-2e3", white space around);
    // no thousands separators, no NaN or infinity.
    static std::optional<double> ParseDouble(QStringView text);

    // The value of one hexadecimal digit of either case, or -1.
    static constexpr int HexDigitValue(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }
    static constexpr int HexDigitValue(QChar c) { return HexDigitValue(c.unicode()); }
};
