/*
 * Rounds doubles and turns them into text, either with a fixed number of decimals or in the
 * shortest form that reads back as the same double. The two rounding functions stay in floating
 * point and return a double. The fixed and grouped formatters instead share a helper that rounds
 * decimal digits as text, so a tie is judged on the stored value and not on a scaled product.
 * Nothing is kept between calls.
 */
#include "util/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace {
double power10(int n)
{
    return std::pow(10.0, n);
}

// Exact decimal digits of |value| with `decimals` digits after the point,
// rounded half away from zero on the exact binary value.
std::string fixedDigits(double value, int decimals)
{
    // The 64 spare digits keep printf's own rounding far from the digit tested below. The value
    // must be finite: "inf" or "nan" has no point to split at, so callers handle those first.
    const int extra = 64;
    std::string buf(size_t(400 + decimals + extra), '\0');
    int n = std::snprintf(buf.data(), buf.size(), "%.*f", decimals + extra, std::fabs(value));
    if (n < 0)
        return "0";
    buf.resize(size_t(n));
    const size_t point = buf.find('.');
    std::string intPart = buf.substr(0, point);
    std::string frac = buf.substr(point + 1);
    const bool roundUp = frac[size_t(decimals)] >= '5';
    std::string digits = intPart + frac.substr(0, size_t(decimals));
    // The carry runs leftwards through nines. 9.96 with one decimal gives "99" and a next digit of
    // 6, becomes "00", then gains a leading 1: "100", which is split as "10.0".
    if (roundUp) {
        int i = int(digits.size()) - 1;
        while (i >= 0) {
            if (digits[size_t(i)] == '9') {
                digits[size_t(i)] = '0';
                --i;
            } else {
                ++digits[size_t(i)];
                break;
            }
        }
        if (i < 0)
            digits.insert(digits.begin(), '1');
    }
    // Counted from the right, because a carry may have lengthened the integer part.
    const size_t intLen = digits.size() - size_t(decimals);
    std::string out = digits.substr(0, intLen);
    if (decimals > 0)
        out += '.' + digits.substr(intLen);
    return out;
}

// Tells whether rounding left nothing, so that -0.004 with two decimals gives "0.00" without a
// minus sign. Commas are skipped because grouped text is tested too.
bool isAllZero(const std::string& s)
{
    for (char c : s) {
        if (c != '0' && c != '.' && c != ',')
            return false;
    }
    return true;
}
} // namespace

double NumberFormat::RoundHalfAwayFromZero(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    if (decimals <= 0)
        return std::round(value);
    // Doubles this large have no fractional part, so scaling could only add error.
    if (std::fabs(value) >= 1e16)
        return value;
    const double p = power10(decimals);
    return std::round(value * p) / p;
}

double NumberFormat::RoundHalfToEven(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    const double p = decimals > 0 ? power10(decimals) : 1.0;
    if (decimals > 0 && std::fabs(value) >= 1e16)
        return value;
    const double scaled = value * p;
    double r = std::round(scaled);
    // On an exact tie, halving, rounding and doubling gives the even neighbour: 2.5 goes through
    // 1.25 and 1 to 2, and 3.5 through 1.75 and 2 to 4.
    if (std::fabs(scaled - std::trunc(scaled)) == 0.5)
        r = 2.0 * std::round(scaled / 2.0);
    return r / p;
}

QString NumberFormat::FormatFixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");
    std::string s = fixedDigits(value, decimals);
    if (std::signbit(value) && !isAllZero(s))
        s.insert(s.begin(), '-');
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

QString NumberFormat::FormatGrouped(double value, int decimals)
{
    if (!std::isfinite(value))
        return FormatFixed(value, decimals);
    std::string s = fixedDigits(value, decimals);
    const size_t point = s.find('.');
    std::string intPart = s.substr(0, point);
    const std::string rest = point == std::string::npos ? std::string() : s.substr(point);
    std::string grouped;
    const int len = int(intPart.size());
    for (int i = 0; i < len; ++i) {
        // A comma goes in where a multiple of three digits remains: 1234567 gets them before index
        // 1 and index 4.
        if (i > 0 && (len - i) % 3 == 0)
            grouped += ',';
        grouped += intPart[size_t(i)];
    }
    grouped += rest;
    if (std::signbit(value) && !isAllZero(grouped))
        grouped.insert(grouped.begin(), '-');
    return QString::fromLatin1(grouped.data(), qsizetype(grouped.size()));
}

QByteArray NumberFormat::FormatRoundTripUtf8(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    // Zero keeps its sign here, unlike in the fixed formats.
    if (value == 0)
        return std::signbit(value) ? QByteArrayLiteral("-0") : QByteArrayLiteral("0");
    // Shortest digits in scientific form, then laid out the way .NET's "R" does.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const bool negative = sci[0] == '-';
    if (negative)
        sci.erase(0, 1);
    const size_t e = sci.find('e');
    std::string mant = sci.substr(0, e);
    const int exponent = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : mant) {
        if (c != '.')
            digits += c;
    }
    std::string out;
    // Plain notation covers exponents -4 to 14: 0.0001 stays as it is, while 0.00001 becomes
    // "1E-05" and 1e15 becomes "1E+15".
    if (exponent > -5 && exponent < 15) {
        if (exponent >= 0) {
            // Too few digits to reach the units place are padded with zeros: 1500 has digits "15"
            // and exponent 3, so two are added.
            if (int(digits.size()) <= exponent + 1) {
                out = digits + std::string(size_t(exponent + 1 - int(digits.size())), '0');
            } else {
                out = digits.substr(0, size_t(exponent + 1)) + '.' + digits.substr(size_t(exponent + 1));
            }
        } else {
            out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += '.' + digits.substr(1);
        out += 'E';
        out += exponent < 0 ? '-' : '+';
        const int a = std::abs(exponent);
        // The exponent has at least two digits.
        if (a < 10)
            out += '0';
        out += std::to_string(a);
    }
    if (negative)
        out.insert(out.begin(), '-');
    return QByteArray(out.data(), qsizetype(out.size()));
}

QString NumberFormat::FormatRoundTrip(double value)
{
    return QString::fromLatin1(FormatRoundTripUtf8(value));
}
