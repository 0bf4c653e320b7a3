#pragma once

#include <QString>
#include <QStringView>

// Percent-encoding of RFC 3986 over UTF-8.
class PercentEncoding
{
public:
    // Every character but the unreserved ones (ASCII letters, digits, "-", ".",
    // "_", "~") becomes the %XX escapes of its UTF-8 bytes, upper-case hex.
    // A lone surrogate is encoded as U+FFFD.
    static QString Encode(QStringView text);
    // As Encode, except that a valid %XX escape already in the text is kept as
    // written: for values that are stored still encoded, so that writing them
    // into a link does not escape them once more.
    static QString EncodeKeepingEscapes(QStringView text);

    // Decodes every run of %XX escapes whose bytes form valid UTF-8. Escapes
    // that do not (a stray continuation byte, an overlong or truncated
    // sequence, a surrogate, a value above U+10FFFF) stay as they were written,
    // byte by byte, so nothing is lost or replaced; "+" and a "%" not followed
    // by two hex digits are left as they are too.
    static QString Decode(QStringView text);
};
