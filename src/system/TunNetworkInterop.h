#pragma once

#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class INetworkControl;
struct RouteRow;

// The route and interface-DNS work of the TUN clean-up, done in this process.
// Interfaces are named by their kernel index (the "LUID" of the clean-up rules).
class TunNetworkInterop
{
public:
    struct RouteEntry
    {
        std::uint64_t InterfaceLuid = 0;
        QHostAddress Destination;
        int PrefixLength = 0;
    };

    explicit TunNetworkInterop(std::shared_ptr<INetworkControl> network);

    bool TryGetInterfaceLuid(const QString& alias, std::uint64_t& luid);
    // Deletes every route the predicate accepts; false when the table cannot be
    // read or a deletion failed (the others are still tried). A route already
    // gone counts as deleted.
    bool TryDeleteRoutes(const std::function<bool(const RouteEntry&)>& predicate, int& deleted);
    // IPv4 and IPv6 unicast routes only; anything else is not a route of ours.
    static bool TryReadRoute(const RouteRow& row, RouteEntry& entry);
    bool TryClearDnsServers(std::uint64_t luid);

private:
    std::shared_ptr<INetworkControl> m_network;
};
