#pragma once

#include "storage/ConfigProfileResult.h"
#include "util/JsonValue.h"
#include "util/NullableString.h"

#include <QStringList>

#include <optional>

// Checks a hand-written core configuration (a profile) before it is saved or
// used, and answers what the configuration builder asks of one. All key and
// value comparisons are exact.
class ConfigProfileJson
{
public:
    // The outbound tags the generated outbounds provide, in this order.
    static const QStringList& KnownOutboundTags();
    static inline const QString TunInterfaceName = QStringLiteral("xray-tun");
    static inline const QString SystemProxyInboundTag = QStringLiteral("mixed-in");

    static ConfigProfileResult Validate(const NullableString& text, bool tunSlot);

    // The first object whose "protocol" is "tun", or null.
    static const JsonObject* FindTunInbound(const JsonArray& inbounds);
    // The socks/http/mixed inbound the system proxy points at: the first one tagged
    // "mixed-in" when it has an integer port, else the first with an integer port.
    static const JsonObject* FindSystemProxyInbound(const JsonArray& inbounds);
    static NullableString FindRouteTestInboundTag(const JsonArray& inbounds, bool tunSlot);
    static bool HasUnknownOutboundTag(const JsonObject& root);

    // The text of a JSON string, null for anything else.
    static NullableString AsString(const JsonValue* node);
    // An integer number that fits in 32 bits; quoted numbers, fractions and
    // exponents are not ports. No range check.
    static std::optional<int> AsPort(const JsonValue* node);
};
