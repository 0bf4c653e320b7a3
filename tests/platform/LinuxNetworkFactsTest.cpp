/*
 * Checks how network facts are read from Linux: gateways and capabilities from sample text in the
 * kernel's /proc format, so the results do not depend on the machine, and the loopback interface
 * from the running system. The parsers return gateways grouped by interface name.
 */
#include "platform/linux/LinuxNetworkInterfaces.h"
#include "platform/linux/LinuxPrivilege.h"

#include <gtest/gtest.h>

TEST(LinuxNetworkFactsTest, ReadsIPv4GatewaysFromTheRouteTable)
{
    // IPv4 addresses are hex with the bytes reversed: 0101A8C0 reads from the back as C0 A8 01 01,
    // which is 192.168.1.1. Flags 0003 mean up and gateway, 0001 only up. The last row is no
    // default route and has a blank before its gateway, yet it counts.
    const QString text = QStringLiteral("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                                        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                                        "wlan0\t00000000\t01000A0A\t0001\t0\t0\t600\t00000000\t0\t0\t0\n"
                                        "wlan0\t0000000A\t FE00000A\t0003\t0\t0\t600\t000000FF\t0\t0\t0\n");
    const auto gateways = LinuxNetworkInterfaces::ParseIPv4Gateways(text);
    EXPECT_EQ(gateways.value(QStringLiteral("eth0")), QList<QHostAddress>{QHostAddress(QStringLiteral("192.168.1.1"))});
    // A row without the gateway flag names no gateway.
    EXPECT_EQ(gateways.value(QStringLiteral("wlan0")), QList<QHostAddress>{QHostAddress(QStringLiteral("10.0.0.254"))});
}

TEST(LinuxNetworkFactsTest, ReadsIPv6GatewaysFromTheRouteTable)
{
    // IPv6 addresses stand in normal byte order. The flags come just before the interface name:
    // 00000003 has the gateway bit, 00000001 does not.
    const QString text = QStringLiteral("00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                        "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n"
                                        "20010db8000000000000000000000000 40 00000000000000000000000000000000 00 "
                                        "00000000000000000000000000000000 00000100 00000001 00000000 00000001 eth0\n");
    const auto gateways = LinuxNetworkInterfaces::ParseIPv6Gateways(text);
    EXPECT_EQ(gateways.value(QStringLiteral("eth0")), QList<QHostAddress>{QHostAddress(QStringLiteral("fe80::1"))});
}

TEST(LinuxNetworkFactsTest, NetAdminCapabilityCountsAsElevated)
{
    // The mask is hex and CAP_NET_ADMIN is bit 12, so 1000 has it and 800, which is bit 11, does
    // not. Only the effective set counts; the same bit in CapPrm is not enough.
    EXPECT_TRUE(LinuxPrivilege::HasNetAdmin(QStringLiteral("Name:\tx\nCapEff:\t0000000000001000\n")));
    EXPECT_FALSE(LinuxPrivilege::HasNetAdmin(QStringLiteral("CapEff:\t0000000000000800\n")));
    EXPECT_FALSE(LinuxPrivilege::HasNetAdmin(QStringLiteral("CapPrm:\t0000000000001000\n")));
}

TEST(LinuxNetworkFactsTest, EnumeratesTheLoopbackInterfaceAsLoopback)
{
    LinuxNetworkInterfaces interfaces;
    const auto all = interfaces.Enumerate();
    ASSERT_TRUE(all.has_value());
    const auto it = std::find_if(all->begin(), all->end(), [](const NetworkInterfaceFacts& f) { return f.Name == QLatin1String("lo"); });
    // Must stop the test when lo is absent, because the next line reads through the iterator.
    ASSERT_NE(it, all->end());
    EXPECT_EQ(it->Type, NetworkInterfaceFacts::TypeLoopback);
}
