#pragma once

// How the log window colours an outbound tag.
enum class RouteTestOutboundKind : int
{
    Proxy = 0,
    Direct = 1,
    Block = 2,
    Other = 3,
};
