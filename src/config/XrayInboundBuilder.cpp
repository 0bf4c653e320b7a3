/*
 * Produces the log section and the local entry points of the core: a SOCKS inbound in every mode,
 * with a TUN inbound ahead of it in TUN mode. The small predicates turn raw settings into
 * effective ones, since fake DNS and the leak guard count only in TUN mode; the DNS and outbound
 * builders use them too, which keeps the sections consistent. The last test looks at a finished
 * document instead of the settings, so that it also holds for a user's profile.
 */
#include "config/XrayInboundBuilder.h"

#include "config/XrayConfigConstants.h"
#include "config/XrayInboundSniffing.h"
#include "config/XrayLogLevel.h"
#include "links/LogMaskAddress.h"
#include "models/AppSettings.h"
#include "util/TextRules.h"

JsonObject XrayInboundBuilder::BuildLog(const AppSettings& settings)
{
    JsonObject log;
    log.set(QStringLiteral("loglevel"), XrayLogLevel::Normalize(settings.XrayLogLevel));
    // The optional keys are written only when they are in effect; otherwise the core's own
    // defaults apply.
    if (LogMaskAddress::IsEnabled(settings.LogMaskAddress))
        log.set(QStringLiteral("maskAddress"), settings.LogMaskAddress);
    if (settings.DnsLog)
        log.set(QStringLiteral("dnsLog"), true);
    return log;
}

JsonArray XrayInboundBuilder::BuildInbounds(const AppSettings& settings)
{
    JsonArray inbounds;
    if (settings.IsTunMode)
        inbounds.append(BuildTunInbound(settings));
    inbounds.append(BuildMixedInbound(settings));
    return inbounds;
}

JsonObject XrayInboundBuilder::BuildMixedInbound(const AppSettings& settings)
{
    JsonObject inbound;
    inbound.set(QStringLiteral("tag"), XrayConfigConstants::MixedInboundTag);
    inbound.set(QStringLiteral("protocol"), "socks");
    inbound.set(QStringLiteral("listen"), settings.AllowLanConnections ? "0.0.0.0" : "127.0.0.1");
    inbound.set(QStringLiteral("port"), settings.LocalMixedPort);
    JsonObject inboundSettings;
    inboundSettings.set(QStringLiteral("auth"), "noauth");
    inboundSettings.set(QStringLiteral("udp"), true);
    inbound.set(QStringLiteral("settings"), std::move(inboundSettings));
    // Neither flag is set here: fake DNS and the leak guard shape only the TUN inbound.
    inbound.set(QStringLiteral("sniffing"), XrayInboundSniffing::Create(false, false));
    return inbound;
}

JsonObject XrayInboundBuilder::BuildTunInbound(const AppSettings& settings)
{
    // The keys serve the core on every platform; a core ignores what its platform
    // does not use (the Windows filtering leak block, for one).
    JsonObject tunSettings;
    tunSettings.set(QStringLiteral("name"), XrayConfigConstants::TunInterfaceName);
    tunSettings.set(QStringLiteral("mtu"), XrayConfigConstants::NormalizeTunMtu(settings.TunMtu));
    JsonArray gateway{"172.18.0.1/30"};
    JsonArray routes{"0.0.0.0/0"};
    // The IPv6 gateway and default route are added together, since a route without an address on
    // the interface would be of no use.
    if (settings.TunIpv6Enabled) {
        gateway.append("fdfe:dcba:9876::1/64");
        routes.append("::/0");
    }
    tunSettings.set(QStringLiteral("gateway"), std::move(gateway));
    tunSettings.set(QStringLiteral("autoSystemRoutingTable"), std::move(routes));
    tunSettings.set(QStringLiteral("autoOutboundsInterface"), "auto");
    const bool leakGuard = IsLeakGuardActive(settings);
    // The DNS address and the block list belong together: the block stops queries outside the
    // tunnel, so the system needs a resolver address inside it. TunBlocksOutsideDns later finds
    // the "dns" entry written here.
    if (leakGuard) {
        tunSettings.set(QStringLiteral("dns"), JsonArray{"172.18.0.2"});
        tunSettings.set(QStringLiteral("autoSystemWfpBlockLeak"), JsonArray{"dns", "misconfigtun"});
    }

    JsonObject inbound;
    inbound.set(QStringLiteral("tag"), XrayConfigConstants::TunInboundTag);
    inbound.set(QStringLiteral("protocol"), "tun");
    inbound.set(QStringLiteral("settings"), std::move(tunSettings));
    // BuildInbounds comes here only in TUN mode, where the raw fake DNS setting equals
    // IsFakeDnsActive.
    inbound.set(QStringLiteral("sniffing"), XrayInboundSniffing::Create(settings.FakeDnsEnabled, leakGuard));
    return inbound;
}

// Also decides whether a generated configuration gets the "dns-out" outbound, so a change here
// affects the outbound list.
bool XrayInboundBuilder::IsTunDnsHijacked(const AppSettings& settings)
{
    return settings.IsTunMode && (settings.FakeDnsEnabled || settings.TunLeakGuardEnabled);
}

bool XrayInboundBuilder::IsLeakGuardActive(const AppSettings& settings)
{
    return settings.IsTunMode && settings.TunLeakGuardEnabled;
}

bool XrayInboundBuilder::IsFakeDnsActive(const AppSettings& settings)
{
    return settings.IsTunMode && settings.FakeDnsEnabled;
}

// A profile may hold anything, so an entry of the wrong shape is skipped and the search goes on.
// One matching TUN inbound is enough, and a missing or non-array "inbounds" gives false.
bool XrayInboundBuilder::TunBlocksOutsideDns(const JsonObject& document)
{
    const JsonValue* inbounds = document.find(u"inbounds");
    if (!inbounds || !inbounds->isArray())
        return false;
    for (const JsonValue& item : inbounds->toArray()) {
        const JsonObject* inbound = item.objectPtr();
        if (!inbound)
            continue;
        const QString* protocol = inbound->value(u"protocol").stringPtr();
        if (!protocol || !TextRules::EqualsIgnoreCase(*protocol, u"tun"))
            continue;
        const JsonObject* tunSettings = inbound->value(u"settings").objectPtr();
        if (!tunSettings)
            continue;
        const JsonArray* block = tunSettings->value(u"autoSystemWfpBlockLeak").arrayPtr();
        if (!block)
            continue;
        for (const JsonValue& entry : *block) {
            const QString* text = entry.stringPtr();
            if (text && TextRules::EqualsIgnoreCase(*text, u"dns"))
                return true;
        }
    }
    return false;
}
