// A real core must accept what the builder writes. Debian's v2ray 4.34 stands in for
// Xray through the "xray" test wrapper, which drops the few keys 4.34 does not know;
// only protocols and transports that 4.34 speaks are used here.

#include "ConfigTestSupport.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace ConfigTest;

namespace {

// Feeds generated configurations to a real core process and expects it to accept them. The tests
// combine servers, settings and profiles, let XrayConfigBuilder write the JSON, and hand the text
// to CheckWithCore, which saves it in a temporary folder and runs the wrapper on it. An empty
// string means acceptance, and other text explains the failure and becomes the test message. The
// fixture skips the tests when the core or the wrapper is absent, so a skipped run says nothing
// about the configurations.
QString WrapperPath()
{
    // The suite's own build folder: the shared helper is compiled without it.
    return QStringLiteral(PELAGON_BUILD_DIR "/test-programs/xray");
}

// Runs "xray -test -config FILE" on the text; empty on success, else the core's output.
QString CheckWithCore(const QString& json, const QString& name)
{
    // Each call has its own folder, removed when the function returns, so a name may be used
    // again, as the speed test does.
    QTemporaryDir dir(TestEnvironment::Root() + QStringLiteral("/v2ray-XXXXXX"));
    const QString path = dir.path() + QLatin1Char('/') + name + QStringLiteral(".json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + path;
    file.write(json.toUtf8());
    // Closing flushes the buffered text to disk before the core opens the file.
    file.close();

    QProcess core;
    // Standard output and error are read as one stream, so a complaint on either reaches the
    // failure message.
    core.setProcessChannelMode(QProcess::MergedChannels);
    core.start(WrapperPath(), {QStringLiteral("run"), QStringLiteral("-test"), QStringLiteral("-config"), path});
    if (!core.waitForFinished(30000)) {
        core.kill();
        // Waits for the killed process to go before the temporary folder and the QProcess are
        // destroyed.
        core.waitForFinished();
        return QStringLiteral("the core did not finish");
    }
    const QString output = QString::fromUtf8(core.readAll());
    // All three conditions count: a crash has no meaningful exit code, and an exit code of 0
    // without the confirming text does not prove that the configuration was tested.
    if (core.exitStatus() == QProcess::NormalExit && core.exitCode() == 0 && output.contains(u"Configuration OK"))
        return {};
    return output;
}

// Pairs a server with a name used in traces and file names. Next to the shared factories it has
// plain VMess over TCP, VLESS over WebSocket without TLS and Trojan over TCP, which those
// factories do not offer.
std::vector<std::pair<QString, ServerPtr>> ServersV2rayKnows()
{
    return {
        {"ss-aes-128-gcm", Shadowsocks("aes-128-gcm")},
        {"ss-chacha20", Shadowsocks("chacha20-ietf-poly1305")},
        {"vmess-ws-tls", VmessWsTls()},
        {"vmess-tcp-none",
         MakeServer("vmess", "203.0.113.10", 10086, [](ServerEntry& s) { s.SetUuid("b831381d-6324-4d53-ad4f-8cda48b30811"); })},
        {"vless-tcp-tls", VlessTcp()},
        {"vless-ws-none",
         MakeServer("vless", "192.168.1.2", 8080,
                    [](ServerEntry& s) {
                        s.SetUuid("27848739-7e62-4138-9fd3-098a63964b6b");
                        s.SetNetwork("ws");
                        s.SetPath("/ws");
                    })},
        {"trojan-tcp-tls",
         MakeServer("trojan", "trojan.example.net", 443,
                    [](ServerEntry& s) {
                        s.SetPassword("trojan-secret");
                        s.SetSecurity("tls");
                    })},
        {"socks", Socks()},
        {"http", Http()},
    };
}

// A named change to default settings; apply receives a fresh AppSettings for every server.
struct Mode
{
    const char* name;
    std::function<void(AppSettings&)> apply;
};

// The rules are local variables, so the lambdas that use them capture by value: they run after
// this function has returned.
std::vector<Mode> Modes()
{
    // Type is left at its default here, while the next two rules set theirs.
    CustomRoutingRule domainRule;
    domainRule.SetMatchValues({"example.org"});
    domainRule.OutboundTag = "block";
    CustomRoutingRule ipRule;
    ipRule.Type = "ip";
    ipRule.SetMatchValues({"203.0.113.0/24", "geoip:private"});
    ipRule.OutboundTag = "direct";
    CustomRoutingRule processRule;
    processRule.Type = "process";
    processRule.SetMatchValues({"curl"});
    return {
        {"proxy-smart-cn", [](AppSettings&) {}},
        {"proxy-global-ru",
         [](AppSettings& s) {
             s.RoutingMode = "global";
             s.RoutingRegion = "ru";
         }},
        {"proxy-smart-ir-rules",
         [=](AppSettings& s) {
             s.RoutingRegion = "ir";
             s.CustomRules = QList<CustomRoutingRule>{domainRule, ipRule, processRule};
             s.XrayLogLevel = "info";
             s.LogMaskAddress = "full";
             s.DnsLog = true;
         }},
        {"tun-fakedns-leakguard",
         [=](AppSettings& s) {
             s.IsTunMode = true;
             s.FakeDnsEnabled = true;
             s.TunLeakGuardEnabled = true;
             // The loopback interface exists on an ordinary Linux machine, so the case does not
             // depend on the name of a network card.
             s.TunOutboundInterface = "lo";
             s.CustomRules = QList<CustomRoutingRule>{domainRule, ipRule, processRule};
         }},
    };
}

class V2rayAcceptanceTest : public ::testing::Test
{
protected:
    // GTEST_SKIP in SetUp also keeps the test body from running, so no test starts a missing
    // program.
    void SetUp() override
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/v2ray")))
            GTEST_SKIP() << "/usr/bin/v2ray is not installed";
        if (!QFileInfo(WrapperPath()).isExecutable())
            GTEST_SKIP() << "the xray test wrapper is not built in this build";
    }
};

} // namespace

