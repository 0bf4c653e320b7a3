// The connect-mode latency: which probe a server gets, the TCP connect probe against
// loopback listeners, the echo probe over a scripted echo facility and over the real
// ICMP sockets to 127.0.0.1 and ::1.

#include "fakes/FakeIcmpEcho.h"
#include "fakes/SilentPort.h"
#include "models/ServerEntry.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "support/AwaitTask.h"
#include "system/LatencyProbeService.h"
#include "system/PingProbeService.h"
#include "system/TcpConnectProbeService.h"

#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// An empty id leaves the entry with whatever id it was constructed with.
std::shared_ptr<ServerEntry> Server(const QString& protocol, const QString& host, int port, const QString& id = {})
{
    auto server = std::make_shared<ServerEntry>();
    if (!id.isEmpty())
        server->SetId(id);
    server->SetProtocol(protocol);
    server->SetHost(host);
    server->SetPort(port);
    return server;
}

// A chain has no host or port of its own. It names its two ends by id, so they can be found only
// if the server list given to the probe contains them.
std::shared_ptr<ServerEntry> Chain(const QString& entryId, const QString& exitId)
{
    auto chain = Server(QStringLiteral("chain"), QString(), 0);
    chain->SetChainEntryServerId(entryId);
    chain->SetChainExitServerId(exitId);
    return chain;
}

// The real connect probe and the real ping probe sit behind the service; only the echo below the
// ping probe is fake. Tests script m_echo and read the hosts it was asked for to tell which probe
// ran.
class LatencyProbes : public ::testing::Test
{
protected:
    std::shared_ptr<FakeIcmpEcho> m_echo = std::make_shared<FakeIcmpEcho>();
    std::shared_ptr<TcpConnectProbeService> m_tcp = std::make_shared<TcpConnectProbeService>();
    std::shared_ptr<PingProbeService> m_ping = std::make_shared<PingProbeService>(m_echo);
    LatencyProbeService m_service{m_tcp, m_ping};
};

TEST_F(LatencyProbes, NoServerOrAnUnresolvableChainFailsWithoutNetwork)
{
    const LatencyProbeService::ServerList none;
    EXPECT_EQ(TestSupport::Await(m_service.ProbeAsync(nullptr, none, 3s)), LatencyProbeResult::Failed());
    const auto chain = Chain(QStringLiteral("missing-entry"), QStringLiteral("missing-exit"));
    // The list holds the chain itself but neither of its ends, so there is no host to measure.
    EXPECT_EQ(TestSupport::Await(m_service.ProbeAsync(chain, {chain}, 3s)), LatencyProbeResult::Failed());
    EXPECT_TRUE(m_echo->Hosts.isEmpty());
}

struct ProtocolCase
{
    const char* protocol;
    // True when the protocol is expected to be measured by echo, false for a TCP connect.
    bool echo;
};

class ProbeChoice
    : public LatencyProbes
    , public ::testing::WithParamInterface<ProtocolCase>
{};

TEST_P(ProbeChoice, UdpProtocolsArePingedOthersConnected)
{
    QTcpServer listener;
    // Port 0 lets the system pick a free port. The test never takes the connection, since the
    // kernel completes the handshake for a listening socket by itself.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    // 7 ms is a scripted value, so finding it in the result proves that the time came from the
    // echo. The connect branch measures real time and checks only that no echo was sent.
    m_echo->Reply = IcmpEchoReply{IcmpEchoStatus::Success, 7ms, {}};
    const auto server = Server(QString::fromLatin1(GetParam().protocol), QStringLiteral("127.0.0.1"), listener.serverPort());
    const LatencyProbeResult result = TestSupport::Await(m_service.ProbeAsync(server, {server}, 3s));
    EXPECT_EQ(result.Status, LatencyProbeStatus::Success);
    if (GetParam().echo) {
        EXPECT_EQ(m_echo->Hosts, QStringList{QStringLiteral("127.0.0.1")});
        EXPECT_EQ(result.Milliseconds, 7);
    } else {
        EXPECT_TRUE(m_echo->Hosts.isEmpty());
    }
}

// The differing spellings show that letter case does not matter, and the empty protocol shows that
// anything not known as UDP is connected.
INSTANTIATE_TEST_SUITE_P(Protocols, ProbeChoice,
                         ::testing::Values(ProtocolCase{"hysteria2", true}, ProtocolCase{"Hysteria2", true},
                                           ProtocolCase{"HYSTERIA2", true}, ProtocolCase{"WireGuard", true},
                                           ProtocolCase{"wireguard", true}, ProtocolCase{"vless", false}, ProtocolCase{"", false},
                                           ProtocolCase{"ss", false}));

