/*
 * Builds the ordered outbound list for one server or for a chain of two, and resolves a chain's
 * ids to real servers. The proxy outbound comes first, followed by a chain's entry, the direct
 * outbound and then the optional block and DNS outbounds. Once the list is complete, a second pass
 * binds the outbounds that reach the network to the chosen interface. Dialer and interface both
 * live in the outbound's "sockopt" object, which is created on demand, so the two settings can be
 * combined.
 */
#include "config/XrayOutboundListBuilder.h"

#include "config/ConfigBuildError.h"
#include "config/XrayConfigConstants.h"
#include "config/XrayDnsBuilder.h"
#include "config/XrayInboundBuilder.h"
#include "config/XrayProxyOutboundBuilder.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "util/TextRules.h"

namespace {

bool IsChainProtocol(const NullableString& protocol)
{
    return protocol && TextRules::EqualsIgnoreCase(*protocol, u"chain");
}

// The protocol stays a plain C string because the callers pass literals; the empty "settings"
// object is written on purpose as part of the fixed shape.
JsonObject FixedOutbound(const QString& tag, const char* protocol)
{
    JsonObject outbound;
    outbound.set(QStringLiteral("tag"), tag);
    outbound.set(QStringLiteral("protocol"), protocol);
    outbound.set(QStringLiteral("settings"), JsonObject());
    return outbound;
}

// True only if a custom rule can really send traffic to "block": smart mode, rule enabled, and at
// least one match value. A disabled or empty rule does not bring in the outbound.
bool HasUserBlockRule(const AppSettings& settings)
{
    if (settings.RoutingMode != QStringLiteral("smart") || !settings.CustomRules)
        return false;
    for (const CustomRoutingRule& rule : *settings.CustomRules) {
        if (rule.IsEnabled && rule.OutboundTag == XrayConfigConstants::BlockTag && !rule.MatchValues().isEmpty())
            return true;
    }
    return false;
}

} // namespace

JsonArray XrayOutboundListBuilder::BuildOutbounds(const ServerEntry& server, const AppSettings& settings, const ServerList* allServers,
                                                  bool hasProfile, bool tunBlocksOutsideDns, const ServerEntry** firstHop)
{
    JsonArray outbounds;
    const ServerEntry* first = &server;
    if (IsChainProtocol(server.Protocol())) {
        const auto [entry, exit] = ResolveChainServers(server, allServers);
        // The exit server takes the "proxy" tag, so routing rules work the same for a chain as for
        // a single server.
        JsonObject proxy = XrayProxyOutboundBuilder::BuildProxyOutbound(*exit, XrayConfigConstants::ProxyTag);
        JsonObject chainEntry = XrayProxyOutboundBuilder::BuildProxyOutbound(*entry, XrayConfigConstants::ChainEntryTag);
        // The exit is dialled through the entry, so traffic runs from this computer to the entry,
        // then to the exit, then to the target.
        ApplyDialerProxy(proxy, XrayConfigConstants::ChainEntryTag);
        outbounds.append(std::move(proxy));
        outbounds.append(std::move(chainEntry));
        // The entry is the server this computer really connects to. The local shared pointers end
        // with this block, so the raw pointer relies on allServers to keep the object alive.
        first = entry.get();
    } else {
        outbounds.append(XrayProxyOutboundBuilder::BuildProxyOutbound(server, XrayConfigConstants::ProxyTag));
    }

    // Stays behind the proxy, because the core sends traffic that matches no routing rule to the
    // first outbound in the list.
    outbounds.append(FixedOutbound(XrayConfigConstants::DirectTag, "freedom"));

    // A profile's own rules may send to "block" or "dns-out", so it always gets both.
    if (hasProfile || settings.IsTunMode || HasUserBlockRule(settings))
        outbounds.append(FixedOutbound(XrayConfigConstants::BlockTag, "blackhole"));

    if (hasProfile || XrayInboundBuilder::IsTunDnsHijacked(settings)) {
        JsonObject dnsOut;
        dnsOut.set(QStringLiteral("tag"), XrayConfigConstants::DnsOutTag);
        dnsOut.set(QStringLiteral("protocol"), "dns");
        // Forwarding is needed when DNS outside the tunnel is blocked: the queries then leave
        // through the proxy. Otherwise the outbound has just its tag and protocol.
        if (tunBlocksOutsideDns)
            XrayDnsBuilder::ApplyDnsForwarding(dnsOut, settings);
        outbounds.append(std::move(dnsOut));
    }

    // Must follow the appends above, since the loop finds its targets by tag in the finished list.
    // "block" and "dns-out" are not bound.
    const NullableString interfaceName = NormalizeTunOutboundInterface(settings.TunOutboundInterface);
    if (settings.IsTunMode && interfaceName) {
        for (JsonValue& item : outbounds) {
            JsonObject* outbound = item.objectPtr();
            if (!outbound)
                continue;
            const QString* tag = outbound->value(u"tag").stringPtr();
            if (tag
                && (*tag == XrayConfigConstants::ProxyTag || *tag == XrayConfigConstants::DirectTag
                    || *tag == XrayConfigConstants::ChainEntryTag))
                ApplyOutboundInterface(*outbound, *interfaceName);
        }
    }

    // The caller may pass null if it does not need the first hop.
    if (firstHop)
        *firstHop = first;
    return outbounds;
}

