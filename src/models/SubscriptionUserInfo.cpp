#include "models/SubscriptionUserInfo.h"

bool SubscriptionUserInfo::operator==(const SubscriptionUserInfo& other) const
{
    // DateTimeOffset compares instants, so two expiry times at different offsets
    // that denote the same moment are equal.
    return Up == other.Up && Down == other.Down && Total == other.Total && Expire == other.Expire;
}
