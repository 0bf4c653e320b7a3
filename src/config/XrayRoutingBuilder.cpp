/*
 * Builds the ordered rule list that decides which outbound a connection takes; the core uses the
 * first rule that matches, so the order of the appends is the logic. BuildRouting either returns
 * the short global list or merges the user's custom rules with a template. BuildSmartRules does
 * the merging, and in TUN mode it walks both sources twice so that process rules land ahead of the
 * UDP 443 block. The small functions at the top each make one fixed rule. The settings are only
 * read, and the work is done on copies.
 */
#include "config/XrayRoutingBuilder.h"

#include "config/XrayConfigConstants.h"
#include "config/XrayDnsBuilder.h"
#include "config/XrayInboundBuilder.h"
#include "models/AppSettings.h"

namespace {

// Selects which rules a pass over a source takes. ProcessOnly and NonProcessOnly split a source in
// two with no overlap, so running both adds each eligible rule once; All is for the case without
// TUN, where the split is not needed.
enum class RuleStep
{
    All,
    ProcessOnly,
    NonProcessOnly
};

JsonObject FieldRule()
{
    JsonObject rule;
    rule.set(QStringLiteral("type"), "field");
    return rule;
}

// Limited to the TUN inbound, so port 53 traffic from other inbounds is not affected. No "network"
// is given, which lets it match DNS over both UDP and TCP.
JsonObject TunDnsCaptureRule()
{
    JsonObject rule = FieldRule();
    rule.set(QStringLiteral("inboundTag"), JsonArray{XrayConfigConstants::TunInboundTag});
    rule.set(QStringLiteral("port"), "53");
    rule.set(QStringLiteral("outboundTag"), XrayConfigConstants::DnsOutTag);
    return rule;
}

JsonObject OwnTrafficDirectRule()
{
    // The core's own connections (its DNS queries and dials through the pinned
    // interface) must never loop back into the tunnel.
    JsonObject rule = FieldRule();
    rule.set(QStringLiteral("outboundTag"), XrayConfigConstants::DirectTag);
    rule.set(QStringLiteral("process"), JsonArray{"self/", "xray/", "xray"});
    return rule;
}

JsonObject Udp443BlockRule()
{
    // Blocking QUIC makes browsers fall back to TCP, which the tunnel carries well.
    JsonObject rule = FieldRule();
    rule.set(QStringLiteral("outboundTag"), XrayConfigConstants::BlockTag);
    rule.set(QStringLiteral("network"), "udp");
    rule.set(QStringLiteral("port"), "443");
    return rule;
}

// Matches all TCP and UDP traffic, so a rule placed after it would never be reached. It has to be
// the last one appended.
JsonObject ProxyFallbackRule()
{
    JsonObject rule = FieldRule();
    rule.set(QStringLiteral("outboundTag"), XrayConfigConstants::ProxyTag);
    rule.set(QStringLiteral("network"), "tcp,udp");
    return rule;
}

void AppendTunLeadRules(JsonArray& rules, const AppSettings& settings)
{
    if (!settings.IsTunMode)
        return;
    // Captured queries go to the "dns-out" outbound, which exists under the same rule.
    if (XrayInboundBuilder::IsTunDnsHijacked(settings))
        rules.append(TunDnsCaptureRule());
    rules.append(OwnTrafficDirectRule());
}

void AppendTunUdp443BlockRule(JsonArray& rules, const AppSettings& settings)
{
    if (settings.IsTunMode)
        rules.append(Udp443BlockRule());
}

bool IsProcessCustomRule(const CustomRoutingRule& rule)
{
    return rule.Type == QStringLiteral("process");
}

// The template counterpart of IsProcessCustomRule. A rule counts as a process rule when its
// "process" key is present and not null; a value that is no object counts as a non-process rule
// and is still copied in that pass.
bool IsProcessRoutingRule(const JsonValue& rule)
{
    const JsonObject* object = rule.objectPtr();
    if (!object)
        return false;
    const JsonValue* process = object->find(u"process");
    return process && !process->isNull();
}

JsonObject CustomRuleToJsonObject(const CustomRoutingRule& rule, const QStringList& values)
{
    JsonObject object = FieldRule();
    object.set(QStringLiteral("outboundTag"), JsonValue(rule.OutboundTag));
    // The type is compared exactly and "domain" is the default, so an unknown or missing type has
    // its values matched as domains.
    QString listKey = QStringLiteral("domain");
    if (rule.Type == QStringLiteral("ip"))
        listKey = QStringLiteral("ip");
    else if (rule.Type == QStringLiteral("process"))
        listKey = QStringLiteral("process");
    object.set(listKey, XrayDnsBuilder::CreateStringArray(values));
    return object;
}

void AddCustomRules(JsonArray& rules, const AppSettings& settings, RuleStep step)
{
    if (!settings.CustomRules)
        return;
    for (const CustomRoutingRule& rule : *settings.CustomRules) {
        if (!rule.IsEnabled)
            continue;
        if (step == RuleStep::ProcessOnly && !IsProcessCustomRule(rule))
            continue;
        if (step == RuleStep::NonProcessOnly && IsProcessCustomRule(rule))
            continue;
        // An enabled rule without values is dropped here, so no rule with an empty match list
        // reaches the core.
        const QStringList values = rule.MatchValues();
        if (values.isEmpty())
            continue;
        rules.append(CustomRuleToJsonObject(rule, values));
    }
}

void AddClonedRules(JsonArray& rules, const JsonArray& templateRules, RuleStep step)
{
    for (const JsonValue& rule : templateRules) {
        if (rule.isNull())
            continue;
        if (step == RuleStep::ProcessOnly && !IsProcessRoutingRule(rule))
            continue;
        if (step == RuleStep::NonProcessOnly && IsProcessRoutingRule(rule))
            continue;
        rules.append(rule); // values copy deeply
    }
}

// Custom rules go before template rules of the same kind, so the user's choice wins where both
// match. In TUN mode a custom rule sending a program direct gives this order: lead rules, that
// program, UDP 443 block, then domain and address rules. The program's UDP 443 traffic meets its
// own rule first and goes direct.
JsonArray BuildSmartRules(const AppSettings& settings, const JsonArray& templateRules)
{
    JsonArray rules;
    if (!settings.IsTunMode) {
        AddCustomRules(rules, settings, RuleStep::All);
        AddClonedRules(rules, templateRules, RuleStep::All);
        return rules;
    }
    // Process rules must come before the QUIC block, or a program sent direct would
    // lose its UDP 443 traffic.
    AppendTunLeadRules(rules, settings);
    AddCustomRules(rules, settings, RuleStep::ProcessOnly);
    AddClonedRules(rules, templateRules, RuleStep::ProcessOnly);
    AppendTunUdp443BlockRule(rules, settings);
    AddCustomRules(rules, settings, RuleStep::NonProcessOnly);
    AddClonedRules(rules, templateRules, RuleStep::NonProcessOnly);
    return rules;
}

// Global mode ignores custom rules, the advanced routing object and the region. Without TUN the
// list is the proxy fallback alone.
JsonObject BuildGlobalRouting(const AppSettings& settings)
{
    JsonArray rules;
    AppendTunLeadRules(rules, settings);
    AppendTunUdp443BlockRule(rules, settings);
    rules.append(ProxyFallbackRule());
    JsonObject routing;
    routing.set(QStringLiteral("domainStrategy"), "AsIs");
    routing.set(QStringLiteral("rules"), std::move(rules));
    return routing;
}

} // namespace

