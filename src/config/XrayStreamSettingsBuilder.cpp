/*
 * Turns one server entry into the JSON object that holds an outbound's transport and security
 * settings. BuildStreamSettings settles the network and security names first, because they choose
 * which sub-objects follow: one for tls or reality, one for ws, grpc or xhttp. The finalmask part
 * is attached last, whatever the network is. JSON texts stored on the server go through
 * FinalmaskJson::Parse, and a text that does not give an object is left out without an error. No
 * state is kept between calls.
 */
#include "config/XrayStreamSettingsBuilder.h"

#include "links/FinalmaskJson.h"
#include "links/XhttpSettings.h"
#include "models/ServerEntry.h"
#include "util/TextRules.h"

namespace {

// The text is lower-cased but not trimmed, and the comparisons in BuildStreamSettings are exact.
QString LowerOr(const NullableString& text, const char* fallback)
{
    return TextRules::IsNullOrWhiteSpace(text) ? QString::fromLatin1(fallback) : text->toLower();
}

// Unlike LowerOr, this keeps the text exactly as stored, case included.
JsonValue TextOr(const NullableString& text, const char* fallback)
{
    return TextRules::IsNullOrWhiteSpace(text) ? JsonValue(fallback) : JsonValue(*text);
}

// A key that exists with a value other than null.
bool IsPresent(const JsonObject& object, QStringView key)
{
    const JsonValue* value = object.find(key);
    return value && !value->isNull();
}

JsonObject BuildRealitySettings(const ServerEntry& server)
{
    JsonObject reality;
    // A blank SNI falls back to the host the server is reached at, so the key is written either
    // way.
    reality.set(QStringLiteral("serverName"),
                TextRules::IsNullOrWhiteSpace(server.Sni()) ? JsonValue(server.Host()) : JsonValue(server.Sni()));
    reality.set(QStringLiteral("fingerprint"), TextOr(server.Fingerprint(), "chrome"));
    reality.set(QStringLiteral("publicKey"), JsonValue(server.PublicKey()));
    reality.set(QStringLiteral("shortId"), JsonValue(server.ShortId()));
    reality.set(QStringLiteral("spiderX"), TextOr(server.SpiderX(), "/"));
    return reality;
}

JsonObject BuildXhttpSettings(const ServerEntry& server)
{
    JsonObject xhttp;
    xhttp.set(QStringLiteral("path"), JsonValue(server.Path()));
    if (!TextRules::IsNullOrWhiteSpace(server.WsHost()))
        xhttp.set(QStringLiteral("host"), *server.WsHost());

    bool hasDownloadSettings = false;
    std::optional<JsonValue> extra = FinalmaskJson::Parse(server.XhttpExtra());
    if (extra && extra->isObject()) {
        JsonObject& extraObject = *extra->objectPtr();
        // This edits the parsed copy in place, so the server's stored text keeps the short form.
        XrayStreamSettingsBuilder::NormalizeXhttpDownloadSettings(extraObject);
        hasDownloadSettings = extraObject.value(u"downloadSettings").isObject();
        // The value is moved away here and extraObject must not be used afterwards, which is why
        // hasDownloadSettings is read before this step.
        xhttp.set(QStringLiteral("extra"), std::move(*extra));
    }

    QString mode = XhttpSettings::NormalizeMode(server.XhttpMode());
    // A separate download connection cannot ride on a single stream-one request;
    // leaving the mode out lets the core choose one that works with it.
    if (mode == u"stream-one" && hasDownloadSettings)
        mode.clear();
    if (!mode.isEmpty())
        xhttp.set(QStringLiteral("mode"), mode);
    return xhttp;
}

} // namespace

