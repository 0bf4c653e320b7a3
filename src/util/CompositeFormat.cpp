/*
 * Expands the placeholders of a pattern in a single left-to-right scan. Format reads the index,
 * alignment and specifier, hands the argument to FormatValue and pads the text it gets back.
 * FormatValue picks a path by the variant's type id, and for numbers the first character of the
 * specifier then selects the style. Integers in a fractional style become doubles and pass through
 * FormatValue a second time. Malformed input leaves as a FormatError, so no partly built text is
 * returned.
 */
#include "util/CompositeFormat.h"

#include "util/NumberFormat.h"

#include <QDateTime>

#include <cmath>

namespace {
// The char types count as numbers here and so take numeric specifiers; QChar is not listed and is
// written as text.
bool isIntegral(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant& v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// Reads the number after the specifier letter: "F1" gives 1, a bare "F" gives the fallback, and
// "F100" throws because 99 is the limit.
int precisionOf(QStringView spec, int fallback)
{
    if (spec.size() <= 1)
        return fallback;
    bool ok = false;
    const int p = spec.mid(1).toInt(&ok);
    if (!ok || p < 0 || p > 99)
        throw FormatError("invalid format specifier");
    return p;
}

QString customPattern(double value, QStringView spec)
{
    // Simple custom numeric patterns: zeros and '#' before an optional point,
    // zeros or '#' after it; a ',' in the integer part groups thousands.
    const qsizetype point = spec.indexOf(u'.');
    const QStringView intPart = point < 0 ? spec : spec.left(point);
    const QStringView fracPart = point < 0 ? QStringView() : spec.mid(point + 1);
    int minInt = 0;
    bool group = false;
    for (QChar c : intPart) {
        if (c == u'0')
            ++minInt;
        else if (c == u',')
            group = true;
        else if (c != u'#')
            throw FormatError("unsupported custom format");
    }
    int minFrac = 0;
    int maxFrac = 0;
    for (QChar c : fracPart) {
        if (c == u'0') {
            ++minFrac;
            ++maxFrac;
        } else if (c == u'#') {
            ++maxFrac;
        } else {
            throw FormatError("unsupported custom format");
        }
    }
    // The value is rounded to maxFrac digits here; the steps below only trim or pad the resulting
    // text.
    QString s = group ? NumberFormat::FormatGrouped(value, maxFrac) : NumberFormat::FormatFixed(value, maxFrac);
    // The sign comes off first so that padding zeros land between it and the digits: "-5" under
    // "000" ends as "-005".
    const bool negative = s.startsWith(u'-');
    if (negative)
        s.remove(0, 1);
    qsizetype dot = s.indexOf(u'.');
    if (dot >= 0) {
        // Drops optional zeros down to the minimum the pattern demands: "2.50" under "0.0#" has
        // minFrac 1 and maxFrac 2, so it becomes "2.5".
        while (s.size() - dot - 1 > minFrac && s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    dot = s.indexOf(u'.');
    qsizetype intLen = dot < 0 ? s.size() : dot;
    // With no '0' before the point, a lone integer zero is left out: "0.5" under "#.##" becomes
    // ".5", and "0" under "#" becomes empty text.
    if (intLen == 1 && s[0] == u'0' && minInt == 0) {
        s.remove(0, 1);
        intLen = 0;
    }
    while (intLen < minInt) {
        s.prepend(u'0');
        ++intLen;
    }
    if (negative && !s.isEmpty())
        s.prepend(u'-');
    return s;
}

QString formatInteger(const QVariant& v, QStringView spec)
{
    const bool isUnsigned = v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong || v.typeId() == QMetaType::UInt;
    const qint64 signedValue = v.toLongLong();
    const quint64 unsignedValue = v.toULongLong();
    const QString plain = isUnsigned ? QString::number(unsignedValue) : QString::number(signedValue);
    if (spec.isEmpty())
        return plain;
    // Letters match in either case, but 'X' looks at the original character again to choose the
    // case of the hex digits: 255 gives "00FF" for "X4" and "00ff" for "x4".
    const QChar kind = spec[0].toUpper();
    switch (kind.unicode()) {
    case u'G':
    case u'R':
        return plain;
    case u'D': {
        const int p = precisionOf(spec, 0);
        QString digits = plain;
        // The width counts digits without the sign, so -7 with "D3" gives "-007". A longer number
        // is not cut.
        const bool negative = digits.startsWith(u'-');
        if (negative)
            digits.remove(0, 1);
        digits = digits.rightJustified(p, u'0');
        return negative ? u'-' + digits : digits;
    }
    case u'X': {
        const int p = precisionOf(spec, 0);
        QString hex = QString::number(unsignedValue, 16);
        if (spec[0] == u'X')
            hex = hex.toUpper();
        return hex.rightJustified(p, u'0');
    }
    case u'F':
    case u'N':
    case u'P':
        break;
    default:
        if (kind == u'0' || kind == u'#')
            return customPattern(double(signedValue), spec);
        throw FormatError("unsupported format specifier");
    }
    // The double sends FormatValue to formatDouble, not back here, so this second pass ends there.
    return CompositeFormat::FormatValue(QVariant(isUnsigned ? double(unsignedValue) : double(signedValue)), spec);
}

QString formatDouble(double value, QStringView spec)
{
    if (spec.isEmpty())
        return NumberFormat::FormatRoundTrip(value);
    const QChar kind = spec[0].toUpper();
    switch (kind.unicode()) {
    case u'G':
    case u'R':
        return NumberFormat::FormatRoundTrip(value);
    case u'F':
        return NumberFormat::FormatFixed(value, precisionOf(spec, 2));
    case u'N':
        return NumberFormat::FormatGrouped(value, precisionOf(spec, 2));
    case u'P':
        // Scaled before rounding, so the precision applies to the percentage: 0.256 with "P1"
        // formats 25.6 to one digit.
        return NumberFormat::FormatGrouped(value * 100.0, precisionOf(spec, 2)) + QStringLiteral(" %");
    default:
        if (kind == u'0' || kind == u'#')
            return customPattern(value, spec);
        throw FormatError("unsupported format specifier");
    }
}
} // namespace

QString CompositeFormat::FormatValue(const QVariant& value, QStringView spec)
{
    // Tested before the specifier is looked at, so a null argument accepts any specifier. In
    // Format it still gets its alignment padding.
    if (!value.isValid() || value.isNull())
        return QString();
    if (isIntegral(value))
        return formatInteger(value, spec);
    if (isFloating(value))
        return formatDouble(value.toDouble(), spec);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

QString CompositeFormat::Format(QStringView pattern, const QVariantList& args)
{
    QString out;
    out.reserve(pattern.size() + 16 * args.size());
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = pattern[i];
        // A placeholder consumes its own closing brace further down, so a '}' met here is outside
        // one and must be doubled.
        if (c == u'}') {
            if (i + 1 < n && pattern[i + 1] == u'}') {
                out += u'}';
                i += 2;
                continue;
            }
            throw FormatError("unbalanced '}' in format text");
        }
        if (c != u'{') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && pattern[i + 1] == u'{') {
            out += u'{';
            i += 2;
            continue;
        }
        ++i;
        qint64 index = 0;
        qsizetype start = i;
        while (i < n && pattern[i] >= u'0' && pattern[i] <= u'9') {
            index = index * 10 + (pattern[i].unicode() - u'0');
            // Checked after each digit, which stops a long digit run before it can overflow the
            // index.
            if (index > 1'000'000)
                throw FormatError("argument index too large");
            ++i;
        }
        // No digit was read, as in "{}" or "{,5}".
        if (i == start)
            throw FormatError("missing argument index");
        while (i < n && pattern[i] == u' ')
            ++i;
        int alignment = 0;
        if (i < n && pattern[i] == u',') {
            ++i;
            while (i < n && pattern[i] == u' ')
                ++i;
            bool negative = false;
            if (i < n && pattern[i] == u'-') {
                negative = true;
                ++i;
            }
            start = i;
            while (i < n && pattern[i] >= u'0' && pattern[i] <= u'9') {
                alignment = alignment * 10 + (pattern[i].unicode() - u'0');
                if (alignment > 100'000)
                    throw FormatError("alignment too large");
                ++i;
            }
            if (i == start)
                throw FormatError("missing alignment");
            if (negative)
                alignment = -alignment;
            while (i < n && pattern[i] == u' ')
                ++i;
        }
        QStringView spec;
        if (i < n && pattern[i] == u':') {
            ++i;
            start = i;
            // The specifier runs to the first '}', blanks included. "{0:}" yields an empty one,
            // which formats the same as "{0}".
            while (i < n && pattern[i] != u'}') {
                if (pattern[i] == u'{')
                    throw FormatError("'{' inside a format specifier");
                ++i;
            }
            spec = pattern.mid(start, i - start);
        }
        if (i >= n || pattern[i] != u'}')
            throw FormatError("unterminated placeholder");
        ++i;
        if (index >= args.size())
            throw FormatError("placeholder index beyond the given arguments");
        QString text = FormatValue(args[qsizetype(index)], spec);
        // The alignment is a minimum width, and longer text stays whole. For 42, "{0,5}" puts
        // three blanks before it and "{0,-5}" three after it.
        if (alignment > 0 && text.size() < alignment)
            text = text.rightJustified(alignment, u' ');
        else if (alignment < 0 && text.size() < -alignment)
            text = text.leftJustified(-alignment, u' ');
        out += text;
    }
    return out;
}
