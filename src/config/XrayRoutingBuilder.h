#pragma once

#include "util/JsonValue.h"
#include "util/NullableString.h"

#include <QString>

#include <utility>

class AppSettings;

// The "routing" object of the generated configuration: global routing, or the user's
// rules merged with a routing template (the user's advanced routing object or the
// region's default), with the TUN rules in front of and between them.
class XrayRoutingBuilder
{
public:
    static JsonObject BuildRouting(const AppSettings& settings);
    // {"domainStrategy": "AsIs", "rules": [google via proxy, region and private
    // sites direct, region and private addresses direct, (fallback)]}.
    static JsonObject BuildDefaultRoutingTemplate(const AppSettings& settings, bool includeFallback);
    // (geosite token, geoip token) of a routing region; anything but "ru" and "ir"
    // (compared exactly) gives the "cn" tokens.
    static std::pair<QString, QString> RegionGeoTokens(const NullableString& region);
};
