#pragma once

#include "storage/ConfigProfileJson.h"
#include "util/JsonWriter.h"

#include <QString>

// Fixed names of the core configuration that the builder, the profile checks, the
// TUN clean-up and the route test must agree on, and the MTU rule of the TUN inbound.
class XrayConfigConstants
{
public:
    // Outbound tags.
    static inline const QString ProxyTag = QStringLiteral("proxy");
    static inline const QString ChainEntryTag = QStringLiteral("chain-entry");
    static inline const QString DirectTag = QStringLiteral("direct");
    static inline const QString BlockTag = QStringLiteral("block");
    static inline const QString DnsOutTag = QStringLiteral("dns-out");

    // Inbound tags and the TUN interface.
    static inline const QString& MixedInboundTag = ConfigProfileJson::SystemProxyInboundTag;
    static inline const QString TunInboundTag = QStringLiteral("tun-in");
    static inline const QString& TunInterfaceName = ConfigProfileJson::TunInterfaceName;

    // The route-test API.
    static inline const QString ApiTag = QStringLiteral("api");
    static inline const QString RoutingService = QStringLiteral("RoutingService");

    static constexpr int DefaultTunMtu = 1500;
    static constexpr int MinTunMtu = 68;
    static constexpr int MaxTunMtu = 9000;

    // Every text the builder writes (session configuration, profile template and
    // speed-test configuration) uses this one form: two-space indent, CR LF and
    // strict escaping.
    static constexpr JsonStyle ConfigWriteOptions = JsonStyle::Config;

    // The value when it lies in 68..9000, else 1500.
    static int NormalizeTunMtu(int mtu);
};
