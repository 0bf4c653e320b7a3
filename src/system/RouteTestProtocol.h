#pragma once

#include "system/RouteTestOutboundKind.h"
#include "system/RouteTestTarget.h"
#include "util/NullableString.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>

// The core's TestRoute call, written and read by hand: protocol-buffer wire format
// inside a gRPC frame, no generated code. Pure functions.
class RouteTestProtocol
{
public:
    // A URL, host, host:port, IPv4, [IPv6]:port or bare IPv6; port 443 unless the
    // scheme (http, ws: 80) or the text says otherwise. False for unusable text.
    static bool TryParseTarget(const NullableString& text, RouteTestTarget& target);

    // The complete gRPC frame of the request for the target, naming the inbound tag as
    // the traffic's source when it is not empty.
    static QByteArray EncodeTestRouteRequest(const RouteTestTarget& target, const NullableString& inboundTag);

    // The outbound tag (field 12) of the routing context in a gRPC answer frame; false
    // for a malformed frame or one without a non-empty tag.
    static bool TryDecodeOutboundTag(QByteArrayView response, QString& outboundTag);

    static RouteTestOutboundKind Classify(const NullableString& outboundTag);

    // Pieces of the above, public for their own tests.
    static int DefaultPortForScheme(QStringView scheme);
    static bool IsDottedQuad(QStringView text);
    static bool TryParsePort(QStringView text, int& port);
    static bool TryNormalizeDomain(QStringView host, QString& domain);
    static bool TryParseV6(QStringView text, int port, RouteTestTarget& target);
    static void WriteVarint(QByteArray& out, std::uint64_t value);
    // Reads a varint of at most 10 bytes at offset, advancing it; false when it does
    // not end within the data or within 10 bytes.
    static bool TryReadVarint(QByteArrayView data, qsizetype& offset, std::uint64_t& value);
};
