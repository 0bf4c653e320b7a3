#pragma once

#include "util/JsonValue.h"
#include "util/NullableString.h"

class ServerEntry;

// The "streamSettings" of a proxy outbound: transport, TLS or REALITY, the xhttp
// options and the finalmask settings.
class XrayStreamSettingsBuilder
{
public:
    // A null network or security is taken from the server ("tcp" / "none" when blank,
    // else lower-cased); the values are written as they come, known or not.
    static JsonObject BuildStreamSettings(const ServerEntry& server, const NullableString& network = std::nullopt,
                                          const NullableString& security = std::nullopt);
    // "serverName" (JSON null when none), "allowInsecure", then the optional
    // "pinnedPeerCertSha256" and "useSystemCA".
    static JsonObject BuildTlsSettings(const ServerEntry& server, const NullableString& serverName);
    // Adds "finalmask" when the server's finalmask text is a JSON object.
    static void ApplyFinalmask(JsonObject& streamSettings, const ServerEntry& server);
    // Turns the short form of "downloadSettings" ("server", "servername", "path")
    // into the stream-settings form the core reads, in place.
    static void NormalizeXhttpDownloadSettings(JsonObject& extra);
};
