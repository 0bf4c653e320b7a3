/*
 * Picks the interface for outbound traffic, finds the LAN address to display, and removes the
 * routes and DNS settings of the TUN interface. The choices work on a snapshot from the interface
 * backend and share the same tests for tunnels and gateways. Clean-up first works in process
 * through TunNetworkInterop and falls back to a TunCommandRunner batch if that fails or throws;
 * the two paths carry matching route lists that must be changed together. Failures are logged and
 * not thrown by the public clean-up calls. The asynchronous forms run the same code on a copy of
 * the object.
 */
#include "system/TunService.h"

#include "config/XrayConfigBuilder.h"
#include "config/XrayConfigConstants.h"
#include "platform/IPrivilege.h"
#include "storage/AppPaths.h"
#include "storage/BlockingIo.h"
#include "system/AdminHelper.h"
#include "system/SystemLog.h"
#include "system/TunCommandRunner.h"
#include "system/TunNetworkInterop.h"
#include "util/IpAddressRules.h"
#include "util/TextRules.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <mutex>

namespace {
// A null address, as from text that could not be parsed, counts as unspecified.
bool IsUnspecifiedOrLoopback(const QHostAddress& a)
{
    return a.isNull() || a == QHostAddress(QHostAddress::AnyIPv4) || a == QHostAddress(QHostAddress::AnyIPv6) || a.isLoopback();
}

bool IsIPv4(const QHostAddress& a)
{
    return a.protocol() == QAbstractSocket::IPv4Protocol;
}

bool IsUsableLanIPv4Address(const QHostAddress& a)
{
    if (!IsIPv4(a) || a == QHostAddress(QHostAddress::AnyIPv4) || a.isLoopback())
        return false;
    return (a.toIPv4Address() & 0xffff0000u) != 0xa9fe0000u; // 169.254.0.0/16
}

// Guards the pointer only. Readers copy it under the lock and enumerate after releasing it.
std::mutex lanInterfacesLock;
std::shared_ptr<INetworkInterfaces> lanInterfaces;

// Names the failure of a guarded step once in the layer's log.
void logFailure(const char* what)
{
    // Rethrows the exception being handled to learn its type, so this may be called only from
    // inside a catch block; elsewhere the bare throw would end the program.
    try {
        throw;
    } catch (const std::exception& e) {
        qCWarning(lcSystem) << what << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcSystem) << what << "failed: unknown error";
    }
}

bool SamePrefix(const TunNetworkInterop::RouteEntry& entry, const QHostAddress& base, int prefixLength)
{
    return entry.PrefixLength == prefixLength && entry.Destination == base;
}
} // namespace

const QString& TunService::TunInterfaceName = XrayConfigConstants::TunInterfaceName;
const QStringList TunService::BootstrapDnsServers = {QStringLiteral("223.5.5.5"), QStringLiteral("119.29.29.29")};

TunService::TunService(LogSink log, Backends backends)
    : m_log(std::move(log))
    , m_backends(std::move(backends))
    , m_engineDirectory(AppPaths::EngineDirectory())
{
    Q_ASSERT(m_backends.Network && m_backends.Privilege && m_backends.Runner && m_backends.Interfaces);
    if (m_backends.TunDevicePath.isEmpty())
        m_backends.TunDevicePath = QStringLiteral("/dev/net/tun");
}

bool TunService::IsTunDriverAvailable() const
{
    return QFileInfo::exists(m_backends.TunDevicePath);
}

// One hit is enough. The name and description tests catch a tunnel that the system reports under
// some other type.
bool TunService::IsTunLikeInterface(const NetworkInterfaceFacts& iface)
{
    return iface.Type == NetworkInterfaceFacts::TypeLoopback || iface.Type == NetworkInterfaceFacts::TypeTunnel
        || TextRules::EqualsIgnoreCase(iface.Name, TunInterfaceName) || TextRules::ContainsIgnoreCase(iface.Description, u"Xray Tunnel")
        || TextRules::ContainsIgnoreCase(iface.Description, u"Wintun");
}

// Global means neither link-local nor loopback here, so a unique local address such as fd00::1
// passes too.
bool TunService::HasGlobalIPv6Address(const NetworkInterfaceFacts& iface)
{
    return std::any_of(iface.UnicastAddresses.begin(), iface.UnicastAddresses.end(), [](const QHostAddress& a) {
        return a.protocol() == QAbstractSocket::IPv6Protocol && !a.isLinkLocal() && !a.isLoopback();
    });
}

