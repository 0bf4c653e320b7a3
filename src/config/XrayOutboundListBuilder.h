#pragma once

#include "util/JsonValue.h"
#include "util/NullableString.h"

#include <QList>
#include <QString>

#include <memory>
#include <utility>

class AppSettings;
class ServerEntry;

// The "outbounds" array of the session configuration: the chosen server (or a chain's
// exit dialing through its entry), "direct", and "block" and "dns-out" when needed;
// plus the socket-option steps that the speed-test configuration shares.
class XrayOutboundListBuilder
{
public:
    using ServerList = QList<std::shared_ptr<ServerEntry>>;

    // firstHop receives the server the core dials first (the chain's entry for a
    // chain, else the server); it points into `server` or `allServers`. Throws
    // ConfigBuildError for a chain that cannot be resolved.
    static JsonArray BuildOutbounds(const ServerEntry& server, const AppSettings& settings, const ServerList* allServers, bool hasProfile,
                                    bool tunBlocksOutsideDns, const ServerEntry** firstHop);

    // (entry, exit) of a chain server, found by Id in the list; throws ConfigBuildError
    // with "Chain_NeedServerList", "Chain_EndpointMissing", "ChainProxy_EntryExitSame"
    // or "Chain_NoNesting".
    static std::pair<std::shared_ptr<ServerEntry>, std::shared_ptr<ServerEntry>> ResolveChainServers(const ServerEntry& chain,
                                                                                                     const ServerList* allServers);

    // The outbound's "streamSettings"."sockopt", created where missing or not an object.
    static JsonObject& GetOrAddSockopt(JsonObject& outbound);
    static void ApplyDialerProxy(JsonObject& outbound, const QString& tag);
    // Pins the outbound to an interface; WireGuard outbounds are left alone.
    static void ApplyOutboundInterface(JsonObject& outbound, const QString& interfaceName);
    // The trimmed interface name, or null for blank or "auto" (any case).
    static NullableString NormalizeTunOutboundInterface(const NullableString& value);
};
