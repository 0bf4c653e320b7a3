#pragma once

#include "util/JsonValue.h"

// The "sniffing" object of the core's inbounds.
class XrayInboundSniffing
{
public:
    // With fake DNS the sniffer also answers from the fake pool and must see the
    // payload; otherwise, with routeOnly, the sniffed name is used for routing
    // only and the connection still goes to the address the application asked for.
    static JsonObject Create(bool fakeDns, bool routeOnly);
};