bool TunService::HasIPv4Gateway(const NetworkInterfaceFacts& iface)
{
    return std::any_of(iface.GatewayAddresses.begin(), iface.GatewayAddresses.end(),
                       [](const QHostAddress& g) { return IsIPv4(g) && g != QHostAddress(QHostAddress::AnyIPv4); });
}

bool TunService::IsAutomaticOutboundCandidate(const NetworkInterfaceFacts& iface)
{
    if (!iface.IsUp || IsTunLikeInterface(iface))
        return false;
    return std::any_of(iface.GatewayAddresses.begin(), iface.GatewayAddresses.end(), [&iface](const QHostAddress& g) {
        if (IsUnspecifiedOrLoopback(g))
            return false;
        // IPv6 routers normally announce themselves by a link-local address such as fe80::1. That
        // alone doesn't show a way out, so the interface must also hold an address of wider scope.
        if (g.protocol() == QAbstractSocket::IPv6Protocol && g.isLinkLocal())
            return HasGlobalIPv6Address(iface);
        return true;
    });
}

// A configured interface wins if it is up and not a tunnel; otherwise the best automatic candidate
// is taken. The configured name comes back unchecked only when the interfaces can't be listed or
// something throws. An empty result means that the list was read and held no candidate.
NullableString TunService::ResolveOutboundInterface(const NullableString& configuredName) const
{
    const NullableString name = XrayConfigBuilder::NormalizeTunOutboundInterface(configuredName);
    try {
        const auto all = m_backends.Interfaces->Enumerate();
        if (!all) {
            qCWarning(lcSystem) << "Cannot enumerate the network interfaces; keeping the configured outbound interface";
            return name;
        }
        if (name) {
            for (const NetworkInterfaceFacts& iface : *all) {
                // Returns the system's spelling: a configured ETH0 that matches eth0 gives eth0.
                if (TextRules::EqualsIgnoreCase(iface.Name, *name) && iface.IsUp && !IsTunLikeInterface(iface))
                    return iface.Name;
            }
        }
        QList<NetworkInterfaceFacts> candidates;
        for (const NetworkInterfaceFacts& iface : *all) {
            if (IsAutomaticOutboundCandidate(iface))
                candidates.append(iface);
        }
        // An IPv4 gateway outranks speed, so a 100 Mbit/s link with one goes before a gigabit link
        // with only an IPv6 gateway. Equal speeds are settled by name without regard to case,
        // which keeps the choice the same whatever order the system lists them in.
        std::stable_sort(candidates.begin(), candidates.end(), [](const NetworkInterfaceFacts& a, const NetworkInterfaceFacts& b) {
            const bool ga = HasIPv4Gateway(a);
            const bool gb = HasIPv4Gateway(b);
            if (ga != gb)
                return ga;
            if (a.Speed != b.Speed)
                return a.Speed > b.Speed;
            return TextRules::ToUpperAscii(a.Name) < TextRules::ToUpperAscii(b.Name);
        });
        // A configured name that matched nothing usable is dropped here too, rather than passed
        // on.
        if (candidates.isEmpty())
            return std::nullopt;
        return candidates.front().Name;
    } catch (...) {
        logFailure("Choosing the outbound interface");
        return name;
    }
}

void TunService::setLanInterfaces(std::shared_ptr<INetworkInterfaces> interfaces)
{
    std::lock_guard guard(lanInterfacesLock);
    lanInterfaces = std::move(interfaces);
}

NullableString TunService::GetLanDisplayAddress()
{
    std::shared_ptr<INetworkInterfaces> interfaces;
    {
        // The copied pointer keeps the backend alive even if setLanInterfaces replaces it during
        // the enumeration.
        std::lock_guard guard(lanInterfacesLock);
        interfaces = lanInterfaces;
    }
    if (!interfaces) {
        qCWarning(lcSystem) << "No network-interface backend installed; no LAN address to show";
        return std::nullopt;
    }
    return GetLanDisplayAddress(*interfaces);
}