// Nine servers in four modes make 36 runs of the core. EXPECT lets the remaining combinations run
// after a failure, and the trace names the one at fault, such as "socks-proxy-global-ru".
TEST_F(V2rayAcceptanceTest, SessionConfigurationsOfEveryKnownProtocolAndMode)
{
    for (const auto& [serverName, server] : ServersV2rayKnows()) {
        for (const Mode& mode : Modes()) {
            const QString name = serverName + QLatin1Char('-') + QLatin1String(mode.name);
            SCOPED_TRACE(name.toStdString());
            AppSettings settings;
            mode.apply(settings);
            const XrayConfigBuilder::ServerList all{server};
            const BuiltXrayConfig built = XrayConfigBuilder::Build(*server, settings, 10085, &all, std::nullopt);
            const QString failure = CheckWithCore(built.Json, name);
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        }
    }
}

TEST_F(V2rayAcceptanceTest, ChainAndProfileConfigurations)
{
    const ServerPtr entry = VlessTcp();
    const ServerPtr exit = Shadowsocks();
    // The chain holds the ids of its two hops and no usable address of its own, so the server list
    // passed to Build has to contain both hops.
    const ServerPtr chain = MakeServer("chain", "chain.invalid", 0, [&](ServerEntry& s) {
        s.SetChainEntryServerId(entry->Id());
        s.SetChainExitServerId(exit->Id());
    });
    const XrayConfigBuilder::ServerList all{entry, exit, chain};
    AppSettings settings;
    BuiltXrayConfig built = XrayConfigBuilder::Build(*chain, settings, 10085, &all, std::nullopt);
    QString failure = CheckWithCore(built.Json, QStringLiteral("chain"));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();

    // The rules name the outbounds "block" and "direct" without defining them; the builder appends
    // those to a profile, and the core has to accept the joined document.
    const QString profile = QStringLiteral(
        R"({"log": {"loglevel": "warning"}, "inbounds": [{"tag": "mixed-in", "protocol": "socks", "listen": "127.0.0.1", "port": 1080, "settings": {"udp": true}}], "routing": {"domainStrategy": "IPIfNonMatch", "rules": [{"type": "field", "outboundTag": "block", "domain": ["geosite:category-ads"]}, {"type": "field", "outboundTag": "direct", "ip": ["geoip:private"]}]}})");
    built = XrayConfigBuilder::Build(*entry, settings, 10085, &all, profile);
    failure = CheckWithCore(built.Json, QStringLiteral("profile"));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

// Puts every known server into one configuration, each on its own port: 30000 to 30008 for the
// nine servers and 30009 for the chain.
TEST_F(V2rayAcceptanceTest, SpeedTestConfigurationOfAllKnownProtocolsWithAChain)
{
    QList<SpeedtestNode> nodes;
    int port = 30000;
    // A plain server is its own exit and has no entry hop.
    for (const auto& [name, server] : ServersV2rayKnows())
        nodes.append({server, port++, server, nullptr});
    const ServerPtr chain = MakeServer("chain", "chain.invalid", 0);
    // The third field is the exit and the fourth the entry, so traffic enters through VLESS and
    // leaves through Shadowsocks.
    nodes.append({chain, port++, Shadowsocks(), VlessTcp()});
    // Covers both forms, without an interface and pinned to one.
    for (const NullableString& iface : {NullableString(), NullableString(QStringLiteral("lo"))}) {
        const QString failure = CheckWithCore(XrayConfigBuilder::BuildSpeedtestConfig(nodes, iface), QStringLiteral("speedtest"));
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    }
}
