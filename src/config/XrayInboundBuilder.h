#pragma once

#include "util/JsonValue.h"

class AppSettings;

// The "log" object and the "inbounds" array of the generated configuration, and the
// small tests of the TUN options that the other sections share.
class XrayInboundBuilder
{
public:
    static JsonObject BuildLog(const AppSettings& settings);
    // TUN mode: the TUN inbound, then the mixed inbound; otherwise the mixed inbound alone.
    static JsonArray BuildInbounds(const AppSettings& settings);
    static JsonObject BuildMixedInbound(const AppSettings& settings);
    static JsonObject BuildTunInbound(const AppSettings& settings);

    // TUN mode with fake DNS or the leak guard: DNS is captured and answered by the core.
    static bool IsTunDnsHijacked(const AppSettings& settings);
    static bool IsLeakGuardActive(const AppSettings& settings);
    // Fake DNS exists only in TUN mode.
    static bool IsFakeDnsActive(const AppSettings& settings);

    // True when the document's TUN inbound blocks DNS outside the tunnel
    // ("autoSystemWfpBlockLeak" lists "dns", any letter case). Works on generated and
    // hand-written documents alike.
    static bool TunBlocksOutsideDns(const JsonObject& document);
};
