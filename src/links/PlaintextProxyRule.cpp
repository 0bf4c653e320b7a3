/*
 * Walks a built outbound from its protocol through its stream security to the host it connects to,
 * giving up with false at the first step that does not fit. The two protocols part only in where
 * the address lies: VLESS goes through nested one-element arrays and must also show no encryption,
 * Trojan reads it straight from the settings. The host is then sorted as IPv6, canonical IPv4 or
 * name, and each kind has its own test for being private. The helpers are pure functions with no
 * shared state.
 */
#include "links/PlaintextProxyRule.h"

#include "util/IpAddressRules.h"
#include "util/TextRules.h"

namespace {

std::array<std::uint8_t, 4> FirstFour(const IpAddress& address)
{
    return {address.Bytes[0], address.Bytes[1], address.Bytes[2], address.Bytes[3]};
}

} // namespace

bool PlaintextProxyRule::IsRefused(const JsonObject& outbound)
{
    const std::optional<QString> protocol = Text(outbound.find(u"protocol"));
    if (!protocol)
        return false;
    const bool isVless = *protocol == u"vless";
    const bool isTrojan = *protocol == u"trojan";
    if (!isVless && !isTrojan)
        return false;

    const JsonValue* streamSettings = outbound.find(u"streamSettings");
    // Stream settings that are missing or not an object count as no transport security, so the
    // check goes on.
    if (streamSettings && streamSettings->isObject() && !IsNoSecurity(streamSettings->toObject().find(u"security")))
        return false;

    const JsonValue* settingsNode = outbound.find(u"settings");
    if (!settingsNode || !settingsNode->isObject())
        return false;
    const JsonObject& settings = settingsNode->toObject();

    const JsonValue* address = nullptr;
    if (isVless) {
        const JsonValue* flat = settings.find(u"address");
        // A VLESS address directly in the settings is a shape this rule does not judge.
        if (flat && !flat->isNull())
            return false;
        const JsonObject* server = OnlyObject(settings.find(u"vnext"));
        if (!server)
            return false;
        const JsonObject* user = OnlyObject(server->find(u"users"));
        if (!user)
            return false;
        // Any encryption value other than none already protects the traffic, so the address no
        // longer matters.
        if (!IsNoEncryption(user->find(u"encryption")))
            return false;
        address = server->find(u"address");
    } else {
        address = settings.find(u"address");
    }

    const std::optional<QString> host = Text(address);
    return host && IsPublicAddress(*host);
}

bool PlaintextProxyRule::IsNoSecurity(const JsonValue* node)
{
    if (!node)
        return true;
    if (!node->isString())
        return false;
    const QString& text = *node->stringPtr();
    // Case is ignored here, so "None" means no security, while the encryption value below must
    // match exactly.
    return text.isEmpty() || TextRules::EqualsIgnoreCase(text, u"none");
}

bool PlaintextProxyRule::IsNoEncryption(const JsonValue* node)
{
    if (!node)
        return true;
    if (!node->isString())
        return false;
    const QString& text = *node->stringPtr();
    return text.isEmpty() || text == u"none";
}

bool PlaintextProxyRule::IsPublicAddress(QStringView host)
{
    bool bracketed = false;
    // The size test keeps a lone bracket from being cut to a negative length.
    if (host.size() > 1 && host.startsWith(u'[') && host.endsWith(u']')) {
        host = host.mid(1, host.size() - 2);
        bracketed = true;
    }
    if (host.isEmpty())
        return false;
    // Spaces, control characters and non-ASCII letters end the check, so an internationalised name
    // counts only in its ASCII form.
    for (const QChar c : host) {
        if (c < u'!' || c > u'~')
            return false;
    }

    if (host.contains(u':')) {
        if (host.contains(u'%'))
            return false;
        const std::optional<IpAddress> address = IpAddressRules::TryParse(host);
        if (!address)
            return false;
        if (address->IsV6 && IpAddressRules::IsIPv4MappedToIPv6(*address))
            return !IsPrivateIPv4(FirstFour(IpAddressRules::MapToIPv4(*address)));
        if (address->IsV6 && (IpAddressRules::IsIPv6UniqueLocal(*address) || IpAddressRules::IsIPv6LinkLocal(*address)))
            return false;
        return !IpAddressRules::IsLoopback(*address);
    }

    if (bracketed)
        return false;

    // Comparing with the text written back accepts only the canonical form. A short or padded
    // spelling falls through to the digits-and-dots test below and is not called public.
    if (const std::optional<IpAddress> address = IpAddressRules::TryParse(host);
        address && !address->IsV6 && IpAddressRules::ToString(*address) == host)
        return !IsPrivateIPv4(FirstFour(*address));

    bool numeric = true;
    for (const QChar c : host) {
        if (!(c == u'.' || (c >= u'0' && c <= u'9'))) {
            numeric = false;
            break;
        }
    }
    if (numeric)
        return false;

    // The suffix list is in lower case and without a final dot, so "Printer.LAN." has to become
    // "printer.lan" first.
    QString name = host.toString().toLower();
    if (name.endsWith(u'.'))
        name.chop(1);
    return !IsPrivateDomain(name);
}

bool PlaintextProxyRule::IsPrivateIPv4(const std::array<std::uint8_t, 4>& bytes)
{
    return bytes[0] == 10 || bytes[0] == 127 || (bytes[0] == 172 && bytes[1] >= 16 && bytes[1] <= 31)
        || (bytes[0] == 192 && bytes[1] == 168) || (bytes[0] == 169 && bytes[1] == 254);
}

bool PlaintextProxyRule::IsPrivateDomain(QStringView name)
{
    static const QStringView suffixes[]
        = {u"lan", u"localdomain", u"example", u"invalid", u"localhost", u"test", u"local", u"home.arpa", u"internal"};
    const auto hasSuffix = [name](QStringView suffix) {
        if (name == suffix)
            return true;
        // The dot test keeps whole labels: "printer.lan" has a dot at index 11 - 3 - 1 = 7 and
        // matches, "my.wlan" has "w" there and does not.
        return name.size() > suffix.size() && name.endsWith(suffix) && name[name.size() - suffix.size() - 1] == u'.';
    };
    if (IsDotlessName(name))
        return true;
    for (const QStringView suffix : suffixes) {
        if (hasSuffix(suffix))
            return true;
    }
    return false;
}

bool PlaintextProxyRule::IsDotlessName(QStringView name)
{
    // 63 characters is the longest label DNS allows.
    if (name.isEmpty() || name.size() > 63)
        return false;
    if (name.front() < u'a' || name.front() > u'z' || name.back() == u'-')
        return false;
    for (const QChar c : name) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
            return false;
    }
    return true;
}

const JsonObject* PlaintextProxyRule::OnlyObject(const JsonValue* node)
{
    if (!node || !node->isArray() || node->toArray().size() != 1)
        return nullptr;
    return node->toArray().at(0).objectPtr();
}

std::optional<QString> PlaintextProxyRule::Text(const JsonValue* node)
{
    if (!node || !node->isString())
        return std::nullopt;
    return *node->stringPtr();
}
