/*
 * Parses a profile text and checks it against the rules of its slot, tun or system proxy. Validate
 * runs the checks in a fixed order and stops at the first error; what is merely doubtful is
 * collected as warnings beside the parsed root. The finder methods that return inbounds give
 * pointers into the array they are given, so that JSON tree must outlive them and stay unchanged.
 * AsString and AsPort turn an absent node and one of the wrong type into the same null, which lets
 * the callers test both cases at once.
 */
#include "storage/ConfigProfileJson.h"

#include "util/JsonParser.h"
#include "util/TextRules.h"

QString ConfigProfileErrorName(ConfigProfileError error)
{
    // No default label, so a compiler can point out a member added to the enum but not here. A
    // value outside the enum, say 42, falls through to the text "42".
    switch (error) {
    case ConfigProfileError::None:
        return QStringLiteral("None");
    case ConfigProfileError::Empty:
        return QStringLiteral("Empty");
    case ConfigProfileError::InvalidJson:
        return QStringLiteral("InvalidJson");
    case ConfigProfileError::RootMustBeObject:
        return QStringLiteral("RootMustBeObject");
    case ConfigProfileError::OutboundsNotAllowed:
        return QStringLiteral("OutboundsNotAllowed");
    case ConfigProfileError::InboundsMissing:
        return QStringLiteral("InboundsMissing");
    case ConfigProfileError::TunInboundMissing:
        return QStringLiteral("TunInboundMissing");
    case ConfigProfileError::TunInboundNotAllowed:
        return QStringLiteral("TunInboundNotAllowed");
    case ConfigProfileError::TunInterfaceNameMismatch:
        return QStringLiteral("TunInterfaceNameMismatch");
    }
    return QString::number(int(error));
}

const QStringList& ConfigProfileJson::KnownOutboundTags()
{
    static const QStringList tags = {QStringLiteral("proxy"), QStringLiteral("direct"), QStringLiteral("block"), QStringLiteral("dns-out"),
                                     QStringLiteral("chain-entry")};
    return tags;
}

namespace {

ConfigProfileResult failure(ConfigProfileError error, NullableString message = std::nullopt)
{
    ConfigProfileResult r;
    r.Error = error;
    r.Message = std::move(message);
    return r;
}

bool protocolIs(const JsonObject& inbound, QStringView protocol)
{
    const NullableString p = ConfigProfileJson::AsString(inbound.find(u"protocol"));
    return p && *p == protocol;
}

} // namespace

ConfigProfileResult ConfigProfileJson::Validate(const NullableString& text, bool tunSlot)
{
    if (TextRules::IsNullOrWhiteSpace(text))
        return failure(ConfigProfileError::Empty);

    JsonParseOptions options;
    options.maxDepth = 64;
    // A lookup by name yields one value, so a repeated key would leave open which one was checked.
    options.rejectDuplicateKeys = true;
    JsonParseResult parsed = JsonParser::parse(QStringView(*text), options);
    if (!parsed.ok())
        return failure(ConfigProfileError::InvalidJson, parsed.error);

    JsonObject* rootPtr = parsed.value->objectPtr();
    if (!rootPtr)
        return failure(ConfigProfileError::RootMustBeObject);
    const JsonObject& root = *rootPtr;

    // Checked ahead of the inbounds, so a profile with outbounds and no inbounds reports
    // OutboundsNotAllowed.
    if (root.contains(u"outbounds"))
        return failure(ConfigProfileError::OutboundsNotAllowed);

    const JsonValue* inboundsValue = root.find(u"inbounds");
    if (!inboundsValue || !inboundsValue->isArray() || inboundsValue->toArray().isEmpty())
        return failure(ConfigProfileError::InboundsMissing);
    const JsonArray& inbounds = inboundsValue->toArray();

    const JsonObject* tun = FindTunInbound(inbounds);
    if (tunSlot && !tun)
        return failure(ConfigProfileError::TunInboundMissing);
    if (!tunSlot && tun)
        return failure(ConfigProfileError::TunInboundNotAllowed);

    ConfigProfileWarnings warnings = ConfigProfileWarning::None;
    if (tunSlot) {
        const JsonValue* settingsValue = tun->find(u"settings");
        const JsonObject* settings = settingsValue ? settingsValue->objectPtr() : nullptr;
        // Settings that are absent or no object, and a name that is no string, all end as a null
        // name and so as a mismatch. tun is not null here, since the tun slot has returned without
        // one.
        const NullableString name = settings ? AsString(settings->find(u"name")) : std::nullopt;
        if (!name || *name != TunInterfaceName)
            return failure(ConfigProfileError::TunInterfaceNameMismatch);
        warnings = ConfigProfileWarning::NoAutoSystemRouting;
        // settings is not null once a name was found. The warning stands unless the table is an
        // array with at least one entry.
        const JsonValue* table = settings->find(u"autoSystemRoutingTable");
        if (table && table->isArray() && !table->toArray().isEmpty())
            warnings = ConfigProfileWarning::None;
    } else if (!FindSystemProxyInbound(inbounds)) {
        warnings = ConfigProfileWarning::NoSystemProxyInbound;
    }

    if (HasUnknownOutboundTag(root))
        warnings |= ConfigProfileWarning::UnknownOutboundTag;

    ConfigProfileResult result;
    // tun and inbounds refer into the tree that is moved out here, so nothing after this line may
    // use them.
    result.Root = std::move(*rootPtr);
    result.Warnings = warnings;
    return result;
}

