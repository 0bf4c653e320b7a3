/*
 * Turns IPv4 and IPv6 text into byte-array addresses and back, classifies addresses by their
 * leading bytes, and tells what kind of host name a text is. Parsing goes through the local
 * helpers: the IPv4 ones gather a 32-bit value that FromV4 spreads over the bytes, while the IPv6
 * one collects 16-bit groups that TryParseIPv6 lays out. Failure travels up as an empty optional,
 * or as false from the group helper, so no half-read address reaches a caller. No state is kept
 * between calls. CheckHostName reuses the same parsers, and there the order of the attempts
 * decides the answer.
 */
#include "util/IpAddressRules.h"

#include "util/TextRules.h"

#include <QStringList>

namespace {

bool IsAsciiDigit(char16_t c)
{
    // Compares against ASCII only, because QChar's own digit test also accepts the digits of other
    // scripts.
    return c >= u'0' && c <= u'9';
}

// Takes the value in host order and stores the highest byte first: 0x7F000001 becomes 127, 0, 0,
// 1. The other twelve bytes stay zero, which the defaulted operator== relies on, since it compares
// all sixteen.
IpAddress FromV4(std::uint32_t v)
{
    IpAddress a;
    a.IsV6 = false;
    a.Bytes[0] = std::uint8_t(v >> 24);
    a.Bytes[1] = std::uint8_t(v >> 16);
    a.Bytes[2] = std::uint8_t(v >> 8);
    a.Bytes[3] = std::uint8_t(v);
    return a;
}

// One part of the classic IPv4 forms: decimal, octal with a leading 0, hex with 0x.
std::optional<std::uint64_t> ParseV4Part(QStringView part)
{
    if (part.isEmpty())
        return std::nullopt;
    // A lone "0" stays decimal; the octal branch needs a second character. "010" gives 8, and "08"
    // fails because 8 is not below the base.
    int base = 10;
    qsizetype i = 0;
    if (part.size() >= 2 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
        base = 16;
        i = 2;
        if (part.size() == 2)
            return std::nullopt;
    } else if (part.size() >= 2 && part[0] == u'0') {
        base = 8;
        i = 1;
    }
    std::uint64_t value = 0;
    for (; i < part.size(); ++i) {
        const int d = TextRules::HexDigitValue(part[i].unicode());
        if (d < 0 || d >= base)
            return std::nullopt;
        value = value * std::uint64_t(base) + std::uint64_t(d);
        // Checked after each digit, so the value is at most 32 bits wide before the next
        // multiplication and the 64-bit arithmetic cannot overflow, however many digits follow.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return value;
}

std::optional<IpAddress> ParseV4Classic(QStringView text)
{
    if (text.isEmpty() || text.size() > 64)
        return std::nullopt;
    // The parts between the dots, as a split would give them: host names come
    // through here by the thousand, and most are refused at their first part.
    QStringView parts[4];
    qsizetype n = 0;
    qsizetype start = 0;
    // Runs one step past the last character so that the end of the text closes the final part as a
    // dot would. A trailing dot therefore yields an empty part, which ParseV4Part refuses.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'.')
            continue;
        // Must come before the store below: a fifth part would be written past the end of the
        // array.
        if (n == 4)
            return std::nullopt;
        parts[n++] = text.sliced(start, i - start);
        start = i + 1;
    }
    std::uint64_t values[4] = {};
    for (qsizetype i = 0; i < n; ++i) {
        const auto v = ParseV4Part(parts[i]);
        if (!v)
            return std::nullopt;
        values[i] = *v;
    }
    // Every part but the last is one byte; the last fills the remaining bytes.
    for (qsizetype i = 0; i + 1 < n; ++i)
        if (values[i] > 0xFF)
            return std::nullopt;
    // With "1.2.3" n is 3, so the last part covers 2 bytes, may go up to 65535, and the result is
    // 1.2.0.3. A single part covers all four bytes and was already limited to 32 bits by
    // ParseV4Part, so "12345" gives 0.0.48.57.
    const int lastBytes = int(4 - (n - 1));
    if (lastBytes < 4 && values[n - 1] >= (std::uint64_t(1) << (8 * lastBytes)))
        return std::nullopt;
    std::uint32_t result = 0;
    for (qsizetype i = 0; i + 1 < n; ++i)
        result |= std::uint32_t(values[i]) << (8 * (3 - i));
    result |= std::uint32_t(values[n - 1]);
    return FromV4(result);
}

// Four decimal parts of 1..3 digits each, 0..255; leading zeros allowed or not.
std::optional<IpAddress> ParseDecimalQuad(QStringView text, bool allowLeadingZeros)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::uint32_t result = 0;
    for (const QStringView part : parts) {
        // The limit of three digits also keeps v at 999 or less, so it cannot overflow before the
        // range check.
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        if (!allowLeadingZeros && part.size() > 1 && part[0] == u'0')
            return std::nullopt;
        unsigned v = 0;
        for (QChar c : part) {
            if (!IsAsciiDigit(c.unicode()))
                return std::nullopt;
            v = v * 10 + unsigned(c.unicode() - u'0');
        }
        if (v > 255)
            return std::nullopt;
        result = (result << 8) | v;
    }
    return FromV4(result);
}

