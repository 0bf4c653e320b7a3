#pragma once

#include "util/JsonValue.h"
#include "util/NullableString.h"

#include <QList>
#include <QString>

#include <optional>

class ServerEntry;

// Turns one server into one outbound of the core configuration under a tag the
// caller chooses. It does not validate the server.
class XrayProxyOutboundBuilder
{
public:
    // Dispatches on the lower-cased protocol; anything unknown ("ss", the empty text,
    // "chain") builds a shadowsocks outbound.
    static JsonObject BuildProxyOutbound(const ServerEntry& server, const QString& tag);

    static JsonObject BuildSsOutbound(const ServerEntry& server, const QString& tag);
    static JsonObject BuildVmessOutbound(const ServerEntry& server, const QString& tag);
    static JsonObject BuildVlessOutbound(const ServerEntry& server, const QString& tag);
    static JsonObject BuildTrojanOutbound(const ServerEntry& server, const QString& tag);
    static JsonObject BuildAnyTlsOutbound(const ServerEntry& server, const QString& tag);
    static JsonObject BuildSocksOutbound(const ServerEntry& server, const QString& tag);
    static JsonObject BuildHttpOutbound(const ServerEntry& server, const QString& tag);
    static JsonObject BuildHysteria2Outbound(const ServerEntry& server, const QString& tag);
    static JsonObject BuildWireguardOutbound(const ServerEntry& server, const QString& tag);

    // "host:port", an IPv6 host put in brackets unless it already has them.
    static QString FormatEndpoint(const NullableString& host, int port);
    // Three comma-separated integers, or the base64 text of exactly three bytes;
    // none otherwise.
    static std::optional<JsonArray> ParseWireguardReserved(const NullableString& text);
    static JsonArray ToReservedArray(const QList<int>& values);
};