// Prefers the first interface that has an IPv4 gateway. Without one, an address is returned only
// if exactly one interface has a usable address, since nothing tells several apart.
NullableString TunService::GetLanDisplayAddress(INetworkInterfaces& interfaces)
{
    try {
        const auto all = interfaces.Enumerate();
        if (!all) {
            qCWarning(lcSystem) << "Cannot enumerate the network interfaces; no LAN address to show";
            return std::nullopt;
        }
        NullableString gatewayAnswer;
        NullableString gatewayLessAnswer;
        int gatewayLessCount = 0;
        for (const NetworkInterfaceFacts& iface : *all) {
            if (!iface.IsUp || IsTunLikeInterface(iface))
                continue;
            // Only the first usable address of an interface is considered.
            const auto it = std::find_if(iface.UnicastAddresses.begin(), iface.UnicastAddresses.end(), IsUsableLanIPv4Address);
            if (it == iface.UnicastAddresses.end())
                continue;
            if (HasIPv4Gateway(iface)) {
                if (!gatewayAnswer)
                    gatewayAnswer = it->toString();
            } else {
                // Overwritten by each further interface without a gateway; the value is used only
                // when the count ends at 1.
                gatewayLessAnswer = it->toString();
                ++gatewayLessCount;
            }
        }
        if (gatewayAnswer)
            return gatewayAnswer;
        if (gatewayLessCount == 1)
            return gatewayLessAnswer;
        return std::nullopt;
    } catch (...) {
        logFailure("Finding the LAN address");
        return std::nullopt;
    }
}

// Lets through IPv4 literals only, so a host name or an IPv6 address adds no server route to the
// clean-up lists.
std::optional<QString> TunService::TryParseSafeIPv4Address(const QString& text)
{
    if (TextRules::IsNullOrWhiteSpace(text))
        return std::nullopt;
    const auto address = IpAddressRules::TryParse(text);
    if (!address || address->IsV6)
        return std::nullopt;
    // Returns the parsed address written out anew, not the caller's text, so stray characters
    // can't reach a command or a comparison.
    return IpAddressRules::ToString(*address);
}

QList<QStringList> TunService::BuildDnsResetBatch()
{
    // resolved's "revert" hands the link back to what the network configuration
    // gives it, for IPv4 and IPv6 at once.
    return {{QStringLiteral("resolvectl"), QStringLiteral("revert"), TunInterfaceName}};
}

QList<QStringList> TunService::BuildCleanupBatch(const QString& serverAddress)
{
    const QString ip = QStringLiteral("ip");
    const QString v4 = QStringLiteral("-4");
    const QString v6 = QStringLiteral("-6");
    const QString route = QStringLiteral("route");
    const QString del = QStringLiteral("del");
    const QString dev = QStringLiteral("dev");
    QList<QStringList> batch{
        {ip, v4, route, del, QStringLiteral("0.0.0.0/0"), dev, TunInterfaceName},
        {ip, v4, route, del, QStringLiteral("0.0.0.0/1"), dev, TunInterfaceName},
        {ip, v4, route, del, QStringLiteral("128.0.0.0/1"), dev, TunInterfaceName},
        {ip, v6, route, del, QStringLiteral("::/0"), dev, TunInterfaceName},
        {ip, v4, route, del, QStringLiteral("0.0.0.0/1")},
        {ip, v4, route, del, QStringLiteral("128.0.0.0/1")},
    };
    if (const auto server = TryParseSafeIPv4Address(serverAddress)) {
        batch.append({ip, v4, route, del, *server + QStringLiteral("/32"), dev, TunInterfaceName});
        batch.append({ip, v4, route, del, *server + QStringLiteral("/32")});
    }
    for (const QString& dns : BootstrapDnsServers)
        batch.append({ip, v4, route, del, dns + QStringLiteral("/32")});
    batch.append(BuildDnsResetBatch());
    return batch;
}

bool TunService::TryResetTunDnsInProcess()
{
    TunNetworkInterop interop(m_backends.Network);
    std::uint64_t luid = 0;
    if (!interop.TryGetInterfaceLuid(TunInterfaceName, luid))
        return true; // no adapter, nothing to reset
    return interop.TryClearDnsServers(luid);
}

