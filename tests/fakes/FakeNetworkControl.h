#pragma once

#include "platform/INetworkControl.h"

#include <QHash>

// A routing table and per-interface DNS in memory.
class FakeNetworkControl : public INetworkControl
{
public:
    QHash<QString, std::uint32_t> Interfaces;
    QList<RouteRow> Routes;
    bool ReadFails = false;
    // Rows (by destination text "a.b.c.d/len") whose deletion fails.
    QStringList FailingDeletes;
    bool DnsClearResult = true;
    QList<std::uint32_t> DnsCleared;
    int DeleteCalls = 0;

    static RouteRow Row(const QString& destination, int prefixLength, std::uint32_t interfaceIndex);
    static QString Describe(const RouteRow& row); // "a.b.c.d/len@index"

    bool TryGetInterfaceIndex(const QString& name, std::uint32_t& index) override;
    bool ReadRoutes(QList<RouteRow>& rows) override;
    RouteDeleteResult DeleteRoute(const RouteRow& row) override;
    bool ClearInterfaceDns(std::uint32_t interfaceIndex) override;
};