// Appends the groups of one side of an address to the vector. After a false return the vector may
// hold the groups read so far, so the caller must discard it.
bool ParseV6Groups(QStringView text, std::vector<std::uint16_t>& groups, bool allowTrailingQuad)
{
    // An empty side is valid: it is what "::1" has before the gap and "fe80::" has after it.
    if (text.isEmpty())
        return true;
    const QList<QStringView> pieces = text.split(u':');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QStringView piece = pieces[i];
        if (allowTrailingQuad && i == pieces.size() - 1 && piece.contains(u'.')) {
            const auto quad = ParseDecimalQuad(piece, false);
            if (!quad)
                return false;
            groups.push_back(std::uint16_t((quad->Bytes[0] << 8) | quad->Bytes[1]));
            groups.push_back(std::uint16_t((quad->Bytes[2] << 8) | quad->Bytes[3]));
            continue;
        }
        if (piece.isEmpty() || piece.size() > 4)
            return false;
        unsigned v = 0;
        for (QChar c : piece) {
            const int d = TextRules::HexDigitValue(c.unicode());
            if (d < 0)
                return false;
            v = v * 16 + unsigned(d);
        }
        groups.push_back(std::uint16_t(v));
    }
    return true;
}

} // namespace

std::uint32_t IpAddress::V4() const
{
    return (std::uint32_t(Bytes[0]) << 24) | (std::uint32_t(Bytes[1]) << 16) | (std::uint32_t(Bytes[2]) << 8) | std::uint32_t(Bytes[3]);
}

std::optional<IpAddress> IpAddressRules::TryParse(QStringView text)
{
    if (text.contains(u':'))
        return TryParseIPv6(text);
    return ParseV4Classic(text);
}

std::optional<IpAddress> IpAddressRules::TryParseDottedQuad(QStringView text)
{
    return ParseDecimalQuad(text, false);
}

std::optional<IpAddress> IpAddressRules::TryParseIPv6(QStringView text)
{
    if (text.isEmpty() || text.size() > 256)
        return std::nullopt;
    QString scope;
    const qsizetype percent = text.indexOf(u'%');
    if (percent >= 0) {
        scope = text.mid(percent + 1).toString();
        if (scope.isEmpty())
            return std::nullopt;
        for (QChar c : scope)
            if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == u'%')
                return std::nullopt;
        text = text.left(percent);
    }
    if (!text.contains(u':'))
        return std::nullopt;
    std::vector<std::uint16_t> head;
    std::vector<std::uint16_t> tail;
    const qsizetype gap = text.indexOf(u"::");
    if (gap >= 0) {
        const QStringView rest = text.mid(gap + 2);
        // A second "::" would leave the length of each gap undecided.
        if (rest.contains(u"::"))
            return std::nullopt;
        // The side before the gap may not hold a dotted quad, since a quad has to end the address.
        if (!ParseV6Groups(text.left(gap), head, false) || !ParseV6Groups(rest, tail, true))
            return std::nullopt;
        // The gap has to stand for at least one group, so eight written groups plus "::" are
        // refused.
        if (head.size() + tail.size() > 7)
            return std::nullopt;
    } else {
        if (!ParseV6Groups(text, head, true) || head.size() != 8)
            return std::nullopt;
    }
    IpAddress a;
    a.IsV6 = true;
    a.ScopeId = scope;
    for (size_t i = 0; i < head.size(); ++i) {
        a.Bytes[2 * i] = std::uint8_t(head[i] >> 8);
        a.Bytes[2 * i + 1] = std::uint8_t(head[i]);
    }
    // The tail is aligned to the end, and the zero-initialised bytes between form the gap. For
    // "fe80::1" the head fills bytes 0 and 1, tailStart is 7, and the tail fills bytes 14 and 15.
    // Without a gap the tail is empty and the loop does nothing.
    const size_t tailStart = 8 - tail.size();
    for (size_t i = 0; i < tail.size(); ++i) {
        a.Bytes[2 * (tailStart + i)] = std::uint8_t(tail[i] >> 8);
        a.Bytes[2 * (tailStart + i) + 1] = std::uint8_t(tail[i]);
    }
    return a;
}

