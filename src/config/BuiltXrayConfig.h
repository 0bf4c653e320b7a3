#pragma once

#include "config/RouteTestEndpoint.h"

#include <QString>

#include <optional>

// What a session build hands to the core runner and the control panel.
struct BuiltXrayConfig
{
    // The whole configuration text.
    QString Json;
    // The route-test API the builder added; none when the document brought its own "api".
    std::optional<RouteTestEndpoint> RouteTest;
    // Host the core dials first: a chain's entry server, else the server itself.
    QString FirstHopHost;
    // Port of the inbound the system proxy points at; none when there is no such inbound.
    std::optional<int> SystemProxyPort;
    // That inbound's "listen" text; empty when it has none (the core then listens on
    // every address).
    QString SystemProxyListen;
};
