#pragma once

#include "util/JsonValue.h"
#include "util/NullableString.h"

#include <QList>
#include <QString>
#include <QStringList>

class AppSettings;

// The "dns" object, the top-level fake DNS pools, and the forwarding settings of the
// "dns-out" outbound.
class XrayDnsBuilder
{
public:
    static JsonObject BuildDns(const AppSettings& settings);
    // The two pools of the top-level "fakedns" key (IPv4 and IPv6).
    static JsonArray BuildFakeDnsPools();
    // Default resolver for direct traffic by routing region (compared exactly).
    static QString DefaultDirectDns(const NullableString& region);
    // Gives the "dns-out" outbound its forwarding "settings" and dials it through
    // the proxy, so that captured queries leave over TCP through the tunnel.
    static void ApplyDnsForwarding(JsonObject& dnsOutbound, const AppSettings& settings);
    // The proxy resolver as an address the forwarder can dial: an IP literal
    // (canonical form) as it is, anything else (a host name, a DoH URL) "8.8.8.8".
    static QString ForwardDnsAddress(const NullableString& server);

    // A JSON array of the texts in order; a null element becomes JSON null.
    static JsonArray CreateStringArray(const QStringList& values);
    static JsonArray CreateStringArray(const QList<NullableString>& values);

    static inline const QString DefaultProxyDns = QStringLiteral("8.8.8.8");
};
