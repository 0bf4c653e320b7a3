#pragma once

#include "util/NullableString.h"

#include <QByteArray>
#include <QList>
#include <QStringView>

#include <memory>
#include <optional>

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
    // The decoded payload as UTF-8 bytes, nothing when the body is not base64.
    // Bodies run to megabytes; the bytes are turned into text line by line, so
    // the whole decoded text never exists twice.
    static std::optional<QByteArray> TryDecodeBase64Payload(QStringView body);
};
