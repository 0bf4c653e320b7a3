#pragma once

#include "util/IpAddressRules.h"
#include "util/NullableString.h"

#include <optional>

// A destination to ask the core about. After a successful parse exactly one of Domain
// and Address is set.
struct RouteTestTarget
{
    NullableString Domain;
    std::optional<IpAddress> Address;
    int Port = 0;

    bool operator==(const RouteTestTarget& other) const = default;
};
