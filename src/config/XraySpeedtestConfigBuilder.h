#pragma once

#include "config/SpeedtestNode.h"
#include "util/NullableString.h"

#include <QList>
#include <QString>

#include <memory>

class ServerEntry;

// The configuration of the temporary core of a real-latency batch (one local SOCKS
// inbound per server, each routed to that server's outbound) and the small steps
// around it.
class XraySpeedtestConfigBuilder
{
public:
    using ServerList = QList<std::shared_ptr<ServerEntry>>;

    // The interface, when given, pins every node's outbounds (not "direct").
    static QString BuildSpeedtestConfig(const QList<SpeedtestNode>& nodes, const NullableString& outboundInterface);
    // The node index named by "out-N" or "out-N-entry"; -1 for anything else.
    static int SpeedtestEntryIndex(const NullableString& tag);
    // The exit and (for a chain) the entry of a server. False when a chain cannot be
    // resolved; the outs then hold the server and none.
    static bool TryResolveHops(const std::shared_ptr<ServerEntry>& server, const ServerList* allServers, std::shared_ptr<ServerEntry>& exit,
                               std::shared_ptr<ServerEntry>& chainEntry);
    // A vless or trojan server without transport security that the core would refuse
    // as a plaintext proxy to a public address. Any failure gives false.
    static bool IsRefusedAsPlaintext(const ServerEntry& server);
};
