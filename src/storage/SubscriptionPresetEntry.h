#pragma once

#include "models/JsonValueTraits.h"
#include "util/NullableString.h"

#include <memory>

class SubscriptionEntry;

// A subscription as a preset carries it: identity, name and address, no state.
class SubscriptionPresetEntry
{
public:
    SubscriptionPresetEntry();

    NullableString Id;
    NullableString Name = QString();
    NullableString Url = QString();

    static SubscriptionPresetEntry FromSubscription(const SubscriptionEntry& subscription);
    // A new subscription with these three values and every other field at its default.
    std::shared_ptr<SubscriptionEntry> ToSubscription() const;
};

template <>
struct JsonRecordTable<SubscriptionPresetEntry>
{
    static std::span<const JsonMember<SubscriptionPresetEntry>> Members();
};
