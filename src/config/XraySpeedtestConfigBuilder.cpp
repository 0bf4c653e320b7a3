#include "config/XraySpeedtestConfigBuilder.h"

#include "config/ConfigBuildError.h"
#include "config/ConfigLog.h"
#include "config/XrayConfigConstants.h"
#include "config/XrayOutboundListBuilder.h"
#include "config/XrayProxyOutboundBuilder.h"
#include "links/PlaintextProxyRule.h"
#include "models/ServerEntry.h"
#include "util/JsonWriter.h"
#include "util/TextRules.h"

#include <exception>

QString XraySpeedtestConfigBuilder::BuildSpeedtestConfig(const QList<SpeedtestNode>& nodes, const NullableString& outboundInterface)
{
    JsonArray inbounds;
    JsonArray outbounds;
    JsonArray rules;
    inbounds.reserve(nodes.size());
    outbounds.reserve(nodes.size() + 1);
    rules.reserve(nodes.size());

    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const SpeedtestNode& node = nodes[i];
        const QString index = QString::number(i);
        const QString inTag = QStringLiteral("in-") + index;
        const QString outTag = QStringLiteral("out-") + index;

        JsonObject inboundSettings;
        inboundSettings.set(QStringLiteral("auth"), "noauth");
        inboundSettings.set(QStringLiteral("udp"), false);
        JsonObject inbound;
        inbound.set(QStringLiteral("tag"), inTag);
        inbound.set(QStringLiteral("protocol"), "socks");
        inbound.set(QStringLiteral("listen"), "127.0.0.1");
        inbound.set(QStringLiteral("port"), node.Port);
        inbound.set(QStringLiteral("settings"), std::move(inboundSettings));
        inbounds.append(std::move(inbound));

        JsonObject exit = XrayProxyOutboundBuilder::BuildProxyOutbound(node.Exit ? *node.Exit : *node.Server, outTag);
        if (outboundInterface)
            XrayOutboundListBuilder::ApplyOutboundInterface(exit, *outboundInterface);
        if (node.ChainEntry) {
            const QString entryTag = outTag + QStringLiteral("-entry");
            XrayOutboundListBuilder::ApplyDialerProxy(exit, entryTag);
            JsonObject entry = XrayProxyOutboundBuilder::BuildProxyOutbound(*node.ChainEntry, entryTag);
            if (outboundInterface)
                XrayOutboundListBuilder::ApplyOutboundInterface(entry, *outboundInterface);
            outbounds.append(std::move(exit));
            outbounds.append(std::move(entry));
        } else {
            outbounds.append(std::move(exit));
        }

        JsonObject rule;
        rule.set(QStringLiteral("type"), "field");
        rule.set(QStringLiteral("inboundTag"), JsonArray{inTag});
        rule.set(QStringLiteral("outboundTag"), outTag);
        rules.append(std::move(rule));
    }

    JsonObject direct;
    direct.set(QStringLiteral("tag"), XrayConfigConstants::DirectTag);
    direct.set(QStringLiteral("protocol"), "freedom");
    direct.set(QStringLiteral("settings"), JsonObject());
    outbounds.append(std::move(direct));

    JsonObject log;
    log.set(QStringLiteral("loglevel"), "warning");
    JsonObject routing;
    routing.set(QStringLiteral("domainStrategy"), "AsIs");
    routing.set(QStringLiteral("rules"), std::move(rules));

    JsonObject document;
    document.set(QStringLiteral("log"), std::move(log));
    document.set(QStringLiteral("inbounds"), std::move(inbounds));
    document.set(QStringLiteral("outbounds"), std::move(outbounds));
    document.set(QStringLiteral("routing"), std::move(routing));
    return JsonWriter::writeString(JsonValue(std::move(document)), XrayConfigConstants::ConfigWriteOptions);
}

int XraySpeedtestConfigBuilder::SpeedtestEntryIndex(const NullableString& tag)
{
    if (!tag || tag->size() <= 3 || !tag->startsWith(u"out-"))
        return -1;
    QStringView number = QStringView(*tag).mid(4);
    if (tag->size() >= 10 && tag->endsWith(u"-entry"))
        number.chop(6);
    if (number.isEmpty())
        return -1;
    qint64 value = 0;
    for (QChar c : number) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<int>::max())
            return -1;
    }
    return int(value);
}

bool XraySpeedtestConfigBuilder::TryResolveHops(const std::shared_ptr<ServerEntry>& server, const ServerList* allServers,
                                                std::shared_ptr<ServerEntry>& exit, std::shared_ptr<ServerEntry>& chainEntry)
{
    exit = server;
    chainEntry.reset();
    const NullableString& protocol = server->Protocol();
    if (!protocol || !TextRules::EqualsIgnoreCase(*protocol, u"chain"))
        return true;
    try {
        auto [entry, chainExit] = XrayOutboundListBuilder::ResolveChainServers(*server, allServers);
        exit = std::move(chainExit);
        chainEntry = std::move(entry);
        return true;
    } catch (const ConfigBuildError& e) {
        qCInfo(lcConfig) << "Chain server" << server->Id() << "cannot be resolved for a speed test:" << e.resourceKey();
        return false;
    }
}

bool XraySpeedtestConfigBuilder::IsRefusedAsPlaintext(const ServerEntry& server)
{
    try {
        const QString protocol = server.Protocol() ? server.Protocol()->toLower() : QString();
        if (protocol != u"vless" && protocol != u"trojan")
            return false;
        if (!TextRules::IsNullOrWhiteSpace(server.Security()) && server.Security()->toLower() != u"none")
            return false;
        return PlaintextProxyRule::IsRefused(XrayProxyOutboundBuilder::BuildProxyOutbound(server, QStringLiteral("out-")));
    } catch (const std::exception& e) {
        // The probe only asks whether to skip the server; a failure here must not
        // stop the batch.
        qCInfo(lcConfig) << "Cannot tell whether server" << server.Id() << "is refused as plaintext:" << e.what();
        return false;
    } catch (...) {
        qCInfo(lcConfig) << "Cannot tell whether server" << server.Id() << "is refused as plaintext: unknown error";
        return false;
    }
}