const JsonObject* ConfigProfileJson::FindTunInbound(const JsonArray& inbounds)
{
    for (const JsonValue& item : inbounds) {
        const JsonObject* inbound = item.objectPtr();
        if (inbound && protocolIs(*inbound, u"tun"))
            return inbound;
    }
    return nullptr;
}

const JsonObject* ConfigProfileJson::FindSystemProxyInbound(const JsonArray& inbounds)
{
    // File order is kept, and it decides the fallback. Given a socks inbound with port 1080 and
    // then a "mixed-in" with the quoted port "2080", the tagged one has no usable port, the first
    // loop breaks and the second returns the socks one.
    QList<const JsonObject*> candidates;
    for (const JsonValue& item : inbounds) {
        const JsonObject* inbound = item.objectPtr();
        if (inbound && (protocolIs(*inbound, u"socks") || protocolIs(*inbound, u"http") || protocolIs(*inbound, u"mixed")))
            candidates.append(inbound);
    }
    for (const JsonObject* c : candidates) {
        const NullableString tag = AsString(c->find(u"tag"));
        if (tag && *tag == SystemProxyInboundTag) {
            if (AsPort(c->find(u"port")))
                return c;
            break; // only the first "mixed-in" is preferred
        }
    }
    for (const JsonObject* c : candidates) {
        if (AsPort(c->find(u"port")))
            return c;
    }
    return nullptr;
}

NullableString ConfigProfileJson::FindRouteTestInboundTag(const JsonArray& inbounds, bool tunSlot)
{
    const JsonObject* inbound = tunSlot ? FindTunInbound(inbounds) : FindSystemProxyInbound(inbounds);
    if (!inbound)
        return std::nullopt;
    // Null also when the inbound was found but carries no text tag.
    return AsString(inbound->find(u"tag"));
}

bool ConfigProfileJson::HasUnknownOutboundTag(const JsonObject& root)
{
    const JsonValue* routingValue = root.find(u"routing");
    const JsonObject* routing = routingValue ? routingValue->objectPtr() : nullptr;
    if (!routing)
        return false;
    const JsonValue* rulesValue = routing->find(u"rules");
    if (!rulesValue || !rulesValue->isArray())
        return false;

    // A copy, so the appended balancer tags do not reach the shared static list. With a balancer
    // tagged "auto", a rule sending to "auto" passes, while "auto2" makes the result true.
    QStringList known = KnownOutboundTags();
    if (const JsonValue* balancers = routing->find(u"balancers"); balancers && balancers->isArray()) {
        for (const JsonValue& b : balancers->toArray()) {
            if (const JsonObject* balancer = b.objectPtr()) {
                if (const NullableString tag = AsString(balancer->find(u"tag")))
                    known.append(*tag);
            }
        }
    }
    for (const JsonValue& r : rulesValue->toArray()) {
        const JsonObject* rule = r.objectPtr();
        if (!rule)
            continue;
        const NullableString tag = AsString(rule->find(u"outboundTag"));
        if (tag && !known.contains(*tag))
            return true;
    }
    return false;
}

NullableString ConfigProfileJson::AsString(const JsonValue* node)
{
    if (!node || !node->isString())
        return std::nullopt;
    return node->toString();
}

std::optional<int> ConfigProfileJson::AsPort(const JsonValue* node)
{
    if (!node || !node->isNumber())
        return std::nullopt;
    return node->toInt32();
}
