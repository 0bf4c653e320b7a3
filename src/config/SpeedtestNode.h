#pragma once

#include <memory>

class ServerEntry;

// One row of a real-latency batch: the server measured, the local SOCKS port chosen
// for it, the server whose outbound carries the traffic (the server itself or a
// chain's exit) and, for a chain, its entry server.
struct SpeedtestNode
{
    std::shared_ptr<ServerEntry> Server;
    int Port = 0;
    std::shared_ptr<ServerEntry> Exit;
    std::shared_ptr<ServerEntry> ChainEntry;
};
