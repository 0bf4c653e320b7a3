#pragma once

#include "util/NullableString.h"

#include <QString>

// Where the running core's routing service listens, and which inbound and default
// outbound a route-test question names.
class RouteTestEndpoint
{
public:
    RouteTestEndpoint() = default;
    RouteTestEndpoint(int port, NullableString inboundTag, QString defaultOutboundTag)
        : Port(port)
        , InboundTag(std::move(inboundTag))
        , DefaultOutboundTag(std::move(defaultOutboundTag))
    {}

    int Port = 0;
    // May be null (no suitable inbound) or empty.
    NullableString InboundTag;
    QString DefaultOutboundTag;

    bool operator==(const RouteTestEndpoint& other) const = default;

    // "RouteTestEndpoint { Port = 1, InboundTag = mixed-in, DefaultOutboundTag = proxy }"
    QString ToString() const;
};
