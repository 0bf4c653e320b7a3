#pragma once

#include "util/JsonValue.h"

#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

// Decides whether the core would refuse a built outbound as a proxy that
// carries traffic in plain text to a public address: VLESS without transport
// security and without VLESS encryption, or Trojan without transport security.
// Names and addresses of private networks are not refused. Shapes it does not
// recognise are passed on (false), leaving any refusal to the core.
class PlaintextProxyRule
{
public:
    static bool IsRefused(const JsonObject& outbound);

private:
    static bool IsNoSecurity(const JsonValue* node);
    static bool IsNoEncryption(const JsonValue* node);
    static bool IsPublicAddress(QStringView host);
    static bool IsPrivateIPv4(const std::array<std::uint8_t, 4>& bytes);
    static bool IsPrivateDomain(QStringView name);
    static bool IsDotlessName(QStringView name);
    static const JsonObject* OnlyObject(const JsonValue* node);
    static std::optional<QString> Text(const JsonValue* node);
};