TEST_F(LatencyProbes, ChainIsMeasuredAtItsEntryOnly)
{
    // The two ends differ in host and protocol, so the recorded host shows which of them was
    // probed.
    const auto entry = Server(QStringLiteral("hysteria2"), QStringLiteral("127.0.0.2"), 443, QStringLiteral("entry"));
    const auto exit = Server(QStringLiteral("vless"), QStringLiteral("127.0.0.3"), 443, QStringLiteral("exit"));
    const auto chain = Chain(QStringLiteral("entry"), QStringLiteral("exit"));
    // 1500 microseconds are 1.5 ms, which rounds to the even neighbour 2.
    m_echo->Reply = IcmpEchoReply{IcmpEchoStatus::Success, 1500us, {}};
    const LatencyProbeResult result = TestSupport::Await(m_service.ProbeAsync(chain, {entry, exit, chain}, 3s));
    EXPECT_EQ(result, LatencyProbeResult::Success(2));
    EXPECT_EQ(m_echo->Hosts, QStringList{QStringLiteral("127.0.0.2")});
    // A single entry of 3000 ms shows that one echo was sent and that it got the caller's whole
    // timeout.
    EXPECT_EQ(m_echo->Timeouts, QList<std::chrono::milliseconds>{3000ms});
}

TEST_F(LatencyProbes, ConnectProbeAgainstLoopback)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const int open = listener.serverPort();
    // Listening and then closing yields a port where a connect is refused. The first listener
    // still holds its own port, so the two numbers differ.
    QTcpServer closedOne;
    ASSERT_TRUE(closedOne.listen(QHostAddress::LocalHost, 0));
    const int closed = closedOne.serverPort();
    closedOne.close();

    const LatencyProbeResult success = TestSupport::Await(m_tcp->ProbeAsync(QStringLiteral("127.0.0.1"), open, 3s));
    EXPECT_EQ(success.Status, LatencyProbeStatus::Success);
    ASSERT_TRUE(success.Milliseconds.has_value());
    // A loopback connect can take less than half a millisecond, so 0 is a valid result.
    EXPECT_GE(*success.Milliseconds, 0);
    EXPECT_EQ(TestSupport::Await(m_tcp->ProbeAsync(QStringLiteral("localhost"), open, 3s)).Status, LatencyProbeStatus::Success);

    struct Case
    {
        QString host;
        int port;
    };
    // Port 0 and 65536 lie just outside the valid range of 1 to 65535. Blank hosts are paired with
    // the open port, so only the host can make them fail.
    for (const Case& c : {Case{QStringLiteral("127.0.0.1"), 0}, Case{QStringLiteral("127.0.0.1"), 65536}, Case{QStringLiteral("  "), open},
                          Case{QString(), open}, Case{QStringLiteral("127.0.0.1"), closed}}) {
        EXPECT_EQ(TestSupport::Await(m_tcp->ProbeAsync(c.host, c.port, 3s)), LatencyProbeResult::Failed())
            << c.host.toStdString() << ":" << c.port;
    }
}

TEST_F(LatencyProbes, ConnectProbeTimesOutOnASilentPort)
{
    const SilentPort silent;
    ASSERT_GT(silent.Port(), 0);
    // A port that does not answer must end as TimedOut, distinct from the Failed of a refused
    // connect. The short limit keeps the test quick.
    EXPECT_EQ(TestSupport::Await(m_tcp->ProbeAsync(QStringLiteral("127.0.0.1"), silent.Port(), 300ms)), LatencyProbeResult::TimedOut());
}

TEST_F(LatencyProbes, CancellingTheCallerTokenEndsTheProbeAsCancelled)
{
    const SilentPort silent;
    ASSERT_GT(silent.Port(), 0);
    // Keeps the fake from answering, so the echo round is still pending when the cancel arrives.
    // The connect round gets the same effect from the silent port.
    m_echo->Hang = true;
    for (bool echo : {false, true}) {
        CancellationSource source;
        // 100 ms is far below the 3 s timeout, so a probe that ignored the token would end as
        // TimedOut and not throw.
        QTimer::singleShot(100, [&source] { source.cancel(); });
        const auto server
            = Server(echo ? QStringLiteral("hysteria2") : QStringLiteral("vless"), QStringLiteral("127.0.0.1"), silent.Port());
        EXPECT_THROW(TestSupport::Await(m_service.ProbeAsync(server, {server}, 3s, source.token())), OperationCanceledError)
            << (echo ? "echo" : "connect");
    }
    // Only the second round uses the echo, so exactly one cancel must have reached the fake.
    EXPECT_EQ(m_echo->Cancels.load(), 1);
}

