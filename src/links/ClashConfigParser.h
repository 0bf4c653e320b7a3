#pragma once

#include "links/ClashParseResult.h"
#include "links/YamlNode.h"
#include "util/NullableString.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>

class ServerEntry;

// Reads the "proxies" list of a Clash YAML document into server entries.
class ClashConfigParser
{
public:
    // Throws YamlError for text that is not valid YAML (or that exceeds the
    // reader's limits for outside input) and std::invalid_argument for a null
    // text. Proxy definitions that cannot be mapped are counted, never thrown.
    static ClashParseResult Parse(const NullableString& yaml);

private:
    struct TransportResult
    {
        QString Network;
        QString Path;
        QString WsHost;
    };

    static std::shared_ptr<ServerEntry> MapProxy(const YamlNode& proxy);
    static std::shared_ptr<ServerEntry> MapSs(const YamlNode& proxy);
    static std::shared_ptr<ServerEntry> MapSocks5(const YamlNode& proxy);
    static std::shared_ptr<ServerEntry> MapVmess(const YamlNode& proxy);
    static std::shared_ptr<ServerEntry> MapVless(const YamlNode& proxy);
    static std::shared_ptr<ServerEntry> MapTrojan(const YamlNode& proxy);
    static std::shared_ptr<ServerEntry> MapHysteria2(const YamlNode& proxy);
    static QString BuildHysteria2Finalmask(const YamlNode& proxy);
    static std::shared_ptr<ServerEntry> MapAnyTls(const YamlNode& proxy);
    static std::shared_ptr<ServerEntry> MapWireguard(const YamlNode& proxy);
    static QString WireguardLocalAddress(const YamlNode& proxy);
    static QString Reserved(const YamlNode& proxy);
    static QStringList ScalarValues(const YamlNode& sequence);
    static std::optional<TransportResult> Transport(const YamlNode& proxy);
    static YamlNode WsOpts(const YamlNode& proxy);
    static QString CertPin(const YamlNode& proxy);
    static YamlNode Child(const YamlNode& mapping, QStringView key);
    static bool IsFalse(const YamlNode& node);
    static std::optional<bool> TryParseBool(QStringView text);

    // Value rules shared by the mappers.
    static std::shared_ptr<ServerEntry> NewEntry(const YamlNode& proxy);
    // The TLS fields that the always-TLS types (trojan, anytls) share.
    static void ApplyTls(ServerEntry& entry, const YamlNode& proxy);
    static QString Text(const YamlNode& mapping, QStringView key);
    static QString TextWins(const YamlNode& mapping, QStringView first, QStringView second);
    static int Integer(const YamlNode& mapping, QStringView key);
    static bool Flag(const YamlNode& mapping, QStringView key);
};
