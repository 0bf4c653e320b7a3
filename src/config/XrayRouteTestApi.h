#pragma once

#include "config/RouteTestEndpoint.h"
#include "util/JsonValue.h"

#include <optional>

// The "api" object that opens the core's routing service on a loopback port, so that
// the log window can ask which outbound a destination would take.
class XrayRouteTestApi
{
public:
    // Appends "api" unless the document has one (a profile may bring its own; then
    // none is returned) and describes where the service listens.
    static std::optional<RouteTestEndpoint> AddRouteTestApi(JsonObject& document, const JsonArray& outbounds, int apiPort, bool isTun);
};
