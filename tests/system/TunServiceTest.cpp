/*
 * Drives TunService through fake backends for routes, privilege, commands and interfaces, then
 * checks what those fakes recorded. The fixture holds the fakes in shared pointers, and Make
 * builds a service from whatever they point to at that moment, so a test that swaps a fake does so
 * before calling Make. Clean-up has two paths: in process when elevated, and a batch of shell
 * commands when not elevated or when a step fails. Later tests cover address parsing, the choice
 * of outbound and LAN interfaces, the device check and the awaitable variants. The installed LAN
 * backend is static state shared by the process, unlike the fixture's fakes.
 */
#include "system/TunService.h"

#include "fakes/FakeElevatedCommandRunner.h"
#include "fakes/FakeNetworkControl.h"
#include "fakes/FakeNetworkInterfaces.h"
#include "fakes/FakePrivilege.h"
#include "support/AwaitTask.h"
#include "support/TestEnvironment.h"
#include "system/TunCommandRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

namespace {
constexpr std::uint32_t kTun = 7;
constexpr std::uint32_t kEth = 2;
using F = NetworkInterfaceFacts;

// Notes the thread the batch runs on.
class ThreadNotingRunner : public FakeElevatedCommandRunner
{
public:
    // Stays null until Run is called, which lets a test tell a batch that never ran from one that
    // ran on some other thread.
    QThread* Thread = nullptr;
    CommandRunResult Run(const QString& program, const QStringList& arguments, bool elevate, int timeoutMs) override
    {
        Thread = QThread::currentThread();
        return FakeElevatedCommandRunner::Run(program, arguments, elevate, timeoutMs);
    }
};

class TunServiceTest : public ::testing::Test
{
protected:
    // The log sink captures this, so a service and any work it still has running must not outlive
    // the fixture. The device path lies under the test root, which lets a test create that file
    // itself.
    TunService Make()
    {
        return TunService(
            [this](const QString& line) { log.append(line); },
            TunService::Backends{network, privilege, runner, interfaces, TestEnvironment::Root() + QStringLiteral("/dev-net-tun")});
    }

    // A set makes the comparison independent of route order. It also folds duplicates, so a route
    // listed twice would look the same as one listed once.
    QSet<QString> RemainingRoutes() const
    {
        QSet<QString> out;
        for (const RouteRow& r : network->Routes)
            out.insert(FakeNetworkControl::Describe(r));
        return out;
    }

    void AddSessionRoutes()
    {
        // Interfaces are replaced while routes are appended, so a test that changes the adapters
        // has to do so after this call, and a second call on the same fake would double the
        // routes.
        network->Interfaces = {{QStringLiteral("xray-tun"), kTun}, {QStringLiteral("eth0"), kEth}};
        for (const auto& [dest, prefix, index] : std::initializer_list<std::tuple<const char*, int, std::uint32_t>>{
                 // removed: the TUN-only routes on the adapter ...
                 {"0.0.0.0", 0, kTun},
                 {"::", 0, kTun},
                 // ... and the any-interface routes wherever they are
                 {"0.0.0.0", 1, kTun},
                 {"128.0.0.0", 1, kEth},
                 {"203.0.113.5", 32, kEth},
                 {"223.5.5.5", 32, kEth},
                 {"119.29.29.29", 32, kTun},
                 // kept
                 {"0.0.0.0", 0, kEth},
                 {"::", 0, kEth},
                 {"10.9.0.0", 16, kTun},
                 {"0.0.0.0", 2, kTun},
                 {"203.0.113.6", 32, kEth},
             })
            network->Routes.append(FakeNetworkControl::Row(QString::fromLatin1(dest), prefix, index));
    }

    // Written out by hand rather than derived from the table, so it has to change together with
    // the rows marked as kept.
    static QSet<QString> Kept()
    {
        return {QStringLiteral("0.0.0.0/0@2"), QStringLiteral("::/0@2"), QStringLiteral("10.9.0.0/16@7"), QStringLiteral("0.0.0.0/2@7"),
                QStringLiteral("203.0.113.6/32@2")};
    }

