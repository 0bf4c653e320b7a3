#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// One row of the kernel's routing table, as read and as handed back to delete it.
struct RouteRow
{
    int Family = 0;                   // AF_INET or AF_INET6 (anything else is possible)
    std::uint32_t InterfaceIndex = 0; // 0 when the route names no single interface
    QByteArray Destination;           // 4 or 16 bytes in network order (empty for a default route of an unknown family)
    int PrefixLength = 0;
    // What the kernel needs to find the row again.
    std::uint32_t Table = 0;
    int Protocol = 0;
    int Scope = 0;
    int Type = 0;
    std::uint32_t Priority = 0;
    bool HasPriority = false;
    QByteArray Gateway;
};

enum class RouteDeleteResult
{
    Deleted,
    NotFound,
    Failed
};

// Routes and per-interface DNS of the machine (or of the network namespace the
// process runs in). The DNS cache is IDnsCache's.
class INetworkControl
{
public:
    virtual ~INetworkControl() = default;

    // The kernel index of the interface with that name.
    virtual bool TryGetInterfaceIndex(const QString& name, std::uint32_t& index) = 0;
    // Every route of every table; false when the table cannot be read.
    virtual bool ReadRoutes(QList<RouteRow>& rows) = 0;
    virtual RouteDeleteResult DeleteRoute(const RouteRow& row) = 0;
    // Drops the DNS servers given to the interface, back to what the network
    // configuration supplies.
    virtual bool ClearInterfaceDns(std::uint32_t interfaceIndex) = 0;
};
