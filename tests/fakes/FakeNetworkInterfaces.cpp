/*
 * Builds interface facts from plain texts, so that a test can list an interface in one call. Each
 * address text is parsed into a QHostAddress, in the order given.
 */
#include "fakes/FakeNetworkInterfaces.h"

NetworkInterfaceFacts FakeNetworkInterfaces::Make(const QString& name, int type, bool up, qint64 speed, const QStringList& unicast,
                                                  const QStringList& gateways, const QString& description)
{
    NetworkInterfaceFacts f;
    f.Name = name;
    f.Description = description;
    f.Type = type;
    f.IsUp = up;
    f.Speed = speed;
    for (const QString& a : unicast)
        f.UnicastAddresses.append(QHostAddress(a));
    for (const QString& g : gateways)
        f.GatewayAddresses.append(QHostAddress(g));
    return f;
}
