#pragma once

#include "models/SubscriptionUserInfo.h"
#include "util/NullableString.h"

// Reads the provider's "subscription-userinfo" header: pairs "key=value" split by
// ";", keys "upload", "download", "total" (byte counts) and "expire" (seconds since
// 1970, 1 to 253402300799), exact and case-sensitive. What does not parse is left
// unknown; a later valid value of a key wins.
class SubscriptionUserInfoParser
{
public:
    static SubscriptionUserInfo ParseSubscriptionUserInfo(const NullableString& text);
};
