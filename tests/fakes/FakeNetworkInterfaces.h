#pragma once

#include "platform/INetworkInterfaces.h"

class FakeNetworkInterfaces : public INetworkInterfaces
{
public:
    // None: the query fails.
    std::optional<QList<NetworkInterfaceFacts>> Interfaces = QList<NetworkInterfaceFacts>{};

    std::optional<QList<NetworkInterfaceFacts>> Enumerate() override { return Interfaces; }

    // An up interface of the given type with the given addresses (texts).
    static NetworkInterfaceFacts Make(const QString& name, int type, bool up, qint64 speed, const QStringList& unicast,
                                      const QStringList& gateways, const QString& description = {});
};
