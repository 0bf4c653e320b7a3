/*
 * Adds the core's routing service to a finished configuration and returns what a client needs to
 * query it: the port, the inbound tag to ask as and the tag of the default outbound. It reads
 * "inbounds" from the document, so those must be in place before the call.
 */
#include "config/XrayRouteTestApi.h"

#include "config/XrayConfigConstants.h"
#include "storage/ConfigProfileJson.h"

std::optional<RouteTestEndpoint> XrayRouteTestApi::AddRouteTestApi(JsonObject& document, const JsonArray& outbounds, int apiPort,
                                                                   bool isTun)
{
    // This check comes before any change, so a document with its own "api" is left exactly as it
    // was.
    if (document.contains(u"api"))
        return std::nullopt;

    JsonObject api;
    api.set(QStringLiteral("tag"), XrayConfigConstants::ApiTag);
    api.set(QStringLiteral("listen"), QStringLiteral("127.0.0.1:") + QString::number(apiPort));
    api.set(QStringLiteral("services"), JsonArray{XrayConfigConstants::RoutingService});
    document.set(QStringLiteral("api"), std::move(api));

    NullableString inboundTag;
    if (const JsonArray* inbounds = document.value(u"inbounds").arrayPtr())
        inboundTag = ConfigProfileJson::FindRouteTestInboundTag(*inbounds, isTun);

    // The core sends traffic that no rule matches to the first outbound in the list, so that one's
    // tag is the default. It stays empty when the list is empty or the first outbound has no text
    // tag.
    QString defaultOutboundTag;
    if (!outbounds.isEmpty()) {
        if (const QString* tag = outbounds.at(0).toObject().value(u"tag").stringPtr())
            defaultOutboundTag = *tag;
    }
    return RouteTestEndpoint(apiPort, std::move(inboundTag), std::move(defaultOutboundTag));
}
