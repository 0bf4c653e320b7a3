/*
 * Builds the DNS parts of the core configuration. The resolver list sends names of the chosen
 * region and private names to the direct resolver and leaves the others to the proxy resolver,
 * with the fake pool in front when fake DNS is active. A separate step equips the "dns-out"
 * outbound to forward captured queries through the proxy. Both parts start from the same proxy
 * resolver setting, but the forwarder needs a plain IP address, so the two may end up with
 * different servers.
 */
#include "config/XrayDnsBuilder.h"

#include "config/XrayConfigConstants.h"
#include "config/XrayInboundBuilder.h"
#include "config/XrayOutboundListBuilder.h"
#include "config/XrayRoutingBuilder.h"
#include "models/AppSettings.h"
#include "util/IpAddressRules.h"
#include "util/TextRules.h"

JsonObject XrayDnsBuilder::BuildDns(const AppSettings& settings)
{
    // The first of the two region tokens is the geosite one; it selects the names that the direct
    // resolver handles.
    const QString geosite = XrayRoutingBuilder::RegionGeoTokens(settings.RoutingRegion).first;
    // Only null falls back: an empty text is the user's (odd) choice and is kept.
    const QString directAddress = settings.DirectDnsServer ? *settings.DirectDnsServer : DefaultDirectDns(settings.RoutingRegion);
    const QString proxyAddress = settings.ProxyDnsServer ? *settings.ProxyDnsServer : DefaultProxyDns;

    JsonArray servers;
    // Decided by the same test that makes BuildGenerated add the "fakedns" pools, so the server
    // entry and its pools appear together. Keep the two conditions equal.
    if (XrayInboundBuilder::IsFakeDnsActive(settings))
        servers.append("fakedns");
    JsonObject direct;
    direct.set(QStringLiteral("address"), directAddress);
    direct.set(QStringLiteral("domains"), JsonArray{geosite, "geosite:private"});
    // Keeps this resolver out of the fallback round: a name outside its domain list goes to the
    // proxy resolver and is not asked here.
    direct.set(QStringLiteral("skipFallback"), true);
    servers.append(std::move(direct));
    JsonObject proxy;
    // No domain list, which makes this the resolver for the names the direct one does not match.
    proxy.set(QStringLiteral("address"), proxyAddress);
    servers.append(std::move(proxy));

    JsonObject dns;
    dns.set(QStringLiteral("servers"), std::move(servers));
    dns.set(QStringLiteral("queryStrategy"), JsonValue(settings.DnsQueryStrategy));
    dns.set(QStringLiteral("disableCache"), !settings.DnsCacheEnabled);
    return dns;
}

JsonArray XrayDnsBuilder::BuildFakeDnsPools()
{
    JsonObject v4;
    v4.set(QStringLiteral("ipPool"), "198.18.0.0/15");
    v4.set(QStringLiteral("poolSize"), 65535);
    JsonObject v6;
    v6.set(QStringLiteral("ipPool"), "fc00::/18");
    v6.set(QStringLiteral("poolSize"), 65535);
    return JsonArray{std::move(v4), std::move(v6)};
}

QString XrayDnsBuilder::DefaultDirectDns(const NullableString& region)
{
    if (region == QStringLiteral("ru"))
        return QStringLiteral("77.88.8.8");
    if (region == QStringLiteral("ir"))
        return QStringLiteral("178.22.122.100");
    return QStringLiteral("223.5.5.5");
}

// Replaces any "settings" already on the outbound; the dialer goes under "streamSettings", so the
// two do not disturb each other.
void XrayDnsBuilder::ApplyDnsForwarding(JsonObject& dnsOutbound, const AppSettings& settings)
{
    JsonObject forwarding;
    forwarding.set(QStringLiteral("rewriteNetwork"), "tcp");
    forwarding.set(QStringLiteral("rewriteAddress"), ForwardDnsAddress(settings.ProxyDnsServer));
    forwarding.set(QStringLiteral("rewritePort"), 53);
    JsonObject hijack;
    hijack.set(QStringLiteral("action"), "hijack");
    hijack.set(QStringLiteral("qType"), "1,28"); // A and AAAA
    // This rule names no query type, so it stands last, for the types the first rule does not
    // list.
    JsonObject direct;
    direct.set(QStringLiteral("action"), "direct");
    forwarding.set(QStringLiteral("rules"), JsonArray{std::move(hijack), std::move(direct)});
    dnsOutbound.set(QStringLiteral("settings"), std::move(forwarding));
    XrayOutboundListBuilder::ApplyDialerProxy(dnsOutbound, XrayConfigConstants::ProxyTag);
}

QString XrayDnsBuilder::ForwardDnsAddress(const NullableString& server)
{
    if (!server)
        return DefaultProxyDns;
    const std::optional<IpAddress> canonical = IpAddressRules::TryParse(TextRules::Trim(QStringView(*server)));
    return canonical ? IpAddressRules::ToString(*canonical) : DefaultProxyDns;
}

JsonArray XrayDnsBuilder::CreateStringArray(const QStringList& values)
{
    JsonArray array;
    array.reserve(values.size());
    for (const QString& value : values)
        array.append(value);
    return array;
}

JsonArray XrayDnsBuilder::CreateStringArray(const QList<NullableString>& values)
{
    JsonArray array;
    array.reserve(values.size());
    for (const NullableString& value : values)
        array.append(JsonValue(value));
    return array;
}