    std::shared_ptr<FakeNetworkControl> network = std::make_shared<FakeNetworkControl>();
    // Starts out elevated, so a test that says nothing about privilege takes the in-process path.
    std::shared_ptr<FakePrivilege> privilege = std::make_shared<FakePrivilege>(true);
    std::shared_ptr<FakeElevatedCommandRunner> runner = std::make_shared<FakeElevatedCommandRunner>();
    std::shared_ptr<FakeNetworkInterfaces> interfaces = std::make_shared<FakeNetworkInterfaces>();
    QStringList log;
};
} // namespace

TEST_F(TunServiceTest, ElevatedCleanupRemovesExactlyTheSessionRoutesInProcess)
{
    AddSessionRoutes();
    Make().CleanupTunRoutes(QStringLiteral("203.0.113.5"));
    EXPECT_EQ(RemainingRoutes(), Kept());
    EXPECT_EQ(network->DnsCleared, QList<std::uint32_t>{kTun});
    // An empty call list shows that success in process ends the clean-up: the batch is a fallback,
    // not a second pass.
    EXPECT_TRUE(runner->Calls.isEmpty());
}

TEST_F(TunServiceTest, AHostNameServerGetsNoHostRoute)
{
    AddSessionRoutes();
    Make().CleanupTunRoutes(QStringLiteral("vpn.example.com"));
    EXPECT_EQ(RemainingRoutes(), Kept() + QSet<QString>{QStringLiteral("203.0.113.5/32@2")});
    const auto batch = TunService::BuildCleanupBatch(QStringLiteral("vpn.example.com"));
    for (const QStringList& command : batch)
        EXPECT_FALSE(command.join(QLatin1Char(' ')).contains(QLatin1String("vpn"))) << command.join(QLatin1Char(' ')).toStdString();
}

TEST_F(TunServiceTest, WithoutTheAdapterOnlyAnyInterfaceRoutesGo)
{
    AddSessionRoutes();
    network->Interfaces.remove(QStringLiteral("xray-tun"));
    Make().CleanupTunRoutes(QStringLiteral("203.0.113.5"));
    const QSet<QString> expected = Kept() + QSet<QString>{QStringLiteral("0.0.0.0/0@7"), QStringLiteral("::/0@7")};
    EXPECT_EQ(RemainingRoutes(), expected);
    EXPECT_TRUE(network->DnsCleared.isEmpty());
    EXPECT_TRUE(runner->Calls.isEmpty());
}

