#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

// What the program needs to know of one network interface.
struct NetworkInterfaceFacts
{
    // Interface types as the program's rules name them.
    static constexpr int TypeEthernet = 6;
    static constexpr int TypePpp = 23;
    static constexpr int TypeLoopback = 24;
    static constexpr int TypeWireless = 71;
    static constexpr int TypeTunnel = 131;
    static constexpr int TypeOther = 1;

    QString Name;
    QString Description;
    int Type = TypeOther;
    bool IsUp = false;
    qint64 Speed = 0; // bits per second, 0 when unknown
    QList<QHostAddress> UnicastAddresses;
    QList<QHostAddress> GatewayAddresses;
};

class INetworkInterfaces
{
public:
    virtual ~INetworkInterfaces() = default;
    // All interfaces in the system's order; none when they cannot be queried.
    virtual std::optional<QList<NetworkInterfaceFacts>> Enumerate() = 0;
};
