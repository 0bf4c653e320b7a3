#pragma once

#include "util/NullableString.h"

#include <QString>
#include <QStringList>

#include <optional>

// A request, carried on the command line as "--connect-node=" and the
// percent-encoded server id, to connect to that server. An empty ServerId
// stands for a malformed request.
class JumpListRequest
{
public:
    static const QString Prefix;
    static constexpr int MaxRawLength = 2048;
    static constexpr int MaxIdLength = 512;

    JumpListRequest() = default;
    explicit JumpListRequest(NullableString serverId) : ServerId(std::move(serverId)) {}

    NullableString ServerId;

    // None when no argument is a jump-list request. Never fails.
    static std::optional<JumpListRequest> Parse(const QStringList& arguments);
    // The single argument text; throws InvalidOperationError without a ServerId.
    QString ToArguments() const;

    bool operator==(const JumpListRequest& other) const = default;
};