JsonObject XrayStreamSettingsBuilder::BuildStreamSettings(const ServerEntry& server, const NullableString& networkArg,
                                                          const NullableString& securityArg)
{
    // A given argument is not lower-cased and an empty one does not fall back, since only null
    // does. Callers must pass "ws", not "WS", or the matching settings object is not written.
    const QString network = networkArg ? *networkArg : LowerOr(server.Network(), "tcp");
    const QString security = securityArg ? *securityArg : LowerOr(server.Security(), "none");

    JsonObject stream;
    stream.set(QStringLiteral("network"), network);
    stream.set(QStringLiteral("security"), security);

    if (security == u"tls") {
        // The order is SNI, then the ws host (ws and xhttp only), then the host. With a blank SNI,
        // ws host "front" and host "node", a ws server gets "front" and a tcp server gets "node".
        NullableString serverName;
        if (network == u"ws" || network == u"xhttp")
            serverName = server.WsHost();
        if (!TextRules::IsNullOrWhiteSpace(server.Sni()))
            serverName = server.Sni();
        else if (TextRules::IsNullOrWhiteSpace(serverName))
            serverName = server.Host();

        JsonObject tls = BuildTlsSettings(server, serverName);
        tls.set(QStringLiteral("fingerprint"), TextOr(server.Fingerprint(), "chrome"));
        const NullableString& protocol = server.Protocol();
        // ECH is written for vless alone; with another protocol a stored ECH list is ignored.
        if (protocol && TextRules::EqualsIgnoreCase(*protocol, u"vless") && !TextRules::IsNullOrWhiteSpace(server.EchConfigList()))
            tls.set(QStringLiteral("echConfigList"), *server.EchConfigList());
        stream.set(QStringLiteral("tlsSettings"), std::move(tls));
    } else if (security == u"reality") {
        stream.set(QStringLiteral("realitySettings"), BuildRealitySettings(server));
    }

    if (network == u"ws") {
        JsonObject ws;
        ws.set(QStringLiteral("path"), JsonValue(server.Path()));
        if (!TextRules::IsNullOrWhiteSpace(server.WsHost()))
            ws.set(QStringLiteral("host"), *server.WsHost());
        stream.set(QStringLiteral("wsSettings"), std::move(ws));
    } else if (network == u"grpc") {
        JsonObject grpc;
        // The Path field doubles as the gRPC service name, and ClashConfigParser::Transport fills
        // it the same way.
        grpc.set(QStringLiteral("serviceName"), JsonValue(server.Path()));
        stream.set(QStringLiteral("grpcSettings"), std::move(grpc));
    } else if (network == u"xhttp") {
        stream.set(QStringLiteral("xhttpSettings"), BuildXhttpSettings(server));
    }

    ApplyFinalmask(stream, server);
    return stream;
}

JsonObject XrayStreamSettingsBuilder::BuildTlsSettings(const ServerEntry& server, const NullableString& serverName)
{
    JsonObject tls;
    tls.set(QStringLiteral("serverName"), JsonValue(serverName));
    tls.set(QStringLiteral("allowInsecure"), server.AllowInsecure());
    if (!TextRules::IsNullOrWhiteSpace(server.PinnedPeerCertSha256()))
        tls.set(QStringLiteral("pinnedPeerCertSha256"), *server.PinnedPeerCertSha256());
    // The key appears only when the option is on; false is expressed by leaving it out.
    if (server.UseSystemCa())
        tls.set(QStringLiteral("useSystemCA"), true);
    return tls;
}

void XrayStreamSettingsBuilder::ApplyFinalmask(JsonObject& streamSettings, const ServerEntry& server)
{
    std::optional<JsonValue> finalmask = FinalmaskJson::Parse(server.Finalmask());
    if (!finalmask || !finalmask->isObject())
        return;
    // The older place of port hopping is rewritten on the parsed copy just before output, so
    // stored texts may keep using it.
    FinalmaskJson::TranslateLegacyUdpHop(*finalmask->objectPtr());
    streamSettings.set(QStringLiteral("finalmask"), std::move(*finalmask));
}

// Each short key is moved only when its long counterpart is absent or null, so values already in
// the long form win. For example, server "a", servername "b" and path "/p" become address "a",
// network "xhttp", xhttpSettings.path "/p", security "tls" and tlsSettings.serverName "b".
void XrayStreamSettingsBuilder::NormalizeXhttpDownloadSettings(JsonObject& extra)
{
    JsonObject* download = extra.find(u"downloadSettings") ? extra.find(u"downloadSettings")->objectPtr() : nullptr;
    if (!download)
        return;
    // Without a short key the object counts as complete and is left alone; not even the default
    // network is added.
    if (!IsPresent(*download, u"server") && !IsPresent(*download, u"servername") && !IsPresent(*download, u"path"))
        return;

    if (!IsPresent(*download, u"address") && IsPresent(*download, u"server")) {
        // The value is copied before the remove, because find points into the object that is about
        // to change.
        JsonValue server = *download->find(u"server");
        download->remove(u"server");
        download->set(QStringLiteral("address"), std::move(server));
    }
    if (!IsPresent(*download, u"network"))
        download->set(QStringLiteral("network"), "xhttp");
    if (!IsPresent(*download, u"xhttpSettings") && IsPresent(*download, u"path")) {
        JsonValue path = *download->find(u"path");
        download->remove(u"path");
        JsonObject xhttpSettings;
        xhttpSettings.set(QStringLiteral("path"), std::move(path));
        download->set(QStringLiteral("xhttpSettings"), std::move(xhttpSettings));
    }
    // Existing TLS settings win as a whole: servername and security then stay as they were given.
    if (IsPresent(*download, u"tlsSettings"))
        return;
    if (IsPresent(*download, u"servername")) {
        JsonValue serverName = *download->find(u"servername");
        download->remove(u"servername");
        // A security that is already named is kept; "tls" only fills the gap.
        if (!IsPresent(*download, u"security"))
            download->set(QStringLiteral("security"), "tls");
        JsonObject tlsSettings;
        tlsSettings.set(QStringLiteral("serverName"), std::move(serverName));
        download->set(QStringLiteral("tlsSettings"), std::move(tlsSettings));
    }
}
