#pragma once

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

class ServerEntry;

// Reads one share link (ss, vmess, vless, hysteria2, trojan, anytls, socks5)
// into a new server entry. Links come from the network and from the clipboard:
// whatever is wrong with one gives null, never an exception.
class NodeLinkParser
{
public:
    static std::shared_ptr<ServerEntry> Parse(const std::optional<QString>& link);
    static std::shared_ptr<ServerEntry> Parse(const QString& link) { return Parse(std::optional<QString>(link)); }

    // Base64 or base64url, padding optional, decoded as UTF-8 (invalid bytes
    // become U+FFFD); nothing when the text is not base64.
    static std::optional<QString> TryBase64Decode(QStringView text);
};
