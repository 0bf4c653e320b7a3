#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// Base64 of RFC 4648.
class Base64Text
{
public:
    // Standard alphabet with "=" padding.
    static QString Encode(QByteArrayView bytes);
    // URL-safe alphabet ("-" and "_"), without padding.
    static QString EncodeUrl(QByteArrayView bytes);

    // Strict standard decoding: blanks, tabs, CR and LF anywhere are skipped;
    // what remains must be a multiple of four characters of the standard
    // alphabet with at most two "=" at the end. Bits below the last full byte
    // are not checked. Empty text gives empty bytes.
    static std::optional<QByteArray> DecodeStandard(QStringView text);

    // Tolerant decoding of either alphabet with optional padding: "-" and "_"
    // are read as "+" and "/", and a length that leaves 2 or 3 characters over
    // a multiple of four gets "==" or "=" (the length counted before blanks are
    // skipped). Then as DecodeStandard.
    static std::optional<QByteArray> DecodeTolerant(QStringView text);
    // As DecodeTolerant, except that a blank, tab, CR or LF anywhere means the
    // text is not Base64: one pass over a text expected to be a single unbroken
    // run, which gives the same bytes as DecodeTolerant whenever it gives any.
    static std::optional<QByteArray> DecodeTolerantUnbroken(QStringView text);
};
