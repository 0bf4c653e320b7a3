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
    // What reading a link allocates for itself that the next link can use
    // again. A reader of many links (the lines of a body) keeps one for all of
    // them; one thread at a time.
    class Reuse
    {
    public:
        Reuse();
        ~Reuse();
        Reuse(const Reuse&) = delete;
        Reuse& operator=(const Reuse&) = delete;

    private:
        friend class NodeLinkParser;
        struct State;
        std::unique_ptr<State> m_state;
    };

    static std::shared_ptr<ServerEntry> Parse(const std::optional<QString>& link);
    // The same entry as Parse(link) gives.
    static std::shared_ptr<ServerEntry> Parse(const std::optional<QString>& link, Reuse& reuse);
    static std::shared_ptr<ServerEntry> Parse(const QString& link) { return Parse(std::optional<QString>(link)); }

    // Base64 or base64url, padding optional, decoded as UTF-8 (invalid bytes
    // become U+FFFD); nothing when the text is not base64.
    static std::optional<QString> TryBase64Decode(QStringView text);
};
