/*
 * Parses what a user typed into a route target, encodes the question as a protobuf message in a
 * gRPC frame, and reads the outbound tag from the answer. The usual path is TryParseTarget,
 * EncodeTestRouteRequest, TryDecodeOutboundTag and then Classify. The protobuf fields are written
 * and read by hand, with the varint functions underneath both directions. No state is kept between
 * calls, and malformed input gives false instead of an exception.
 */
#include "system/RouteTestProtocol.h"

#include "util/TextRules.h"

#include <QUrl>

namespace {

// Writes a length-delimited protobuf field. The key is the finished tag byte, field number times 8
// plus wire type 2, so 0x0A is field 1. A single byte is enough for field numbers up to 15.
void WriteBytes(QByteArray& out, char key, QByteArrayView bytes)
{
    out.append(key);
    RouteTestProtocol::WriteVarint(out, std::uint64_t(bytes.size()));
    out.append(bytes.data(), bytes.size());
}

// Writes a varint field; its wire type is 0, so the key 0x10 is field 2.
void WriteNumber(QByteArray& out, char key, std::uint64_t value)
{
    out.append(key);
    RouteTestProtocol::WriteVarint(out, value);
}

// Accepts lower case only, so names have to be lowered before the check.
bool IsLabelCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
}

} // namespace

// Every scheme other than http and ws, unknown ones included, gives 443.
int RouteTestProtocol::DefaultPortForScheme(QStringView scheme)
{
    const QString lower = scheme.toString().toLower();
    return lower == u"http" || lower == u"ws" ? 80 : 443;
}

bool RouteTestProtocol::IsDottedQuad(QStringView text)
{
    int dots = 0;
    for (QChar c : text) {
        if (c == u'.')
            ++dots;
        else if (c < u'0' || c > u'9')
            return false;
    }
    return dots == 3;
}

bool RouteTestProtocol::TryParsePort(QStringView text, int& port)
{
    // Ten digits at most keep the sum well within 64 bits. Leading zeros are accepted, so "0443"
    // gives 443.
    if (text.isEmpty() || text.size() > 10)
        return false;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < 1 || value > 65535)
        return false;
    port = int(value);
    return true;
}

// Brings a host name into lower-case ASCII without outer dots: ".Example.COM." becomes
// "example.com". The output is set only on success.
bool RouteTestProtocol::TryNormalizeDomain(QStringView host, QString& domain)
{
    qsizetype start = 0;
    qsizetype end = host.size();
    while (start < end && host[start] == u'.')
        ++start;
    while (end > start && host[end - 1] == u'.')
        --end;
    QString name = host.sliced(start, end - start).toString().toLower();
    if (name.isEmpty())
        return false;
    bool ascii = true;
    for (QChar c : name)
        ascii = ascii && c.unicode() < 0x80;
    // International names are converted to their ASCII form first, so "bücher.example" is checked
    // as "xn--bcher-kva.example". An empty result means that the conversion failed.
    if (!ascii) {
        const QByteArray ace = QUrl::toAce(name, QUrl::AceTransitionalProcessing);
        if (ace.isEmpty())
            return false;
        name = QString::fromLatin1(ace).toLower();
    }
    for (QStringView label : QStringView(name).split(u'.')) {
        // Outer dots are gone by now, so an empty label means two dots in a row, as in "a..b".
        if (label.isEmpty())
            return false;
        for (QChar c : label)
            if (!IsLabelCharacter(c))
                return false;
    }
    domain = name;
    return true;
}

bool RouteTestProtocol::TryParseV6(QStringView text, int port, RouteTestTarget& target)
{
    const std::optional<IpAddress> parsed = IpAddressRules::TryParseIPv6(text);
    if (!parsed)
        return false;
    target.Address = IpAddressRules::IsIPv4MappedToIPv6(*parsed) ? IpAddressRules::MapToIPv4(*parsed) : *parsed;
    target.Domain.reset();
    target.Port = port;
    return true;
}

bool RouteTestProtocol::TryParseTarget(const NullableString& text, RouteTestTarget& target)
{
    target = RouteTestTarget{};
    if (TextRules::IsNullOrWhiteSpace(text))
        return false;
    QString rest = TextRules::Trim(*text);
    int port = 443;

    const qsizetype scheme = rest.indexOf(QStringLiteral("://"));
    if (scheme >= 0) {
        port = DefaultPortForScheme(QStringView(rest).first(scheme));
        rest = rest.mid(scheme + 3);
    }
    // Cut before the search for "@", since a path or query may contain that character too.
    for (QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0)
            rest.truncate(at);
    }
    const qsizetype at = rest.lastIndexOf(u'@');
    if (at >= 0)
        rest = rest.mid(at + 1);
    if (rest.isEmpty())
        return false;

    // Filled separately, so that a parse that fails halfway leaves nothing in target.
    RouteTestTarget parsed;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return false;
        const QStringView after = QStringView(rest).sliced(close + 1);
        // After the bracket only the end of the text or a port may follow, as in "[::1]:8080".
        if (!after.isEmpty()) {
            if (!after.startsWith(u':') || !TryParsePort(after.sliced(1), port))
                return false;
        }
        if (!TryParseV6(QStringView(rest).sliced(1, close - 1), port, parsed))
            return false;
        target = parsed;
        return true;
    }

    // Two or more colons without brackets can only be a bare IPv6 address. Its last group cannot
    // be told from a port, so the port stays at the default.
    const qsizetype colons = rest.count(u':');
    if (colons <= 1) {
        QStringView host = rest;
        if (colons == 1) {
            const qsizetype colon = rest.indexOf(u':');
            host = QStringView(rest).first(colon);
            if (!TryParsePort(QStringView(rest).sliced(colon + 1), port))
                return false;
        }
        if (IsDottedQuad(host)) {
            const std::optional<IpAddress> v4 = IpAddressRules::TryParse(host);
            if (v4 && !v4->IsV6) {
                parsed.Address = *v4;
                parsed.Port = port;
                target = parsed;
                return true;
            }
        }
        QString domain;
        if (!TryNormalizeDomain(host, domain))
            return false;
        parsed.Domain = domain;
        parsed.Port = port;
        target = parsed;
        return true;
    }

    if (!TryParseV6(rest, port, parsed))
        return false;
    target = parsed;
    return true;
}