QString IpAddressRules::ToString(const IpAddress& address)
{
    if (!address.IsV6)
        return QStringLiteral("%1.%2.%3.%4").arg(address.Bytes[0]).arg(address.Bytes[1]).arg(address.Bytes[2]).arg(address.Bytes[3]);
    QString out;
    if (IsIPv4MappedToIPv6(address)) {
        out = QStringLiteral("::ffff:%1.%2.%3.%4")
                  .arg(address.Bytes[12])
                  .arg(address.Bytes[13])
                  .arg(address.Bytes[14])
                  .arg(address.Bytes[15]);
    } else {
        std::uint16_t g[8];
        for (int i = 0; i < 8; ++i)
            g[i] = std::uint16_t((address.Bytes[2 * i] << 8) | address.Bytes[2 * i + 1]);
        int bestStart = -1;
        int bestLen = 0;
        for (int i = 0; i < 8;) {
            if (g[i] != 0) {
                ++i;
                continue;
            }
            int j = i;
            while (j < 8 && g[j] == 0)
                ++j;
            // Strictly greater, so the first of two equally long runs wins: 2001:db8:0:0:1:0:0:1
            // becomes "2001:db8::1:0:0:1".
            if (j - i > bestLen) {
                bestStart = i;
                bestLen = j - i;
            }
            i = j;
        }
        // A single zero group is written as "0", not compressed.
        if (bestLen < 2)
            bestStart = -1;
        for (int i = 0; i < 8; ++i) {
            if (i == bestStart) {
                out += QLatin1String("::");
                // Goes to the last group of the run; the loop's own increment then steps past it.
                i += bestLen - 1;
                continue;
            }
            // After "::" no further colon is added, as the marker already separates the next
            // group.
            if (!out.isEmpty() && !out.endsWith(QLatin1Char(':')))
                out += QLatin1Char(':');
            out += QString::number(g[i], 16);
        }
    }
    if (!address.ScopeId.isEmpty())
        out += QLatin1Char('%') + address.ScopeId;
    return out;
}

bool IpAddressRules::IsIPv4MappedToIPv6(const IpAddress& address)
{
    if (!address.IsV6)
        return false;
    for (int i = 0; i < 10; ++i)
        if (address.Bytes[i] != 0)
            return false;
    return address.Bytes[10] == 0xFF && address.Bytes[11] == 0xFF;
}

IpAddress IpAddressRules::MapToIPv4(const IpAddress& address)
{
    if (!IsIPv4MappedToIPv6(address))
        return address;
    // The result is a fresh IPv4 address, so a zone on the mapped address is dropped.
    return FromV4((std::uint32_t(address.Bytes[12]) << 24) | (std::uint32_t(address.Bytes[13]) << 16)
                  | (std::uint32_t(address.Bytes[14]) << 8) | std::uint32_t(address.Bytes[15]));
}

bool IpAddressRules::IsIPv6UniqueLocal(const IpAddress& address)
{
    // The mask ignores the lowest bit, so first bytes 0xFC and 0xFD both match.
    return address.IsV6 && (address.Bytes[0] & 0xFE) == 0xFC;
}

bool IpAddressRules::IsIPv6LinkLocal(const IpAddress& address)
{
    // Only the top two bits of the second byte count, which covers fe80 to febf; fec0 is outside.
    return address.IsV6 && address.Bytes[0] == 0xFE && (address.Bytes[1] & 0xC0) == 0x80;
}

bool IpAddressRules::IsLoopback(const IpAddress& address)
{
    if (!address.IsV6)
        return address.Bytes[0] == 127;
    if (IsIPv4MappedToIPv6(address))
        return address.Bytes[12] == 127;
    for (int i = 0; i < 15; ++i)
        if (address.Bytes[i] != 0)
            return false;
    return address.Bytes[15] == 1;
}

HostNameType IpAddressRules::CheckHostName(QStringView name)
{
    if (name.isEmpty() || name.size() > 32767)
        return HostNameType::Unknown;
    if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') {
        if (TryParseIPv6(name.mid(1, name.size() - 2)))
            return HostNameType::IPv6;
    }
    if (ParseV4Classic(name))
        return HostNameType::IPv4;
    // A DNS name: labels of 1..63 characters, the first a letter or digit,
    // the others letters, digits, "-" or "_"; international letters count
    // (the ideographic and full-width full stops separate labels too); one
    // trailing dot is allowed.
    QStringView body = name;
    auto isDot = [](char16_t c) { return c == u'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; };
    // The name is known to be non-empty here, so back() is valid. Only one dot is removed: "a.."
    // still leaves an empty label and fails, and "." leaves nothing.
    if (isDot(body.back().unicode()))
        body.chop(1);
    bool dns = !body.isEmpty();
    qsizetype labelStart = 0;
    for (qsizetype i = 0; dns && i <= body.size(); ++i) {
        if (i < body.size() && !isDot(body[i].unicode()))
            continue;
        const QStringView label = body.mid(labelStart, i - labelStart);
        labelStart = i + 1;
        if (label.isEmpty() || label.size() > 63 || !label[0].isLetterOrNumber()) {
            dns = false;
            break;
        }
        for (QChar ch : label) {
            const char16_t c = ch.unicode();
            const bool ok = c > 0x7F ? !ch.isSpace() && ch.category() != QChar::Other_Control
                                     : IsAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' || c == u'_';
            if (!ok) {
                // The break leaves only the character loop; the cleared flag is what stops the
                // outer one.
                dns = false;
                break;
            }
        }
    }
    if (dns)
        return HostNameType::Dns;
    // A bare IPv6 text gets this far because a colon is not allowed in a DNS label.
    if (TryParseIPv6(name))
        return HostNameType::IPv6;
    return HostNameType::Unknown;
}
