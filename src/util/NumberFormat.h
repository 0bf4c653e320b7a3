#pragma once

#include <QString>

// Number rounding and formatting with the semantics the program's texts were
// written against: formatted numbers round half away from zero, and a plain
// double is written as the shortest text that reads back to the same value.
class NumberFormat
{
public:
    static double RoundHalfAwayFromZero(double value, int decimals = 0);
    static double RoundHalfToEven(double value, int decimals = 0);

    // Fixed-point text with exactly `decimals` digits after the point, the exact
    // binary value rounded half away from zero ("F1" style). "-0.0" is written "0.0"
    // only when the value itself is zero.
    static QString FormatFixed(double value, int decimals);
    // Like FormatFixed with thousands separators "," ("N2" style).
    static QString FormatGrouped(double value, int decimals);
    // Shortest round-trip text: fixed notation for decimal exponents -4 to 14,
    // otherwise "d.dddE+XX" with at least two exponent digits ("1E+20", "1E-05").
    static QString FormatRoundTrip(double value);
    static QByteArray FormatRoundTripUtf8(double value);
};
