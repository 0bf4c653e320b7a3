/*
 * Cuts pieces off the text that remains until nothing is left to divide: the scheme from the
 * front, the fragment and then the query from the back, and last the authority from the path. The
 * order matters, as each search relies on the earlier delimiters being gone. The authority is
 * split again into user information, host and port. The first rule broken ends the parse with
 * nullopt, so a caller never sees half-filled parts.
 */
#include "util/UriParts.h"

#include "util/IpAddressRules.h"
#include "util/UnitSearch.h"

namespace {

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Characters that can never be part of a registered host name. Non-ASCII
// letters are allowed: international names are written as they are.
struct ForbiddenInHost
{
    bool ascii[128];
    constexpr ForbiddenInHost() : ascii{}
    {
        for (int c = 0; c < 0x20; ++c)
            ascii[c] = true;
        ascii[0x7F] = true;
        // The square brackets can stand here because an IPv6 literal takes its own branch in
        // TryParse and never meets this table.
        for (char c : {' ', '"', '<', '>', '\\', '^', '`', '{', '|', '}', '[', ']', '/', '?', '#', '@', ':'})
            ascii[int(c)] = true;
    }
};
constexpr ForbiddenInHost kForbiddenInHost;

bool IsForbiddenInHost(char16_t c)
{
    // The range test must come first: it keeps the index inside the table and lets every unit from
    // 128 up pass.
    return c < 128 && kForbiddenInHost.ascii[c];
}

} // namespace

std::optional<UriParts> UriParts::TryParse(QStringView text)
{
    if (text.isEmpty() || text.size() > MaxLength)
        return std::nullopt;

    UriParts parts;

    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (!IsAsciiLetter(text[0].unicode()))
        return std::nullopt;
    qsizetype i = 1;
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        if (c == u':')
            break;
        if (!(IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'+' || c == u'-' || c == u'.'))
            return std::nullopt;
        ++i;
    }
    // The loop ran off the end, so there was no ":" and the text has no scheme.
    if (i >= text.size())
        return std::nullopt;
    parts.Scheme = text.left(i);
    QStringView rest = text.mid(i + 1);

    // The fragment and the query are cut off first: neither can hold the
    // other's delimiter in a way that matters here ("?" inside a fragment
    // belongs to the fragment).
    const qsizetype hash = UnitSearch::IndexOf(rest, u'#');
    // The flag tells an empty fragment from none: "x:a#" sets it with an empty view, "x:a" does
    // not.
    if (hash >= 0) {
        parts.HasFragment = true;
        parts.Fragment = rest.mid(hash + 1);
        rest = rest.left(hash);
    }
    const qsizetype question = UnitSearch::IndexOf(rest, u'?');
    if (question >= 0) {
        parts.HasQuery = true;
        parts.Query = rest.mid(question + 1);
        rest = rest.left(question);
    }

    if (rest.startsWith(u"//")) {
        parts.HasAuthority = true;
        rest = rest.mid(2);
        const qsizetype slash = UnitSearch::IndexOf(rest, u'/');
        const QStringView authority = slash >= 0 ? rest.left(slash) : rest;
        parts.Path = slash >= 0 ? rest.mid(slash) : QStringView();

        // Passwords in real links carry a raw "@" now and then; the last one
        // ends the user information.
        QStringView hostPort = authority;
        const qsizetype at = UnitSearch::LastIndexOf(authority, u'@');
        if (at >= 0) {
            parts.HasUserInfo = true;
            parts.UserInfo = authority.left(at);
            hostPort = authority.mid(at + 1);
        }

        QStringView portText;
        bool hasPort = false;
        if (hostPort.startsWith(u'[')) {
            const qsizetype close = UnitSearch::IndexOf(hostPort, u']');
            if (close < 0)
                return std::nullopt;
            // For "[::1]:80" close is 4, so "::1" is checked, Host becomes "[::1]" and ":80" is
            // left for the port.
            if (!IpAddressRules::TryParseIPv6(hostPort.mid(1, close - 1)))
                return std::nullopt;
            parts.Host = hostPort.left(close + 1);
            const QStringView after = hostPort.mid(close + 1);
            if (!after.isEmpty()) {
                if (after[0] != u':')
                    return std::nullopt;
                hasPort = true;
                portText = after.mid(1);
            }
        } else {
            // The first colon ends the host, so an IPv6 address without brackets fails: "::1"
            // leaves an empty host, and "1:2:3" leaves "2:3" as a port that is not all digits.
            const qsizetype colon = UnitSearch::IndexOf(hostPort, u':');
            const QStringView host = colon >= 0 ? hostPort.left(colon) : hostPort;
            if (colon >= 0) {
                hasPort = true;
                portText = hostPort.mid(colon + 1);
            }
            if (host.isEmpty())
                return std::nullopt;
            for (QChar c : host)
                if (IsForbiddenInHost(c.unicode()))
                    return std::nullopt;
            parts.Host = host;
        }

        // A colon with nothing after it is accepted, and Port stays -1.
        if (hasPort && !portText.isEmpty()) {
            int port = 0;
            for (QChar c : portText) {
                if (!IsAsciiDigit(c.unicode()))
                    return std::nullopt;
                port = port * 10 + (c.unicode() - u'0');
                // Tested after each digit, so the number never grows past 655359 and cannot
                // overflow however long the text is. Leading zeros do no harm: "0080" gives 80.
                if (port > 65535)
                    return std::nullopt;
            }
            parts.Port = port;
        }
    } else {
        parts.Path = rest;
    }
    return parts;
}