// Does nothing without administrator rights, not even the fallback, so this call never brings up
// an authentication prompt.
void TunService::ResetTunDnsServers()
{
    if (!AdminHelper::IsAdministrator(*m_backends.Privilege))
        return;
    try {
        bool done = false;
        // The inner guard turns an exception into a plain failure, so that the command below still
        // gets its turn.
        try {
            done = TryResetTunDnsInProcess();
        } catch (...) {
            logFailure("Resetting the TUN DNS servers in process");
        }
        if (!done)
            TunCommandRunner(m_backends.Runner).Run(BuildDnsResetBatch(), false, m_log);
    } catch (...) {
        logFailure("Resetting the TUN DNS servers");
    }
}

QCoro::Task<void> TunService::ResetTunDnsServersAsync()
{
    // A copy does the work: the pool thread holds no reference to this object.
    auto work = [self = *this]() mutable { self.ResetTunDnsServers(); };
    co_await BlockingIo::Run(std::move(work));
}

// Returns true only if the route table was read, no deletion failed and the DNS was cleared or had
// no adapter. False sends CleanupTunRoutes on to the command batch.
bool TunService::TryCleanupTunRoutesInProcess(const QString& serverAddress)
{
    // Matched only on the TUN interface, because the same prefixes on another one are the
    // machine's normal default routes.
    const QList<std::pair<QHostAddress, int>> tunOnly{{QHostAddress(QStringLiteral("0.0.0.0")), 0},
                                                      {QHostAddress(QStringLiteral("::")), 0}};
    // Specific enough to be removed from whichever interface holds them. The server and bootstrap
    // DNS routes join as /32 host routes, which lead to a single address each.
    QList<std::pair<QHostAddress, int>> anyInterface{{QHostAddress(QStringLiteral("0.0.0.0")), 1},
                                                     {QHostAddress(QStringLiteral("128.0.0.0")), 1}};
    if (const auto server = TryParseSafeIPv4Address(serverAddress))
        anyInterface.append({QHostAddress(*server), 32});
    for (const QString& dns : BootstrapDnsServers)
        anyInterface.append({QHostAddress(dns), 32});

    TunNetworkInterop interop(m_backends.Network);
    std::uint64_t tunLuid = 0;
    const bool found = interop.TryGetInterfaceLuid(TunInterfaceName, tunLuid);
    int deleted = 0;
    const bool ok = interop.TryDeleteRoutes(
        [&](const TunNetworkInterop::RouteEntry& entry) {
            // Without an adapter tunLuid is still 0; testing found first keeps that 0 from being
            // compared with a route's interface.
            if (found && entry.InterfaceLuid == tunLuid) {
                for (const auto& [base, prefix] : tunOnly) {
                    if (SamePrefix(entry, base, prefix))
                        return true;
                }
            }
            for (const auto& [base, prefix] : anyInterface) {
                if (SamePrefix(entry, base, prefix))
                    return true;
            }
            return false;
        },
        deleted);
    // The DNS clear runs whenever the adapter is there, even after a failed deletion.
    const bool dnsCleared = found ? interop.TryClearDnsServers(tunLuid) : true;
    return ok && dnsCleared;
}

// Unlike the DNS reset, this goes on without administrator rights: the work in process is skipped
// and the batch runs with elevation requested.
void TunService::CleanupTunRoutes(const QString& serverAddress)
{
    try {
        const bool elevated = AdminHelper::IsAdministrator(*m_backends.Privilege);
        bool done = false;
        if (elevated) {
            try {
                done = TryCleanupTunRoutesInProcess(serverAddress);
            } catch (...) {
                logFailure("Removing the TUN routes in process");
            }
        }
        if (done)
            return;
        // Elevation is requested only if the process lacks the rights itself. The batch covers the
        // full list again, including routes the first attempt may have removed already.
        TunCommandRunner(m_backends.Runner).Run(BuildCleanupBatch(serverAddress), !elevated, m_log);
    } catch (...) {
        logFailure("Removing the TUN routes");
    }
}

QCoro::Task<void> TunService::CleanupTunRoutesAsync(QString serverAddress)
{
    // The address moves into the closure, so the work doesn't depend on the coroutine's parameter
    // while it runs.
    auto work = [self = *this, serverAddress = std::move(serverAddress)]() mutable { self.CleanupTunRoutes(serverAddress); };
    co_await BlockingIo::Run(std::move(work));
}