TEST_F(TunServiceTest, FallsBackToTheBatchWhenTheInProcessCleanupFails)
{
    struct Case
    {
        const char* name;
        bool elevated;
        bool readFails;
        bool dnsClears;
        // Means that a clear was attempted, not that it worked: the last row expects a recorded
        // clear although the fake refuses it.
        bool expectDnsClear;
        // The batch runs in each row; this is only the Elevate flag it must carry. A process that
        // is already elevated runs it without asking again.
        bool expectElevatedBatch;
    };
    const Case cases[] = {
        {"not elevated: straight to the elevated batch", false, false, true, false, true},
        {"elevated, route table unreadable", true, true, true, true, false},
        {"elevated, DNS clear refused", true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh fakes for each row, because routes, recorded clears and calls pile up and the
        // checks below count from zero. Make comes later, so the service gets the new ones.
        network = std::make_shared<FakeNetworkControl>();
        runner = std::make_shared<FakeElevatedCommandRunner>();
        AddSessionRoutes();
        privilege->Elevated = c.elevated;
        network->ReadFails = c.readFails;
        network->DnsClearResult = c.dnsClears;
        Make().CleanupTunRoutes(QStringLiteral("203.0.113.5"));
        // Without elevation not even one deletion may be tried in process. The elevated rows leave
        // the number of deletions open.
        if (!c.elevated) {
            EXPECT_EQ(network->DeleteCalls, 0);
        }
        EXPECT_EQ(!network->DnsCleared.isEmpty(), c.expectDnsClear);
        // Has to be an ASSERT: front() on an empty list is undefined, so the row must stop here
        // when no batch ran.
        ASSERT_EQ(runner->Calls.size(), 1);
        EXPECT_EQ(runner->Calls.front().Elevate, c.expectElevatedBatch);
        EXPECT_EQ(runner->Calls.front().Arguments,
                  TunCommandRunner::BuildShellArguments(TunService::BuildCleanupBatch(QStringLiteral("203.0.113.5"))));
    }
}

TEST_F(TunServiceTest, AFailedDeletionStillClearsDnsAndRunsTheBatch)
{
    AddSessionRoutes();
    network->FailingDeletes = {QStringLiteral("128.0.0.0/1")};
    Make().CleanupTunRoutes(QStringLiteral("203.0.113.5"));
    EXPECT_EQ(network->DnsCleared, QList<std::uint32_t>{kTun});
    EXPECT_EQ(RemainingRoutes(), Kept() + QSet<QString>{QStringLiteral("128.0.0.0/1@2")});
    ASSERT_EQ(runner->Calls.size(), 1);
    EXPECT_FALSE(runner->Calls.front().Elevate);
}

TEST_F(TunServiceTest, TheBatchMirrorsTheInProcessCleanup)
{
    auto c = [](std::initializer_list<const char*> parts) {
        QStringList l;
        for (const char* p : parts)
            l.append(QString::fromLatin1(p));
        return l;
    };
    // Nine is the full list of eleven below minus the two commands for the server address, one
    // bound to the adapter and one not.
    EXPECT_EQ(TunService::BuildCleanupBatch(QStringLiteral(" 203.0.113.5 ")).size(), 9); // blanks around: not an address
    // The classic short form: 0x7f is 127 and the single 1 fills the remaining three bytes, giving
    // 127.0.0.1. The comparison covers order as well, with the adapter-bound deletions ahead of
    // the unbound ones and the DNS revert last.
    EXPECT_EQ(TunService::BuildCleanupBatch(QStringLiteral("0x7f.1")),
              (QList<QStringList>{
                  c({"ip", "-4", "route", "del", "0.0.0.0/0", "dev", "xray-tun"}),
                  c({"ip", "-4", "route", "del", "0.0.0.0/1", "dev", "xray-tun"}),
                  c({"ip", "-4", "route", "del", "128.0.0.0/1", "dev", "xray-tun"}),
                  c({"ip", "-6", "route", "del", "::/0", "dev", "xray-tun"}),
                  c({"ip", "-4", "route", "del", "0.0.0.0/1"}),
                  c({"ip", "-4", "route", "del", "128.0.0.0/1"}),
                  // only the canonical dotted form ever reaches a command
                  c({"ip", "-4", "route", "del", "127.0.0.1/32", "dev", "xray-tun"}),
                  c({"ip", "-4", "route", "del", "127.0.0.1/32"}),
                  c({"ip", "-4", "route", "del", "223.5.5.5/32"}),
                  c({"ip", "-4", "route", "del", "119.29.29.29/32"}),
                  c({"resolvectl", "revert", "xray-tun"}),
              }));
}

TEST_F(TunServiceTest, SafeIPv4AddressesOnly)
{
    EXPECT_EQ(TunService::TryParseSafeIPv4Address(QStringLiteral("8.8.8.8")), QStringLiteral("8.8.8.8"));
    // A leading zero means octal, so 010 is 8. The result is the address rewritten in decimal, not
    // the text that came in.
    EXPECT_EQ(TunService::TryParseSafeIPv4Address(QStringLiteral("010.0.0.1")), QStringLiteral("8.0.0.1"));
    for (const QString& bad : {QString(), QStringLiteral("  "), QStringLiteral("::1"), QStringLiteral("example.com"),
                               QStringLiteral("1.2.3.4; reboot"), QStringLiteral("1.2.3.4/8")})
        EXPECT_FALSE(TunService::TryParseSafeIPv4Address(bad).has_value()) << bad.toStdString();
}

// Differs from the route clean-up when not elevated: that one asks for an elevated batch, this one
// does nothing. Only a refused clear leads to a batch here.
TEST_F(TunServiceTest, ResetTunDnsServers)
{
    struct Case
    {
        const char* name;
        bool elevated;
        bool adapter;
        bool clears;
        bool expectClear;
        bool expectBatch;
    };
    const Case cases[] = {
        {"not elevated: nothing at all", false, true, true, false, false},
        {"no adapter counts as done", true, false, true, false, false},
        {"cleared in process", true, true, true, true, false},
        {"clear refused: batch without elevation", true, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        network = std::make_shared<FakeNetworkControl>();
        runner = std::make_shared<FakeElevatedCommandRunner>();
        if (c.adapter)
            network->Interfaces.insert(QStringLiteral("xray-tun"), kTun);
        network->DnsClearResult = c.clears;
        // The privilege fake is shared by all rows, so each row must set it or it would inherit
        // the value of the row before.
        privilege->Elevated = c.elevated;
        Make().ResetTunDnsServers();
        EXPECT_EQ(!network->DnsCleared.isEmpty(), c.expectClear);
        ASSERT_EQ(runner->Calls.size(), c.expectBatch ? 1 : 0);
        if (c.expectBatch) {
            EXPECT_FALSE(runner->Calls.front().Elevate);
            EXPECT_EQ(runner->Calls.front().Arguments, TunCommandRunner::BuildShellArguments(TunService::BuildDnsResetBatch()));
        }
    }
}

TEST_F(TunServiceTest, RecognisesTunLikeInterfaces)
{
    struct Case
    {
        NetworkInterfaceFacts iface;
        bool tunLike;
    };
    // Each row isolates one reason: loopback type, tunnel type, the adapter's name in another
    // case, then two Ethernet adapters with plain names where only the last text can decide. The
    // final row has none of these.
    const Case cases[] = {
        {FakeNetworkInterfaces::Make(QStringLiteral("lo"), F::TypeLoopback, true, 0, {}, {}), true},
        {FakeNetworkInterfaces::Make(QStringLiteral("wg0"), F::TypeTunnel, true, 0, {}, {}), true},
        {FakeNetworkInterfaces::Make(QStringLiteral("XRAY-TUN"), F::TypeOther, true, 0, {}, {}), true},
        {FakeNetworkInterfaces::Make(QStringLiteral("a"), F::TypeEthernet, true, 0, {}, {}, QStringLiteral("my xray tunnel adapter")),
         true},
        {FakeNetworkInterfaces::Make(QStringLiteral("b"), F::TypeEthernet, true, 0, {}, {}, QStringLiteral("WINTUN")), true},
        {FakeNetworkInterfaces::Make(QStringLiteral("eth0"), F::TypeEthernet, true, 0, {}, {}, QStringLiteral("e1000e")), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TunService::IsTunLikeInterface(c.iface), c.tunLike) << c.iface.Name.toStdString();
}

TEST_F(TunServiceTest, ResolvesTheOutboundInterface)
{
    // Ten times slower than the wireless adapter below, so picking it shows that an IPv4 gateway
    // outranks speed.
    const auto eth = FakeNetworkInterfaces::Make(QStringLiteral("Eth0"), F::TypeEthernet, true, 100'000'000,
                                                 {QStringLiteral("192.168.1.5")}, {QStringLiteral("192.168.1.1")});
    const auto wifi = FakeNetworkInterfaces::Make(QStringLiteral("wlan0"), F::TypeWireless, true, 1'000'000'000,
                                                  {QStringLiteral("2001:db8::5")}, {QStringLiteral("2001:db8::1")});
    // The fastest of the three, so it would win on speed if its link-local addresses made it a
    // candidate.
    const auto linkLocalOnly = FakeNetworkInterfaces::Make(QStringLiteral("usb0"), F::TypeEthernet, true, 10'000'000'000,
                                                           {QStringLiteral("fe80::2")}, {QStringLiteral("fe80::1")});
    auto ethDown = eth;
    ethDown.IsUp = false;
    // Has an IPv4 gateway on purpose: only the rule against TUN-like adapters can keep it from
    // being chosen.
    const auto tun = FakeNetworkInterfaces::Make(QStringLiteral("xray-tun"), F::TypeTunnel, true, 0, {}, {QStringLiteral("10.0.0.1")});

    struct Case
    {
        const char* name;
        QList<NetworkInterfaceFacts> all;
        NullableString configured;
        NullableString expected;
    };
    // The expected adapter comes second in the lists that offer a choice, so simply taking the
    // first entry would fail.
    const Case cases[] = {
        {"configured name in another case", {wifi, eth}, QStringLiteral(" eth0 "), QStringLiteral("Eth0")},
        {"configured adapter down: automatic choice", {wifi, ethDown}, QStringLiteral("eth0"), QStringLiteral("wlan0")},
        {"IPv4 gateway beats speed", {wifi, eth}, std::nullopt, QStringLiteral("Eth0")},
        {"auto keyword", {wifi, eth}, QStringLiteral("auto"), QStringLiteral("Eth0")},
        {"link-local gateway without a global address is no candidate", {linkLocalOnly, wifi}, std::nullopt, QStringLiteral("wlan0")},
        {"TUN-like never chosen", {tun}, std::nullopt, std::nullopt},
        {"configured name that matches nothing falls back", {tun}, QStringLiteral("eth9"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interfaces->Interfaces = c.all;
        EXPECT_EQ(Make().ResolveOutboundInterface(c.configured), c.expected);
    }
    // A failed query is not an empty list. With nothing to check against, the configured name
    // comes back as given, whereas eth9 above was looked up, not found and dropped.
    interfaces->Interfaces = std::nullopt; // the query fails
    EXPECT_EQ(Make().ResolveOutboundInterface(QStringLiteral("eth7")), QStringLiteral("eth7"));
}

TEST_F(TunServiceTest, PicksTheLanDisplayAddress)
{
    // The two link-local addresses come first, so returning the first address of the chosen
    // interface would fail.
    const auto withGateway = FakeNetworkInterfaces::Make(
        QStringLiteral("eth0"), F::TypeEthernet, true, 0,
        {QStringLiteral("fe80::1"), QStringLiteral("169.254.3.3"), QStringLiteral("192.168.1.5")}, {QStringLiteral("192.168.1.1")});
    const auto noGatewayA = FakeNetworkInterfaces::Make(QStringLiteral("eth1"), F::TypeEthernet, true, 0, {QStringLiteral("10.1.0.2")}, {});
    const auto noGatewayB = FakeNetworkInterfaces::Make(QStringLiteral("eth2"), F::TypeEthernet, true, 0, {QStringLiteral("10.2.0.2")}, {});
    // Carries both an address and a gateway, so it would beat the gateway-less eth1 in the second
    // row if TUN-like adapters counted.
    const auto tun = FakeNetworkInterfaces::Make(QStringLiteral("xray-tun"), F::TypeTunnel, true, 0, {QStringLiteral("172.19.0.1")},
                                                 {QStringLiteral("172.19.0.2")});
    struct Case
    {
        const char* name;
        // The outer optional is the query itself: no value means it failed, while an empty list
        // would mean that it found no interfaces.
        std::optional<QList<NetworkInterfaceFacts>> all;
        NullableString expected;
    };
    const Case cases[] = {
        {"gateway interface wins", QList<NetworkInterfaceFacts>{noGatewayA, tun, withGateway}, QStringLiteral("192.168.1.5")},
        {"one gateway-less interface", QList<NetworkInterfaceFacts>{tun, noGatewayA}, QStringLiteral("10.1.0.2")},
        {"two gateway-less interfaces: ambiguous", QList<NetworkInterfaceFacts>{noGatewayA, noGatewayB}, std::nullopt},
        {"query fails", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interfaces->Interfaces = c.all;
        EXPECT_EQ(TunService::GetLanDisplayAddress(*interfaces), c.expected);
    }
}

TEST_F(TunServiceTest, TheTunDeviceStandsForTheDriver)
{
    TunService service = Make();
    // Needs the path to be absent at this point. The same service is asked again below, so it has
    // to look at the path each time rather than remember this answer.
    EXPECT_FALSE(service.IsTunDriverAvailable());
    QFile device(TestEnvironment::Root() + QStringLiteral("/dev-net-tun"));
    // Opening for writing creates the file. An ordinary empty file is enough, since the check does
    // not require a real device node.
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    device.close();
    EXPECT_TRUE(service.IsTunDriverAvailable());
    EXPECT_TRUE(service.EngineDirectory().endsWith(QLatin1String("/Assets/engine")));
}

TEST_F(TunServiceTest, AwaitableCleanUpsRunOnThePoolAndDoTheSameWork)
{
    AddSessionRoutes();
    // The temporary service lives until the end of the full statement, so it is still there while
    // Await waits for the task.
    TestSupport::Await(Make().CleanupTunRoutesAsync(QStringLiteral("203.0.113.5")));
    EXPECT_EQ(RemainingRoutes(), Kept());
    EXPECT_EQ(network->DnsCleared, QList<std::uint32_t>{kTun});

    // Not elevated: the batch runs, on a pool thread, and its lines reach the sink.
    auto noting = std::make_shared<ThreadNotingRunner>();
    // The fixture only knows the base type; the second pointer keeps access to Thread. The service
    // has to be made after this swap to get the new runner.
    runner = noting;
    privilege->Elevated = false;
    TunService service = Make();
    TestSupport::Await(service.CleanupTunRoutesAsync(QStringLiteral("203.0.113.5")));
    ASSERT_EQ(noting->Calls.size(), 1);
    EXPECT_TRUE(noting->Calls.front().Elevate);
    // Checked first because a null pointer would also differ from the application's thread and let
    // the next check pass without any run.
    ASSERT_NE(noting->Thread, nullptr);
    EXPECT_NE(noting->Thread, QCoreApplication::instance()->thread());
    EXPECT_FALSE(log.isEmpty());

    // Changed after the service was made: had it remembered the earlier value, the reset would do
    // nothing and the last check would find no clear.
    privilege->Elevated = true;
    network->Interfaces = {{QStringLiteral("xray-tun"), kTun}};
    // The first clean-up already recorded index 7; left in place, the list would read 7, 7 and the
    // comparison would fail.
    network->DnsCleared.clear();
    TestSupport::Await(service.ResetTunDnsServersAsync());
    EXPECT_EQ(network->DnsCleared, QList<std::uint32_t>{kTun});
}

TEST_F(TunServiceTest, TheStaticLanAddressAsksTheInstalledBackend)
{
    // The backend belongs to the process, so an earlier test may have left one installed. With
    // none, the answer is no address rather than a failure.
    TunService::setLanInterfaces(nullptr);
    EXPECT_EQ(TunService::GetLanDisplayAddress(), std::nullopt);
    F lan;
    lan.Name = QStringLiteral("eth0");
    lan.IsUp = true;
    lan.UnicastAddresses = {QHostAddress(QStringLiteral("192.168.1.5"))};
    lan.GatewayAddresses = {QHostAddress(QStringLiteral("192.168.1.1"))};
    interfaces->Interfaces = QList<F>{lan};
    TunService::setLanInterfaces(interfaces);
    EXPECT_EQ(TunService::GetLanDisplayAddress(), QStringLiteral("192.168.1.5"));
    // Uninstalls the fake so that later tests in this process do not get their LAN address from
    // this fixture's data.
    TunService::setLanInterfaces(nullptr);
}
