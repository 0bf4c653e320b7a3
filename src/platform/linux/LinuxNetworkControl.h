#pragma once

#include "platform/INetworkControl.h"

// Routes through rtnetlink, interface DNS through
// systemd-resolved on the system bus. Acts on the network namespace the
// process runs in.
class LinuxNetworkControl : public INetworkControl
{
public:
    bool TryGetInterfaceIndex(const QString& name, std::uint32_t& index) override;
    bool ReadRoutes(QList<RouteRow>& rows) override;
    RouteDeleteResult DeleteRoute(const RouteRow& row) override;
    bool ClearInterfaceDns(std::uint32_t interfaceIndex) override;
};
