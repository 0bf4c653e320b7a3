/*
 * Builds the sniffing options shared by the SOCKS and TUN inbounds.
 */
#include "config/XrayInboundSniffing.h"

JsonObject XrayInboundSniffing::Create(bool fakeDns, bool routeOnly)
{
    JsonObject sniffing;
    sniffing.set(QStringLiteral("enabled"), true);
    JsonArray destOverride;
    if (fakeDns)
        destOverride.append("fakedns");
    destOverride.append("http");
    destOverride.append("tls");
    destOverride.append("quic");
    sniffing.set(QStringLiteral("destOverride"), std::move(destOverride));
    // Fake DNS wins when both flags are set: (true, true) writes "metadataOnly" and leaves
    // "routeOnly" out.
    if (fakeDns)
        sniffing.set(QStringLiteral("metadataOnly"), false);
    else if (routeOnly)
        sniffing.set(QStringLiteral("routeOnly"), true);
    return sniffing;
}
