/*
 * Lists the machine's network interfaces by combining what Qt reports with details from sysfs and
 * the kernel's route tables in /proc. Enumerate reads both route tables once, turns them into
 * gateway lists keyed by interface name, then fills one record per interface with the help of
 * TypeOf and DriverOf. The two parsers work on plain text and touch no files, so they can be run
 * on sample input. Details that cannot be read become empty or zero values and do not stop the
 * listing.
 */
#include "platform/linux/LinuxNetworkInterfaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QRegularExpression>

namespace {
// ARPHRD_* link types that carry tunnels.
constexpr int kArpTunnel = 768;
constexpr int kArpTunnel6 = 769;
constexpr int kArpSit = 776;
constexpr int kArpIpGre = 778;
constexpr int kArpIp6Gre = 823;
constexpr int kArpNone = 65534; // tun devices and WireGuard
constexpr int kArpPpp = 512;
constexpr unsigned kRtfGateway = 0x2;
constexpr unsigned kRtfUp = 0x1;

// A missing or unreadable attribute gives an empty string, which then fails the callers' number
// conversion, so they need no separate error path.
QString ReadSysText(const QString& name, const char* leaf)
{
    QFile file(QStringLiteral("/sys/class/net/") + name + QLatin1Char('/') + QLatin1String(leaf));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

QString ReadProcText(const char* path)
{
    QFile file{QString::fromLatin1(path)};
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}

// The order of the tests decides the result. Tunnel signs come before Qt's own type because a tap
// device looks like Ethernet, and wireless is tested before Ethernet for the same reason.
int TypeOf(const QNetworkInterface& iface)
{
    if (iface.flags().testFlag(QNetworkInterface::IsLoopBack) || iface.type() == QNetworkInterface::Loopback)
        return NetworkInterfaceFacts::TypeLoopback;
    const QString name = iface.name();
    if (QFileInfo::exists(QStringLiteral("/sys/class/net/") + name + QStringLiteral("/tun_flags")))
        return NetworkInterfaceFacts::TypeTunnel;
    bool ok = false;
    const int arp = ReadSysText(name, "type").toInt(&ok);
    if (ok) {
        switch (arp) {
        case kArpTunnel:
        case kArpTunnel6:
        case kArpSit:
        case kArpIpGre:
        case kArpIp6Gre:
        case kArpNone:
            return NetworkInterfaceFacts::TypeTunnel;
        case kArpPpp:
            return NetworkInterfaceFacts::TypePpp;
        default:
            break;
        }
    }
    if (iface.type() == QNetworkInterface::Wifi
        || QFileInfo::exists(QStringLiteral("/sys/class/net/") + name + QStringLiteral("/wireless")))
        return NetworkInterfaceFacts::TypeWireless;
    if (iface.type() == QNetworkInterface::Ethernet)
        return NetworkInterfaceFacts::TypeEthernet;
    return NetworkInterfaceFacts::TypeOther;
}

// The driver link's target ends in the driver's name: a link to ".../drivers/e1000e" gives
// "e1000e". Virtual interfaces usually have no device folder, so tun and tap devices are
// recognised by tun_flags and others give an empty string.
QString DriverOf(const QString& name)
{
    const QFileInfo driver(QStringLiteral("/sys/class/net/") + name + QStringLiteral("/device/driver"));
    if (driver.isSymLink())
        return QFileInfo(driver.symLinkTarget()).fileName();
    if (QFileInfo::exists(QStringLiteral("/sys/class/net/") + name + QStringLiteral("/tun_flags")))
        return QStringLiteral("tun");
    return {};
}
} // namespace

// Columns used are the interface (0), gateway (2) and flags (3), the numbers in hexadecimal. Flags
// 0003 pass, being up and via a gateway; 0001, a directly connected network, is skipped.
QHash<QString, QList<QHostAddress>> LinuxNetworkInterfaces::ParseIPv4Gateways(const QString& procNetRoute)
{
    QHash<QString, QList<QHostAddress>> result;
    const QStringList lines = procNetRoute.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        const QStringList f = lines[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (f.size() < 4)
            continue;
        bool okGateway = false;
        bool okFlags = false;
        const quint32 gateway = f[2].toUInt(&okGateway, 16);
        const unsigned flags = f[3].toUInt(&okFlags, 16);
        if (!okGateway || !okFlags || !(flags & kRtfGateway) || !(flags & kRtfUp) || gateway == 0)
            continue;
        // The kernel prints the address in host (little-endian) byte order.
        const quint32 value = ((gateway & 0xffu) << 24) | ((gateway & 0xff00u) << 8) | ((gateway >> 8) & 0xff00u) | (gateway >> 24);
        const QHostAddress address(value);
        auto& list = result[f[0]];
        // Several routes can share one gateway, which is listed once per interface.
        if (!list.contains(address))
            list.append(address);
    }
    return result;
}

// This table has no heading line, so parsing starts at the first one. Columns used are the next
// hop (4), flags (8) and interface (9).
QHash<QString, QList<QHostAddress>> LinuxNetworkInterfaces::ParseIPv6Gateways(const QString& procNetIpv6Route)
{
    QHash<QString, QList<QHostAddress>> result;
    for (const QString& line : procNetIpv6Route.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (f.size() < 10 || f[4].size() != 32)
            continue;
        bool ok = false;
        const unsigned flags = f[8].toUInt(&ok, 16);
        if (!ok || !(flags & kRtfGateway) || !(flags & kRtfUp))
            continue;
        Q_IPV6ADDR raw{};
        bool valid = true;
        // The next hop is 32 hex digits without colons, already in network order, so each pair
        // gives one byte; the first bad pair ends the loop and drops the line.
        for (int b = 0; b < 16 && valid; ++b)
            raw[b] = quint8(f[4].mid(b * 2, 2).toUInt(&valid, 16));
        if (!valid)
            continue;
        const QHostAddress address(raw);
        if (address.isNull() || address == QHostAddress(QHostAddress::AnyIPv6))
            continue;
        auto& list = result[f[9]];
        if (!list.contains(address))
            list.append(address);
    }
    return result;
}

// Returns nullopt only when Qt finds nothing and sysfs has no network folder either; otherwise an
// empty list means there are no interfaces.
std::optional<QList<NetworkInterfaceFacts>> LinuxNetworkInterfaces::Enumerate()
{
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    if (all.isEmpty() && !QDir(QStringLiteral("/sys/class/net")).exists())
        return std::nullopt;
    const auto v4 = ParseIPv4Gateways(ReadProcText("/proc/net/route"));
    const auto v6 = ParseIPv6Gateways(ReadProcText("/proc/net/ipv6_route"));
    QList<NetworkInterfaceFacts> result;
    for (const QNetworkInterface& iface : all) {
        NetworkInterfaceFacts facts;
        facts.Name = iface.name();
        facts.Description = DriverOf(facts.Name);
        facts.Type = TypeOf(iface);
        // Up is the administrative setting and running means the link is operational; a port
        // without a cable can be up but not running.
        facts.IsUp = iface.flags().testFlag(QNetworkInterface::IsUp) && iface.flags().testFlag(QNetworkInterface::IsRunning);
        bool ok = false;
        const qint64 mbits = ReadSysText(facts.Name, "speed").toLongLong(&ok);
        // sysfs gives megabits per second, so 1000 becomes 1000000000. An unknown speed may read
        // as -1 or not at all, and both give 0.
        facts.Speed = ok && mbits > 0 ? mbits * 1000 * 1000 : 0;
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            facts.UnicastAddresses.append(entry.ip());
        facts.GatewayAddresses = v4.value(facts.Name) + v6.value(facts.Name);
        result.append(facts);
    }
    return result;
}
