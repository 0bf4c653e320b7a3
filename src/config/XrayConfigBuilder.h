#pragma once

#include "config/BuiltXrayConfig.h"
#include "config/SpeedtestNode.h"
#include "config/XrayConfigConstants.h"
#include "config/XrayDnsBuilder.h"
#include "config/XrayInboundBuilder.h"
#include "config/XrayOutboundListBuilder.h"
#include "config/XrayProxyOutboundBuilder.h"
#include "config/XrayRouteTestApi.h"
#include "config/XrayRoutingBuilder.h"
#include "config/XraySpeedtestConfigBuilder.h"
#include "config/XrayStreamSettingsBuilder.h"
#include "util/JsonValue.h"
#include "util/NullableString.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class AppSettings;
class ServerEntry;

// Turns the chosen server, the settings and (when the mode's profile is on) the
// user's configuration profile into the JSON configuration the core runs with. The
// builder is stateless and does no I/O; every call builds a fresh document on the
// caller's thread.
//
// Failures are ConfigBuildError (an InvalidOperationError) carrying a resource key
// and its arguments: "Error_ConfigProfileFailedMsg" (profile path, reason) for a
// profile that does not validate, and the chain errors "Chain_NeedServerList",
// "Chain_EndpointMissing", "ChainProxy_EntryExitSame", "Chain_NoNesting". The caller
// looks the text up and shows it.
//
// The sections come from focused builders; this class is their single entry point
// under the names the rest of the program uses.
class XrayConfigBuilder
{
public:
    using ServerList = QList<std::shared_ptr<ServerEntry>>;

    static constexpr JsonStyle ConfigWriteOptions = XrayConfigConstants::ConfigWriteOptions;

    // The session configuration. allServers is used only to resolve a chain server
    // and may be null; profileText null generates the whole document.
    static BuiltXrayConfig Build(const ServerEntry& server, const AppSettings& settings, int apiPort, const ServerList* allServers,
                                 const NullableString& profileText);
    // The generated document with an empty "outbounds" placeholder in fourth place.
    static JsonObject BuildGenerated(const AppSettings& settings);
    // The starting text of a profile for the TUN slot (true) or the proxy slot, from a
    // copy of the settings; no "outbounds" and no "api".
    static QString BuildProfileTemplate(const AppSettings& settings, bool isTun);
    static JsonObject ParseProfileOrThrow(const NullableString& profileText, bool isTun);
    static std::optional<int> ResolveSystemProxyPort(const JsonObject& document);
    static QString ResolveSystemProxyListen(const JsonObject& document);

    // Routing.
    static JsonObject BuildRouting(const AppSettings& settings) { return XrayRoutingBuilder::BuildRouting(settings); }
    static JsonObject BuildDefaultRoutingTemplate(const AppSettings& settings, bool includeFallback)
    {
        return XrayRoutingBuilder::BuildDefaultRoutingTemplate(settings, includeFallback);
    }
    static std::pair<QString, QString> RegionGeoTokens(const NullableString& region) { return XrayRoutingBuilder::RegionGeoTokens(region); }

    // Log and inbounds.
    static JsonObject BuildLog(const AppSettings& settings) { return XrayInboundBuilder::BuildLog(settings); }
    static JsonArray BuildInbounds(const AppSettings& settings) { return XrayInboundBuilder::BuildInbounds(settings); }
    static JsonObject BuildMixedInbound(const AppSettings& settings) { return XrayInboundBuilder::BuildMixedInbound(settings); }
    static JsonObject BuildTunInbound(const AppSettings& settings) { return XrayInboundBuilder::BuildTunInbound(settings); }
    static bool IsTunDnsHijacked(const AppSettings& settings) { return XrayInboundBuilder::IsTunDnsHijacked(settings); }
    static bool IsLeakGuardActive(const AppSettings& settings) { return XrayInboundBuilder::IsLeakGuardActive(settings); }
    static bool IsFakeDnsActive(const AppSettings& settings) { return XrayInboundBuilder::IsFakeDnsActive(settings); }
    static bool TunBlocksOutsideDns(const JsonObject& document) { return XrayInboundBuilder::TunBlocksOutsideDns(document); }

