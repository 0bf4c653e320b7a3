/*
 * Answers route and DNS requests from public lists that the test fills beforehand and inspects
 * afterwards. Row builds table entries from text, and Describe turns an entry back into text,
 * which DeleteRoute uses as the key for finding a row. Deletions change Routes, so a later
 * ReadRoutes shows their effect.
 */
#include "fakes/FakeNetworkControl.h"

#include <QHostAddress>

#include <sys/socket.h>

RouteRow FakeNetworkControl::Row(const QString& destination, int prefixLength, std::uint32_t interfaceIndex)
{
    RouteRow row;
    const QHostAddress address(destination);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        row.Family = AF_INET;
        const quint32 v = address.toIPv4Address();
        row.Destination = QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
    } else {
        row.Family = AF_INET6;
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        row.Destination = QByteArray(reinterpret_cast<const char*>(&v6), 16);
    }
    row.PrefixLength = prefixLength;
    row.InterfaceIndex = interfaceIndex;
    row.Table = 254;
    row.Type = 1;
    return row;
}

QString FakeNetworkControl::Describe(const RouteRow& row)
{
    QHostAddress address;
    if (row.Family == AF_INET && row.Destination.size() == 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(row.Destination.constData());
        address = QHostAddress(quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]);
    } else if (row.Family == AF_INET6 && row.Destination.size() == 16) {
        address = QHostAddress(reinterpret_cast<const quint8*>(row.Destination.constData()));
    }
    return address.toString() + QLatin1Char('/') + QString::number(row.PrefixLength) + QLatin1Char('@')
        + QString::number(row.InterfaceIndex);
}

bool FakeNetworkControl::TryGetInterfaceIndex(const QString& name, std::uint32_t& index)
{
    // An unknown name yields index 0, which therefore means "not found" and can't serve as a real
    // index.
    index = Interfaces.value(name, 0);
    return index != 0;
}

bool FakeNetworkControl::ReadRoutes(QList<RouteRow>& rows)
{
    if (ReadFails)
        return false;
    rows = Routes;
    return true;
}

RouteDeleteResult FakeNetworkControl::DeleteRoute(const RouteRow& row)
{
    ++DeleteCalls;
    const QString key = Describe(row);
    for (const QString& failing : FailingDeletes) {
        if (key.startsWith(failing + QLatin1Char('@')))
            return RouteDeleteResult::Failed;
    }
    for (qsizetype i = 0; i < Routes.size(); ++i) {
        // Family, table and type aren't compared as such, just the described text; of duplicate
        // rows one call removes the first.
        if (Describe(Routes[i]) == key) {
            Routes.removeAt(i);
            return RouteDeleteResult::Deleted;
        }
    }
    return RouteDeleteResult::NotFound;
}

bool FakeNetworkControl::ClearInterfaceDns(std::uint32_t interfaceIndex)
{
    DnsCleared.append(interfaceIndex);
    return DnsClearResult;
}
