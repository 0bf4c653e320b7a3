#pragma once

#include <QString>

#include <memory>
#include <optional>

class ServerEntry;

// Writes a server entry as the share link of its protocol, in the forms that
// NodeLinkParser reads back.
class NodeLinkSerializer
{
public:
    // Null when there is no server, its protocol has no link form or a member
    // the form needs is empty.
    static std::optional<QString> ToLink(const ServerEntry* server);
    static std::optional<QString> ToLink(const std::shared_ptr<ServerEntry>& server) { return ToLink(server.get()); }

    // The host as written before ":port": an IPv6 address gets square brackets
    // unless it has them; null gives the empty text.
    static QString FormatHost(const std::optional<QString>& host);
};
