#pragma once

#include "util/DateTimeOffset.h"

#include <QtGlobal>

#include <optional>

// The provider's traffic and expiry figures of a subscription. Each part may be
// unknown; the default value knows none.
struct SubscriptionUserInfo
{
    std::optional<qint64> Up;
    std::optional<qint64> Down;
    std::optional<qint64> Total;
    std::optional<DateTimeOffset> Expire;

    // Parts compare by value; an unknown part equals only an unknown part; expiry
    // times are equal when they denote the same instant.
    bool operator==(const SubscriptionUserInfo& other) const;
    bool operator!=(const SubscriptionUserInfo& other) const { return !(*this == other); }
};
