/*
 * Supplies the raw material for the configuration tests: ready-made servers, routing rules and
 * small JSON readers. The server factories go through MakeServer, which sets the common fields and
 * then lets a callback add what the protocol needs. Each call builds a new ServerEntry, so a test
 * may change its server without touching another's. Many values are chosen to exercise the
 * builder's parsing, and the golden files depend on them, so a changed value here changes expected
 * output elsewhere.
 */
#pragma once

// Servers, settings and JSON helpers shared by the configuration builder's tests.

#include "config/XrayConfigBuilder.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "util/JsonParser.h"
#include "util/JsonWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/QtPrinters.h"

#include "support/TestEnvironment.h"

namespace ConfigTest {

using ServerPtr = std::shared_ptr<ServerEntry>;

// The callback runs last, so it can overwrite the fields set before it, including the name, which
// starts as the protocol plus " server", such as "ss server". An empty callback is skipped,
// because calling an empty std::function throws.
inline ServerPtr MakeServer(const QString& protocol, const QString& host, int port, const std::function<void(ServerEntry&)>& fill = {})
{
    auto server = std::make_shared<ServerEntry>();
    server->SetProtocol(protocol);
    server->SetHost(host);
    server->SetPort(port);
    server->SetName(protocol + QStringLiteral(" server"));
    if (fill)
        fill(*server);
    return server;
}

// One server per protocol and the usual transports, with fixed ids so that the
// written configurations are stable.
inline ServerPtr Shadowsocks(const QString& cipher = QStringLiteral("aes-128-gcm"))
{
    // Capturing the cipher by reference is enough, as MakeServer runs the callback before it
    // returns.
    return MakeServer("ss", "ss.example.net", 8388, [&](ServerEntry& s) {
        s.SetEncryption(cipher);
        s.SetPassword("ss-secret");
    });
}

inline ServerPtr VmessWsTls()
{
    return MakeServer("vmess", "vmess.example.net", 443, [](ServerEntry& s) {
        s.SetUuid("b831381d-6324-4d53-ad4f-8cda48b30811");
        s.SetAlterId(0);
        s.SetEncryption("TLS");
        s.SetNetwork("ws");
        s.SetPath("/ws");
        s.SetWsHost("cdn.example.net");
        s.SetSecurity("tls");
        s.SetEchConfigList("AEX+DQBB");
    });
}

inline ServerPtr VlessTcp()
{
    return MakeServer("vless", "vless.example.net", 443, [](ServerEntry& s) {
        s.SetUuid("27848739-7e62-4138-9fd3-098a63964b6b");
        s.SetSecurity("tls");
        s.SetSni("sni.example.net");
    });
}

// Carries an ECH list next to the REALITY keys, so the builder meets both on one server.
inline ServerPtr VlessReality()
{
    return MakeServer("vless", "reality.example.net", 443, [](ServerEntry& s) {
        s.SetUuid("27848739-7e62-4138-9fd3-098a63964b6b");
        s.SetFlow("xtls-rprx-vision");
        s.SetSecurity("reality");
        s.SetSni("www.microsoft.com");
        s.SetFingerprint("firefox");
        s.SetPublicKey("Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw");
        s.SetShortId("6ba85179e30d4fc2");
        s.SetEchConfigList("AEX+DQBB");
    });
}

inline ServerPtr VlessXhttp()
{
    return MakeServer("vless", "xhttp.example.net", 443, [](ServerEntry& s) {
        s.SetUuid("27848739-7e62-4138-9fd3-098a63964b6b");
        s.SetNetwork("xhttp");
        s.SetPath("/x");
        s.SetWsHost("front.example.net");
        s.SetXhttpMode("packet-up");
        // The extra text is JSON with a nested downloadSettings object that names a second host,
        // so the download side differs from the server's own address.
        s.SetXhttpExtra(
            R"({"xPaddingBytes": "100-1000", "downloadSettings": {"server": "dl.example.net", "servername": "dl.example.net", "path": "/down"}})");
        s.SetSecurity("tls");
        s.SetEchConfigList("AEX+DQBB");
    });
}

inline ServerPtr TrojanGrpc()
{
    return MakeServer("trojan", "trojan.example.net", 443, [](ServerEntry& s) {
        s.SetPassword("trojan-secret");
        s.SetNetwork("grpc");
        s.SetPath("svc");
        // Upper case here, while the other factories write "tls", so both spellings reach the
        // builder.
        s.SetSecurity("TLS");
        s.SetAllowInsecure(true);
        s.SetPinnedPeerCertSha256("c0ffee");
        s.SetUseSystemCa(true);
    });
}

// Sets an SNI but no security value, so the builder has to settle the transport security from the
// protocol and the entry's default.
inline ServerPtr AnyTls()
{
    return MakeServer("anytls", "anytls.example.net", 8443, [](ServerEntry& s) {
        s.SetPassword("anytls-secret");
        s.SetSni("any.example.net");
    });
}

inline ServerPtr Socks()
{
    return MakeServer("socks", "socks.example.net", 1080, [](ServerEntry& s) {
        s.SetUsername("user");
        s.SetPassword("pass");
    });
}

inline ServerPtr Http()
{
    return MakeServer("http", "http.example.net", 3128);
}

inline ServerPtr Hysteria2()
{
    return MakeServer("hysteria2", "hy2.example.net", 8443, [](ServerEntry& s) {
        s.SetPassword("hy2-auth");
        s.SetFingerprint("safari");
        s.SetFinalmask(R"({"udp": [{"type": "salamander", "settings": {"password": "mask"}}]})");
    });
}

inline ServerPtr Wireguard()
{
    // A bare IPv6 address without brackets, which needs care wherever host and port are joined.
    return MakeServer("wireguard", "2001:db8::1", 51820, [](ServerEntry& s) {
        s.SetWgPrivateKey("cGXfc5rgarZcZEPrx43aZTUjd4W0h3JtoNSsd6jhutF=");
        s.SetWgPublicKey("cHVibGljcHVibGljcHVibGljcHVibGljcHVibGljcHU=");
        // The blank item between the two commas is deliberate input: a plain split gives three
        // parts, of which two are addresses.
        s.SetWgLocalAddress("172.16.0.2/32, , fd00::2/128");
        s.SetWgReserved("1, 2, 3");
        s.SetWgMtu(1280);
    });
}

// Defaults give an enabled rule to the proxy outbound, so callers spell out the tag or the flag
// just where a case depends on it.
inline CustomRoutingRule Rule(const QString& type, const QStringList& values, const QString& outbound = QStringLiteral("proxy"),
                              bool enabled = true)
{
    CustomRoutingRule rule;
    rule.Type = type;
    rule.SetMatchValues(values);
    rule.OutboundTag = outbound;
    rule.IsEnabled = enabled;
    return rule;
}

inline QString Compact(const JsonValue& value)
{
    return JsonWriter::writeString(value, JsonStyle::Compact);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Broken text
// therefore marks the test as failed and yields an empty object, and the caller's later checks
// still run.
inline JsonObject ParseObject(const QString& text)
{
    JsonParseResult result = JsonParser::parse(QStringView(text));
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    return result.ok() ? result.value->toObject() : JsonObject();
}

// Gives one entry per array element in array order, so comparing the list checks number and order
// together.
inline QStringList TagsOf(const JsonArray& array)
{
    QStringList tags;
    for (const JsonValue& item : array)
        tags << item.toObject().value(u"tag").toString();
    return tags;
}

// Golden comparison against this suite's data folder (PELAGON_UPDATE_GOLDEN=1 rewrites).
using TestEnvironment::CompareGolden;

} // namespace ConfigTest
