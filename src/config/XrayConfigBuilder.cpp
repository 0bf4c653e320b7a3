/*
 * Assembles the full core configuration in one pass: a base document, either parsed from the
 * user's profile or generated from the settings, then the outbounds, then the route-test API, and
 * last the JSON text. The outbound step reads the TUN options back from the base document, so that
 * document must exist first. The system proxy port and address are likewise read from the finished
 * document, so they are right for a profile as well as for generated settings.
 */
#include "config/XrayConfigBuilder.h"

#include "config/ConfigBuildError.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "storage/ConfigProfileJson.h"
#include "storage/ConfigProfileStore.h"
#include "util/JsonWriter.h"

BuiltXrayConfig XrayConfigBuilder::Build(const ServerEntry& server, const AppSettings& settings, int apiPort, const ServerList* allServers,
                                         const NullableString& profileText)
{
    // Only null means no profile; an empty text still counts as one and goes to validation.
    const bool hasProfile = profileText.has_value();
    // A profile is used as the user wrote it: nothing generated is merged in, and
    // its key order and number texts survive.
    JsonObject document = hasProfile ? ParseProfileOrThrow(profileText, settings.IsTunMode) : BuildGenerated(settings);

    // Read from the document and not from the settings, because a profile may set the TUN block
    // list by itself.
    const bool tunBlocksOutsideDns = XrayInboundBuilder::TunBlocksOutsideDns(document);
    // BuildOutbounds redirects this pointer to the entry server of a chain. It then points into an
    // object owned by allServers, so that list must stay alive and unchanged until the host is
    // read below.
    const ServerEntry* firstHop = &server;
    JsonArray outbounds = XrayOutboundListBuilder::BuildOutbounds(server, settings, allServers, hasProfile, tunBlocksOutsideDns, &firstHop);
    // Replaces the generated placeholder or whatever "outbounds" the profile held.
    document.set(QStringLiteral("outbounds"), outbounds);

    BuiltXrayConfig result;
    // Takes the document by mutable reference, so it has to run before the text is written.
    result.RouteTest = XrayRouteTestApi::AddRouteTestApi(document, outbounds, apiPort, settings.IsTunMode);
    result.SystemProxyPort = ResolveSystemProxyPort(document);
    result.SystemProxyListen = ResolveSystemProxyListen(document);
    result.FirstHopHost = firstHop->Host().value_or(QString());
    // The document is moved away here, so everything that reads it comes earlier.
    result.Json = JsonWriter::writeString(JsonValue(std::move(document)), ConfigWriteOptions);
    return result;
}

JsonObject XrayConfigBuilder::BuildGenerated(const AppSettings& settings)
{
    JsonObject document;
    document.set(QStringLiteral("log"), XrayInboundBuilder::BuildLog(settings));
    document.set(QStringLiteral("dns"), XrayDnsBuilder::BuildDns(settings));
    document.set(QStringLiteral("inbounds"), XrayInboundBuilder::BuildInbounds(settings));
    document.set(QStringLiteral("outbounds"), JsonArray());
    document.set(QStringLiteral("routing"), XrayRoutingBuilder::BuildRouting(settings));
    if (XrayInboundBuilder::IsFakeDnsActive(settings))
        document.set(QStringLiteral("fakedns"), XrayDnsBuilder::BuildFakeDnsPools());
    return document;
}

QString XrayConfigBuilder::BuildProfileTemplate(const AppSettings& settings, bool isTun)
{
    // Works on a clone so that switching the mode does not touch the caller's settings.
    AppSettings copy = settings.Clone();
    copy.IsTunMode = isTun;
    JsonObject document = BuildGenerated(copy);
    // Build sets the outbounds from the chosen server on each run, so the template carries none.
    document.remove(u"outbounds");
    return JsonWriter::writeString(JsonValue(std::move(document)), ConfigWriteOptions);
}

JsonObject XrayConfigBuilder::ParseProfileOrThrow(const NullableString& profileText, bool isTun)
{
    ConfigProfileResult result = ConfigProfileJson::Validate(profileText, isTun);
    if (result.Root)
        return std::move(*result.Root);
    // The validator's own message is preferred; without one the name of the error code fills the
    // second argument.
    const QString message = result.Message ? *result.Message : ConfigProfileErrorName(result.Error);
    throw ConfigBuildError(QStringLiteral("Error_ConfigProfileFailedMsg"), {ConfigProfileStore::PathFor(isTun), message});
}

// Gives nullopt when "inbounds" is absent or not an array, or when no entry is recognised as the
// system proxy inbound.
std::optional<int> XrayConfigBuilder::ResolveSystemProxyPort(const JsonObject& document)
{
    const JsonArray* inbounds = document.value(u"inbounds").arrayPtr();
    if (!inbounds)
        return std::nullopt;
    const JsonObject* inbound = ConfigProfileJson::FindSystemProxyInbound(*inbounds);
    if (!inbound)
        return std::nullopt;
    return ConfigProfileJson::AsPort(inbound->find(u"port"));
}

// Uses the same inbound lookup as ResolveSystemProxyPort, so port and address describe the same
// entry; a missing one gives an empty text.
QString XrayConfigBuilder::ResolveSystemProxyListen(const JsonObject& document)
{
    const JsonArray* inbounds = document.value(u"inbounds").arrayPtr();
    const JsonObject* inbound = inbounds ? ConfigProfileJson::FindSystemProxyInbound(*inbounds) : nullptr;
    if (!inbound)
        return {};
    return ConfigProfileJson::AsString(inbound->find(u"listen")).value_or(QString());
}
