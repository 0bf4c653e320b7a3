#pragma once

#include "util/NullableString.h"

#include <QList>
#include <QStringView>

#include <memory>

class ServerEntry;

// Turns what a subscription URL delivers into server entries: share links one
// per line, optionally base64-encoded as a whole, or else a Clash YAML document.
class SubscriptionParser
{
public:
    // Never fails: a body that holds no servers (or is not readable at all) gives
    // an empty list. Every entry is new, with a fresh Id.
    static QList<std::shared_ptr<ServerEntry>> Parse(const NullableString& body);

private:
    static NullableString TryDecodeBase64Payload(QStringView body);
};
