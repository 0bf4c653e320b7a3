#pragma once

#include "models/AppJsonSerializerContext.h"
#include "models/CustomRoutingRule.h"
#include "storage/SubscriptionPresetEntry.h"
#include "util/JsonValue.h"

#include <QList>

#include <optional>

// The settings a preset carries (Import/settings.json). Every member is left out
// of the file when it is null.
class PresetSettings
{
public:
    std::optional<QList<SubscriptionPresetEntry>> Subscriptions;
    std::optional<QList<CustomRoutingRule>> CustomRules;
    std::optional<JsonObject> AdvancedRouting;
};

template <>
struct JsonRecordTable<PresetSettings>
{
    static std::span<const JsonMember<PresetSettings>> Members();
};