// Finds both ends in one scan of the list. Null entries are skipped, and if an id occurs twice the
// first server with it wins. On return both pointers are set, differ in id and are not chains
// themselves; every other case throws.
std::pair<std::shared_ptr<ServerEntry>, std::shared_ptr<ServerEntry>>
XrayOutboundListBuilder::ResolveChainServers(const ServerEntry& chain, const ServerList* allServers)
{
    if (!allServers)
        throw ConfigBuildError(QStringLiteral("Chain_NeedServerList"));

    std::shared_ptr<ServerEntry> entry;
    std::shared_ptr<ServerEntry> exit;
    const NullableString& entryId = chain.ChainEntryServerId();
    const NullableString& exitId = chain.ChainExitServerId();
    for (const std::shared_ptr<ServerEntry>& candidate : *allServers) {
        if (!candidate)
            continue;
        if (!entry && entryId && candidate->Id() == *entryId)
            entry = candidate;
        if (!exit && exitId && candidate->Id() == *exitId)
            exit = candidate;
        if (entry && exit)
            break;
    }

    // Tested before the ids are compared, so a chain whose two ids are equal but unknown reports a
    // missing endpoint, not an identical pair.
    if (!entry || !exit)
        throw ConfigBuildError(QStringLiteral("Chain_EndpointMissing"));
    if (entryId == exitId)
        throw ConfigBuildError(QStringLiteral("ChainProxy_EntryExitSame"));
    // Also catches a chain that names itself as entry or exit.
    if (IsChainProtocol(entry->Protocol()) || IsChainProtocol(exit->Protocol()))
        throw ConfigBuildError(QStringLiteral("Chain_NoNesting"));
    return {entry, exit};
}

// Returns a reference into the outbound itself, so use it at once and do not keep it while the
// outbound is changed. A "streamSettings" or "sockopt" value that is not an object is replaced by
// an empty one; existing objects keep their other keys.
JsonObject& XrayOutboundListBuilder::GetOrAddSockopt(JsonObject& outbound)
{
    JsonValue* stream = outbound.find(u"streamSettings");
    if (!stream || !stream->isObject()) {
        outbound.set(QStringLiteral("streamSettings"), JsonObject());
        // Looked up again because the old pointer was null or referred to the value just replaced.
        stream = outbound.find(u"streamSettings");
    }
    JsonObject& streamObject = *stream->objectPtr();
    JsonValue* sockopt = streamObject.find(u"sockopt");
    if (!sockopt || !sockopt->isObject()) {
        streamObject.set(QStringLiteral("sockopt"), JsonObject());
        sockopt = streamObject.find(u"sockopt");
    }
    return *sockopt->objectPtr();
}

void XrayOutboundListBuilder::ApplyDialerProxy(JsonObject& outbound, const QString& tag)
{
    GetOrAddSockopt(outbound).set(QStringLiteral("dialerProxy"), tag);
}

// A WireGuard outbound is returned unchanged, without even an empty "sockopt"; for other protocols
// an earlier "interface" value is overwritten.
void XrayOutboundListBuilder::ApplyOutboundInterface(JsonObject& outbound, const QString& interfaceName)
{
    const QString* protocol = outbound.value(u"protocol").stringPtr();
    if (protocol && TextRules::EqualsIgnoreCase(*protocol, u"wireguard"))
        return;
    GetOrAddSockopt(outbound).set(QStringLiteral("interface"), interfaceName);
}

// Null, blank text and "auto" in any letter case mean that no interface is forced. Other names are
// only trimmed: " Ethernet " gives "Ethernet", and nothing checks that such an interface exists.
NullableString XrayOutboundListBuilder::NormalizeTunOutboundInterface(const NullableString& value)
{
    if (TextRules::IsNullOrWhiteSpace(value))
        return std::nullopt;
    QString trimmed = TextRules::Trim(QStringView(*value));
    if (TextRules::EqualsIgnoreCase(trimmed, u"auto"))
        return std::nullopt;
    return trimmed;
}
