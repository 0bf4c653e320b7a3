#pragma once

#include <QStringView>

#include <optional>

// An absolute URI split along RFC 3986's generic syntax, without normalising
// anything: user information, host, path, query and fragment are the raw text
// of the link (no percent-decoding, no case folding), an IPv6 literal keeps
// its square brackets and a missing port is -1.
//
// The parts are views into the text given to TryParse and valid only while
// that text is: a subscription body splits thousands of links, and a caller
// copies just the parts it keeps.
//
// Share links found in the wild carry blanks and international text in the
// user part, the query and the fragment; such characters are accepted as they
// are. What still fails: no scheme, an authority without a host, a host with
// characters no host may have, an IPv6 literal that does not parse, and a port
// that is not decimal digits or lies above 65535.
class UriParts
{
public:
    QStringView Scheme;        // as written, without ":"
    bool HasAuthority = false; // "//" followed the scheme
    bool HasUserInfo = false;
    QStringView UserInfo; // the text before the authority's "@", raw
    QStringView Host;     // raw; "[...]" for an IPv6 literal
    int Port = -1;        // -1 when the URI names no port
    QStringView Path;     // raw, "" when empty
    bool HasQuery = false;
    QStringView Query; // raw, without the leading "?"
    bool HasFragment = false;
    QStringView Fragment; // raw, without the leading "#"

    // Longest text accepted; longer input is refused rather than processed.
    static constexpr qsizetype MaxLength = 65519;

    static std::optional<UriParts> TryParse(QStringView text);
};