TEST_F(LatencyProbes, EchoRepliesMapToStatuses)
{
    struct Case
    {
        IcmpEchoReply reply;
        LatencyProbeResult expected;
    };
    // 2.5 ms becomes 2 and 3.5 ms becomes 4. Rounding halves up would give 3 for the first, and
    // cutting off would give 3 for the second.
    const Case cases[] = {
        {{IcmpEchoStatus::Success, 2500us, {}}, LatencyProbeResult::Success(2)},
        {{IcmpEchoStatus::Success, 3500us, {}}, LatencyProbeResult::Success(4)},
        {{IcmpEchoStatus::TimedOut, {}, QStringLiteral("no reply")}, LatencyProbeResult::TimedOut()},
        {{IcmpEchoStatus::Failed, {}, QStringLiteral("destination unreachable (type 3, code 1)")}, LatencyProbeResult::Failed()},
    };
    for (const Case& c : cases) {
        m_echo->Reply = c.reply;
        EXPECT_EQ(TestSupport::Await(m_ping->ProbeAsync(QStringLiteral("127.0.0.1"), 3s)), c.expected) << c.reply.Error.toStdString();
    }
    // A blank host fails although the last scripted reply would also give Failed, so this line
    // alone does not show whether an echo was sent.
    EXPECT_EQ(TestSupport::Await(m_ping->ProbeAsync(QStringLiteral(" "), 3s)), LatencyProbeResult::Failed());
}

// The input is in nanoseconds. The largest 64-bit value is about 9.2 trillion ms, beyond the range
// of int, so it has to be clamped instead of wrapping to a wrong or negative time.
TEST(LatencyRounding, HalvesGoToEvenAndLargeTimesSaturate)
{
    EXPECT_EQ(TcpConnectProbeService::RoundMilliseconds(2'500'000), 2);
    EXPECT_EQ(TcpConnectProbeService::RoundMilliseconds(3'500'000), 4);
    EXPECT_EQ(TcpConnectProbeService::RoundMilliseconds(3'499'999), 3);
    EXPECT_EQ(TcpConnectProbeService::RoundMilliseconds(0), 0);
    EXPECT_EQ(TcpConnectProbeService::RoundMilliseconds(std::numeric_limits<qint64>::max()), std::numeric_limits<int>::max());
}

// The parameter is true for IPv6 and false for IPv4.
class RealIcmpEcho : public ::testing::TestWithParam<bool>
{};

TEST_P(RealIcmpEcho, LoopbackAnswers)
{
    const bool ipv6 = GetParam();
    // Whether a process may open ICMP sockets depends on the machine's settings and its rights, so
    // a refusal skips the test rather than failing it.
    if (!LinuxIcmpEcho::CanOpenSocket(ipv6))
        GTEST_SKIP() << "this machine allows neither datagram nor raw ICMP" << (ipv6 ? "v6" : "") << " sockets";
    PingProbeService ping(std::make_shared<LinuxIcmpEcho>());
    const LatencyProbeResult result = TestSupport::Await(ping.ProbeAsync(ipv6 ? QStringLiteral("::1") : QStringLiteral("127.0.0.1"), 3s));
    EXPECT_EQ(result.Status, LatencyProbeStatus::Success);
    EXPECT_TRUE(result.Milliseconds.has_value());
}

INSTANTIATE_TEST_SUITE_P(Families, RealIcmpEcho, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("IPv6") : std::string("IPv4"); });

TEST(RealIcmpEchoCancel, CancelEndsAPendingEcho)
{
    if (!LinuxIcmpEcho::CanOpenSocket(false))
        GTEST_SKIP() << "this machine allows neither datagram nor raw ICMP sockets";
    LinuxIcmpEcho echo;
    const auto sender = echo.CreateSender();
    // The cancel comes before the send, so the sender has to remember it and end the later
    // SendAsync as Canceled instead of waiting for a reply.
    sender->Cancel();
    const IcmpEchoReply reply = TestSupport::Await(sender->SendAsync(QStringLiteral("127.0.0.1"), 3000ms));
    EXPECT_EQ(reply.Status, IcmpEchoStatus::Canceled);
}

} // namespace
