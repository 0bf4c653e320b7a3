#pragma once

#include "models/SubscriptionUserInfo.h"
#include "util/NullableString.h"

#include <optional>

// What one subscription request gave: the body (none for a headers-only request
// and after a failure), the failure's message, and the usage header when present.
struct SubscriptionFetchResult
{
    NullableString Content;
    NullableString Error;
    std::optional<SubscriptionUserInfo> Usage;
};
