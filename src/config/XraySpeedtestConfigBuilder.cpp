/*
 * Writes one core configuration that tests many servers side by side, and answers the questions
 * that come up around such a batch. Node i gets a loopback socks inbound "in-i" on its own port,
 * an outbound "out-i" and a rule joining the two, so traffic sent to a port leaves through exactly
 * that node's server. The index in the tag is the link between the parts, and SpeedtestEntryIndex
 * turns a tag back into it. TryResolveHops splits a chain server into its exit and entry, which
 * the writer emits as two outbounds.
 */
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

#include <charconv>
#include <cstring>
#include <exception>

namespace {

// "in-N" and "out-N", made in place: a batch of a thousand servers would
// otherwise make thousands of short-lived strings for them.
class NodeTag
{
public:
    NodeTag(const char* prefix, qsizetype index)
    {
        const size_t prefixSize = std::strlen(prefix);
        std::memcpy(m_text, prefix, prefixSize);
        // There is no terminating zero; m_size marks the end. A prefix of up to four characters
        // plus the 19 digits of the largest 64-bit index needs 23 of the 32 bytes, so a much
        // longer prefix would call for a larger buffer.
        m_size = qsizetype(std::to_chars(m_text + prefixSize, m_text + sizeof m_text, index).ptr - m_text);
    }
    // The view points into this object. It may be used within the same expression as a temporary
    // NodeTag, but has to be copied to live longer, as BuildSpeedtestConfig does for outTag.
    QLatin1StringView view() const { return QLatin1StringView(m_text, m_size); }

private:
    char m_text[32];
    qsizetype m_size = 0;
};

void writeInbound(JsonWriter& w, qsizetype index, int port)
{
    w.beginObject();
    w.key("tag");
    w.value(NodeTag("in-", index).view());
    w.key("protocol");
    w.value(QLatin1StringView("socks"));
    w.key("listen");
    w.value(QLatin1StringView("127.0.0.1"));
    w.key("port");
    w.value(port);
    w.key("settings");
    w.beginObject();
    w.key("auth");
    w.value(QLatin1StringView("noauth"));
    w.key("udp");
    w.value(false);
    w.endObject();
    w.endObject();
}

// Ties one inbound to one outbound: for index 3, what arrives at "in-3" leaves by "out-3". The
// indexes must match those used in the inbound and outbound loops.
void writeRule(JsonWriter& w, qsizetype index)
{
    w.beginObject();
    w.key("type");
    w.value(QLatin1StringView("field"));
    w.key("inboundTag");
    w.beginArray();
    w.value(NodeTag("in-", index).view());
    w.endArray();
    w.key("outboundTag");
    w.value(NodeTag("out-", index).view());
    w.endObject();
}

} // namespace

// Written as it is made rather than built as one document first: a batch of a
// thousand servers would otherwise hold tens of thousands of small objects
// only to write them once. Each outbound is still built by the shared builder
// and written at once.
QString XraySpeedtestConfigBuilder::BuildSpeedtestConfig(const QList<SpeedtestNode>& nodes, const NullableString& outboundInterface)
{
    JsonWriter w(XrayConfigConstants::ConfigWriteOptions);
    // A server's inbound, outbound and rule come to about a kilobyte: the text
    // gets one buffer of the whole size rather than growing step by step.
    constexpr qsizetype BytesPerServer = 1280;
    // For 1000 servers this asks for 1024 + 1000 * 1280 = 1,281,024, where the 1024 covers the
    // parts that do not grow with the batch.
    w.expectMore(1024 + nodes.size() * BytesPerServer);
    w.beginObject();
    w.key("log");
    w.beginObject();
    w.key("loglevel");
    w.value(QLatin1StringView("warning"));
    w.endObject();

    w.key("inbounds");
    w.beginArray();
    for (qsizetype i = 0; i < nodes.size(); ++i)
        writeInbound(w, i, nodes[i].Port);
    w.endArray();

    w.key("outbounds");
    w.beginArray();
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const SpeedtestNode& node = nodes[i];
        const QString outTag(NodeTag("out-", i).view());
        // Node.Server is used when no exit is set, so one of the two must be non-null. The exit
        // takes the plain "out-i" tag even in a chain, because that is the tag the rule points to.
        JsonObject exit = XrayProxyOutboundBuilder::BuildProxyOutbound(node.Exit ? *node.Exit : *node.Server, outTag);
        if (outboundInterface)
            XrayOutboundListBuilder::ApplyOutboundInterface(exit, *outboundInterface);
        if (node.ChainEntry) {
            const QString entryTag = outTag + QStringLiteral("-entry");
            // The exit dials through the entry's tag, for example "out-3" through "out-3-entry".
            // This has to happen before the exit is moved into the writer below.
            XrayOutboundListBuilder::ApplyDialerProxy(exit, entryTag);
            JsonObject entry = XrayProxyOutboundBuilder::BuildProxyOutbound(*node.ChainEntry, entryTag);
            if (outboundInterface)
                XrayOutboundListBuilder::ApplyOutboundInterface(entry, *outboundInterface);
            w.value(JsonValue(std::move(exit)));
            w.value(JsonValue(std::move(entry)));
        } else {
            w.value(JsonValue(std::move(exit)));
        }
    }
    w.beginObject();
    w.key("tag");
    w.value(XrayConfigConstants::DirectTag);
    w.key("protocol");
    w.value(QLatin1StringView("freedom"));
    w.key("settings");
    w.beginObject();
    w.endObject();
    w.endObject();
    w.endArray();

    w.key("routing");
    w.beginObject();
    w.key("domainStrategy");
    w.value(QLatin1StringView("AsIs"));
    w.key("rules");
    w.beginArray();
    for (qsizetype i = 0; i < nodes.size(); ++i)
        writeRule(w, i);
    w.endArray();
    w.endObject();
    w.endObject();
    return w.takeString();
}

// Reads the index back from "out-N" or "out-N-entry", so both hops of a chain lead to the same
// node; other texts give -1. The index is not compared with the size of a batch, which is up to
// the caller.
int XraySpeedtestConfigBuilder::SpeedtestEntryIndex(const NullableString& tag)
{
    if (!tag || tag->size() <= 3 || !tag->startsWith(u"out-"))
        return -1;
    QStringView number = QStringView(*tag).mid(4);
    // The length test makes sure that six characters are there to cut after "out-". "out-12-entry"
    // becomes "12", while "out-entry" has nine characters, stays uncut and fails at the first
    // letter.
    if (tag->size() >= 10 && tag->endsWith(u"-entry"))
        number.chop(6);
    if (number.isEmpty())
        return -1;
    qint64 value = 0;
    for (QChar c : number) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // "out-2147483648" is one past the int range and gives -1.
        if (value > std::numeric_limits<int>::max())
            return -1;
    }
    return int(value);
}

bool XraySpeedtestConfigBuilder::TryResolveHops(const std::shared_ptr<ServerEntry>& server, const ServerList* allServers,
                                                std::shared_ptr<ServerEntry>& exit, std::shared_ptr<ServerEntry>& chainEntry)
{
    // Both results are set before anything can fail. On a false return the exit is still the chain
    // server itself and the entry is null, so callers must check the return value before using
    // them.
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

// True only for a vless or trojan server whose security is blank or "none" and whose outbound
// PlaintextProxyRule refuses. The rule judges the outbound made by the same builder as the real
// configuration, and the cheap tests before it spare that build for other servers.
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