    // DNS.
    static JsonObject BuildDns(const AppSettings& settings) { return XrayDnsBuilder::BuildDns(settings); }
    static QString DefaultDirectDns(const NullableString& region) { return XrayDnsBuilder::DefaultDirectDns(region); }
    static void ApplyDnsForwarding(JsonObject& dnsOutbound, const AppSettings& settings)
    {
        XrayDnsBuilder::ApplyDnsForwarding(dnsOutbound, settings);
    }
    static QString ForwardDnsAddress(const NullableString& server) { return XrayDnsBuilder::ForwardDnsAddress(server); }
    static JsonArray CreateStringArray(const QStringList& values) { return XrayDnsBuilder::CreateStringArray(values); }

    // Outbounds.
    static JsonObject BuildProxyOutbound(const ServerEntry& server, const QString& tag)
    {
        return XrayProxyOutboundBuilder::BuildProxyOutbound(server, tag);
    }
    static QString FormatEndpoint(const NullableString& host, int port) { return XrayProxyOutboundBuilder::FormatEndpoint(host, port); }
    static std::optional<JsonArray> ParseWireguardReserved(const NullableString& text)
    {
        return XrayProxyOutboundBuilder::ParseWireguardReserved(text);
    }
    static JsonObject BuildStreamSettings(const ServerEntry& server, const NullableString& network = std::nullopt,
                                          const NullableString& security = std::nullopt)
    {
        return XrayStreamSettingsBuilder::BuildStreamSettings(server, network, security);
    }
    static JsonObject BuildTlsSettings(const ServerEntry& server, const NullableString& serverName)
    {
        return XrayStreamSettingsBuilder::BuildTlsSettings(server, serverName);
    }
    static void ApplyFinalmask(JsonObject& streamSettings, const ServerEntry& server)
    {
        XrayStreamSettingsBuilder::ApplyFinalmask(streamSettings, server);
    }
    static void NormalizeXhttpDownloadSettings(JsonObject& extra) { XrayStreamSettingsBuilder::NormalizeXhttpDownloadSettings(extra); }
    static JsonArray BuildOutbounds(const ServerEntry& server, const AppSettings& settings, const ServerList* allServers, bool hasProfile,
                                    bool tunBlocksOutsideDns, const ServerEntry** firstHop)
    {
        return XrayOutboundListBuilder::BuildOutbounds(server, settings, allServers, hasProfile, tunBlocksOutsideDns, firstHop);
    }
    static std::pair<std::shared_ptr<ServerEntry>, std::shared_ptr<ServerEntry>> ResolveChainServers(const ServerEntry& chain,
                                                                                                     const ServerList* allServers)
    {
        return XrayOutboundListBuilder::ResolveChainServers(chain, allServers);
    }
    static JsonObject& GetOrAddSockopt(JsonObject& outbound) { return XrayOutboundListBuilder::GetOrAddSockopt(outbound); }
    static void ApplyDialerProxy(JsonObject& outbound, const QString& tag) { XrayOutboundListBuilder::ApplyDialerProxy(outbound, tag); }
    static void ApplyOutboundInterface(JsonObject& outbound, const QString& interfaceName)
    {
        XrayOutboundListBuilder::ApplyOutboundInterface(outbound, interfaceName);
    }
    static NullableString NormalizeTunOutboundInterface(const NullableString& value)
    {
        return XrayOutboundListBuilder::NormalizeTunOutboundInterface(value);
    }

    // Route-test API and speed test.
    static std::optional<RouteTestEndpoint> AddRouteTestApi(JsonObject& document, const JsonArray& outbounds, int apiPort, bool isTun)
    {
        return XrayRouteTestApi::AddRouteTestApi(document, outbounds, apiPort, isTun);
    }
    static QString BuildSpeedtestConfig(const QList<SpeedtestNode>& nodes, const NullableString& outboundInterface)
    {
        return XraySpeedtestConfigBuilder::BuildSpeedtestConfig(nodes, outboundInterface);
    }
    static int SpeedtestEntryIndex(const NullableString& tag) { return XraySpeedtestConfigBuilder::SpeedtestEntryIndex(tag); }
    static bool TryResolveHops(const std::shared_ptr<ServerEntry>& server, const ServerList* allServers, std::shared_ptr<ServerEntry>& exit,
                               std::shared_ptr<ServerEntry>& chainEntry)
    {
        return XraySpeedtestConfigBuilder::TryResolveHops(server, allServers, exit, chainEntry);
    }
    static bool IsRefusedAsPlaintext(const ServerEntry& server) { return XraySpeedtestConfigBuilder::IsRefusedAsPlaintext(server); }
};
