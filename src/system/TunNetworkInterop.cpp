/*
 * Finds the TUN interface, deletes selected routes and clears an interface's DNS through the
 * network backend. TryDeleteRoutes reads the whole table once, turns each row into a RouteEntry
 * with TryReadRoute, and lets the caller's predicate choose; the backend gets the original row for
 * the deletion. Interface numbers are 64 bits wide here and 32 bits in the backend, so they are
 * widened on the way in and checked on the way out.
 */
#include "system/TunNetworkInterop.h"

#include "platform/INetworkControl.h"
#include "system/SystemLog.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

TunNetworkInterop::TunNetworkInterop(std::shared_ptr<INetworkControl> network) : m_network(std::move(network))
{
    Q_ASSERT(m_network);
}

bool TunNetworkInterop::TryGetInterfaceLuid(const QString& alias, std::uint64_t& luid)
{
    // Stays 0 on failure, a value TryClearDnsServers refuses.
    luid = 0;
    std::uint32_t index = 0;
    if (!m_network->TryGetInterfaceIndex(alias, index))
        return false;
    luid = index;
    return true;
}

bool TunNetworkInterop::TryReadRoute(const RouteRow& row, RouteEntry& entry)
{
    // Local and broadcast entries are the kernel's own address bookkeeping.
    if (row.Type != RTN_UNICAST)
        return false;
    // The size is checked along with the family because the raw reads below take exactly 4 or 16
    // bytes.
    if (row.Family == AF_INET && row.Destination.size() == 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(row.Destination.constData());
        // The bytes arrive in network order: 128, 0, 0, 0 becomes 0x80000000, which is 128.0.0.0.
        entry.Destination = QHostAddress(quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]));
    } else if (row.Family == AF_INET6 && row.Destination.size() == 16) {
        entry.Destination = QHostAddress(reinterpret_cast<const quint8*>(row.Destination.constData()));
    } else {
        return false;
    }
    entry.InterfaceLuid = row.InterfaceIndex;
    entry.PrefixLength = row.PrefixLength;
    return true;
}

bool TunNetworkInterop::TryDeleteRoutes(const std::function<bool(const RouteEntry&)>& predicate, int& deleted)
{
    deleted = 0;
    QList<RouteRow> rows;
    if (!m_network->ReadRoutes(rows))
        return false; // the backend names the reason
    bool ok = true;
    for (const RouteRow& row : rows) {
        RouteEntry entry;
        // The predicate sees only rows that were converted in full, so it need not check for a
        // half-filled entry.
        if (!TryReadRoute(row, entry) || !predicate(entry))
            continue;
        switch (m_network->DeleteRoute(row)) {
        case RouteDeleteResult::Deleted:
        case RouteDeleteResult::NotFound:
            ++deleted;
            break;
        case RouteDeleteResult::Failed:
            qCWarning(lcSystem).nospace() << "Route " << entry.Destination.toString() << '/' << entry.PrefixLength << " on interface "
                                          << entry.InterfaceLuid << " stays";
            ok = false;
            break;
        }
    }
    return ok;
}

bool TunNetworkInterop::TryClearDnsServers(std::uint64_t luid)
{
    // Zero names no interface, and the upper bound keeps the cast below from cutting a larger
    // number down to some other interface's index.
    if (luid == 0 || luid > 0xffffffffu)
        return false;
    return m_network->ClearInterfaceDns(std::uint32_t(luid)); // the backend names a failure
}