// Writes seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes
// AC 02. The do loop makes sure that 0 still writes one byte.
void RouteTestProtocol::WriteVarint(QByteArray& out, std::uint64_t value)
{
    do {
        std::uint8_t byte = value & 0x7f;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.append(char(byte));
    } while (value);
}

// Ten bytes of seven bits are enough for 64 bits, so a longer run is refused. The offset moves
// even when the read fails, so callers stop at false.
bool RouteTestProtocol::TryReadVarint(QByteArrayView data, qsizetype& offset, std::uint64_t& value)
{
    std::uint64_t result = 0;
    for (int i = 0; i < 10; ++i) {
        if (offset >= data.size())
            return false;
        const std::uint8_t byte = std::uint8_t(data[offset++]);
        result |= std::uint64_t(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80)) {
            value = result;
            return true;
        }
    }
    return false;
}

// Nests the context message in field 1 of the request, then puts a five-byte header in front. An
// absent address, domain or inbound tag is left out entirely.
QByteArray RouteTestProtocol::EncodeTestRouteRequest(const RouteTestTarget& target, const NullableString& inboundTag)
{
    QByteArray context;
    if (inboundTag && !inboundTag->isEmpty())
        WriteBytes(context, 0x0A, inboundTag->toUtf8());
    WriteNumber(context, 0x10, 2); // network: TCP
    if (target.Address) {
        const int size = target.Address->IsV6 ? 16 : 4;
        WriteBytes(context, 0x22, QByteArrayView(reinterpret_cast<const char*>(target.Address->Bytes.data()), size));
    }
    // A negative port would turn into a huge unsigned number, so it is sent as 0.
    WriteNumber(context, 0x30, std::uint64_t(std::max(target.Port, 0)));
    if (target.Domain && !target.Domain->isEmpty())
        WriteBytes(context, 0x3A, target.Domain->toUtf8());

    QByteArray request;
    WriteBytes(request, 0x0A, context);
    // Which field of the answer to fill.
    WriteBytes(request, 0x12, "outbound");

    QByteArray frame;
    frame.reserve(5 + request.size());
    frame.append(char(0)); // not compressed
    // The length goes out with its highest byte first: 300 becomes 00 00 01 2C.
    const quint32 length = quint32(request.size());
    frame.append(char(length >> 24));
    frame.append(char(length >> 16));
    frame.append(char(length >> 8));
    frame.append(char(length));
    frame.append(request);
    return frame;
}

// Reads the first frame and walks through its fields to find the tag. Unwanted fields still have
// to be stepped over by their wire type, or the next key would be read from the wrong place.
bool RouteTestProtocol::TryDecodeOutboundTag(QByteArrayView response, QString& outboundTag)
{
    if (response.size() < 5 || response[0] != 0)
        return false;
    const quint64 length = quint64(std::uint8_t(response[1])) << 24 | quint64(std::uint8_t(response[2])) << 16
        | quint64(std::uint8_t(response[3])) << 8 | quint64(std::uint8_t(response[4]));
    // Bytes after the announced length are ignored; a frame cut short is refused.
    if (length > quint64(response.size() - 5))
        return false;
    const QByteArrayView message = response.sliced(5, qsizetype(length));

    std::optional<QString> tag;
    qsizetype offset = 0;
    while (offset < message.size()) {
        std::uint64_t key = 0;
        if (!TryReadVarint(message, offset, key))
            return false;
        const std::uint64_t field = key >> 3;
        const int wireType = int(key & 7);
        switch (wireType) {
        case 0: {
            std::uint64_t ignored = 0;
            if (!TryReadVarint(message, offset, ignored))
                return false;
            break;
        }
        case 1:
            if (message.size() - offset < 8)
                return false;
            offset += 8;
            break;
        case 2: {
            std::uint64_t size = 0;
            // Compared as unsigned before the cast, so an oversized length cannot turn negative
            // and move the offset back.
            if (!TryReadVarint(message, offset, size) || size > std::uint64_t(message.size() - offset))
                return false;
            // Field 12 has the key byte 0x62. If it occurs more than once, the last one counts.
            if (field == 12)
                tag = QString::fromUtf8(message.sliced(offset, qsizetype(size)));
            offset += qsizetype(size);
            break;
        }
        case 5:
            if (message.size() - offset < 4)
                return false;
            offset += 4;
            break;
        default:
            return false;
        }
    }
    // An empty tag is treated like a missing one, and outboundTag keeps its old value.
    if (!tag || tag->isEmpty())
        return false;
    outboundTag = *tag;
    return true;
}

// Compares exactly, including case; both hops of a chain count as Proxy.
RouteTestOutboundKind RouteTestProtocol::Classify(const NullableString& outboundTag)
{
    if (!outboundTag)
        return RouteTestOutboundKind::Other;
    if (*outboundTag == u"proxy" || *outboundTag == u"chain-entry")
        return RouteTestOutboundKind::Proxy;
    if (*outboundTag == u"direct")
        return RouteTestOutboundKind::Direct;
    if (*outboundTag == u"block")
        return RouteTestOutboundKind::Block;
    return RouteTestOutboundKind::Other;
}
