#pragma once

#include "platform/INetworkInterfaces.h"

#include <QHash>

// Interfaces from QNetworkInterface, completed from /sys/class/net (type,
// speed, driver) and the kernel's route tables in /proc/net (gateways).
class LinuxNetworkInterfaces : public INetworkInterfaces
{
public:
    std::optional<QList<NetworkInterfaceFacts>> Enumerate() override;

    // Gateways per interface name from the text of /proc/net/route (IPv4) and
    // /proc/net/ipv6_route (IPv6).
    static QHash<QString, QList<QHostAddress>> ParseIPv4Gateways(const QString& procNetRoute);
    static QHash<QString, QList<QHostAddress>> ParseIPv6Gateways(const QString& procNetIpv6Route);
};