JsonObject XrayRoutingBuilder::BuildRouting(const AppSettings& settings)
{
    if (settings.RoutingMode == QStringLiteral("global"))
        return BuildGlobalRouting(settings);

    const bool advanced = settings.AdvancedRouting.has_value();
    // The template is asked for without its fallback because the fallback is appended below, after
    // the merge. In the advanced case this is a copy, so the stored settings stay unchanged.
    JsonObject base = advanced ? *settings.AdvancedRouting : BuildDefaultRoutingTemplate(settings, false);

    JsonArray templateRules;
    // The rules are moved out of the base, which leaves its "rules" spent until the merged list
    // replaces them below. If "rules" is missing or not an array, the template counts as empty.
    if (JsonValue* existing = base.find(u"rules"); existing && existing->isArray())
        templateRules = std::move(*existing->arrayPtr());

    JsonArray rules = BuildSmartRules(settings, templateRules);
    // An advanced routing object gets no fallback: what its rules do not match goes to the core's
    // default, the first outbound.
    if (!advanced)
        rules.append(ProxyFallbackRule());
    base.set(QStringLiteral("rules"), std::move(rules));

    const JsonValue* strategy = base.find(u"domainStrategy");
    if (!strategy || strategy->isNull())
        base.set(QStringLiteral("domainStrategy"), "AsIs");
    return base;
}

JsonObject XrayRoutingBuilder::BuildDefaultRoutingTemplate(const AppSettings& settings, bool includeFallback)
{
    const auto [geosite, geoip] = RegionGeoTokens(settings.RoutingRegion);

    JsonArray rules;
    // Stands first so that a Google domain which is also in the region's list still goes through
    // the proxy.
    JsonObject google = FieldRule();
    google.set(QStringLiteral("outboundTag"), XrayConfigConstants::ProxyTag);
    google.set(QStringLiteral("domain"), JsonArray{"geosite:google"});
    rules.append(std::move(google));

    JsonObject sites = FieldRule();
    sites.set(QStringLiteral("outboundTag"), XrayConfigConstants::DirectTag);
    sites.set(QStringLiteral("domain"), JsonArray{geosite, "geosite:private"});
    rules.append(std::move(sites));

    // Domains and addresses need separate rules, because the core requires all conditions within
    // one rule to hold at once. With "AsIs" a domain is not resolved for routing, so this rule
    // acts on destinations given as addresses.
    JsonObject addresses = FieldRule();
    addresses.set(QStringLiteral("outboundTag"), XrayConfigConstants::DirectTag);
    addresses.set(QStringLiteral("ip"), JsonArray{geoip, "geoip:private"});
    rules.append(std::move(addresses));

    if (includeFallback)
        rules.append(ProxyFallbackRule());

    JsonObject routing;
    routing.set(QStringLiteral("domainStrategy"), "AsIs");
    routing.set(QStringLiteral("rules"), std::move(rules));
    return routing;
}

std::pair<QString, QString> XrayRoutingBuilder::RegionGeoTokens(const NullableString& region)
{
    if (region == QStringLiteral("ru"))
        return {QStringLiteral("geosite:category-ru"), QStringLiteral("geoip:ru")};
    if (region == QStringLiteral("ir"))
        return {QStringLiteral("geosite:category-ir"), QStringLiteral("geoip:ir")};
    return {QStringLiteral("geosite:cn"), QStringLiteral("geoip:cn")};
}
