#pragma once

#include "util/NullableString.h"

#include <QList>

#include <memory>
#include <optional>

class ServerEntry;

// The servers a subscription delivered (at least one), or the failure text.
struct SubscriptionNodesResult
{
    std::optional<QList<std::shared_ptr<ServerEntry>>> Nodes;
    NullableString Error;
};
