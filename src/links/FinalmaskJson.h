#pragma once

#include "util/JsonValue.h"

#include <QString>

#include <optional>

// The finalmask and xhttp "extra" option texts of a server: JSON texts kept in
// the stored form inside a server entry and in the compact form inside share
// links, plus the two hysteria2 masks that links carry as plain parameters.
// Nothing here throws on bad input: text that is not JSON passes through.
class FinalmaskJson
{
public:
    // Trimmed text parsed as strict JSON (depth 64); nothing for blank text,
    // invalid JSON and the literal null.
    static std::optional<JsonValue> Parse(const std::optional<QString>& text);

    static QString NormalizeForStorage(const std::optional<QString>& text);
    static QString NormalizeForShare(const std::optional<QString>& text);

    // The root object of the text; an empty object for blank text; false for
    // anything else.
    static bool TryOpenRoot(const std::optional<QString>& text, JsonObject& root);

    static QString AddHysteria2SalamanderMask(const std::optional<QString>& text, const std::optional<QString>& password);
    static QString AddHysteria2UdpHop(const std::optional<QString>& text, const std::optional<QString>& ports,
                                      const std::optional<QString>& interval);

    struct SalamanderTake
    {
        std::optional<QString> Password;
        QString Remaining;
        bool Found = false;
    };
    static SalamanderTake TakeHysteria2Salamander(const std::optional<QString>& text);

    struct UdpHopTake
    {
        std::optional<QString> Ports;
        QString Remaining;
    };
    static UdpHopTake TakeHysteria2UdpHop(const std::optional<QString>& text);

    static void RemoveLegacyUdpHop(JsonObject& root, JsonObject& quicParams);
    static QString Remaining(const JsonObject& root);
    // A string, or an integer that fits 64 bits as decimal text; nothing otherwise.
    static std::optional<QString> AsText(const JsonValue* node);

    // Rewrites the older "quicParams.udpHop" form into a "udphop" mask, in place.
    static void TranslateLegacyUdpHop(JsonObject& root);
};
