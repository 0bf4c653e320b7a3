#pragma once

#include "platform/INetworkInterfaces.h"
#include "util/NullableString.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class IElevatedCommandRunner;
class INetworkControl;
class INetworkInterfaces;
class IPrivilege;

// The services around TUN mode: picking the physical outbound interface,
// recognising TUN-like interfaces, the LAN address to show, and removing the
// routes and DNS settings a TUN session ("xray-tun") leaves behind.
// Diagnostic lines all begin "[TUN] " and go to the log sink.
class TunService
{
public:
    using LogSink = std::function<void(const QString&)>;

    struct Backends
    {
        std::shared_ptr<INetworkControl> Network;
        std::shared_ptr<IPrivilege> Privilege;
        std::shared_ptr<IElevatedCommandRunner> Runner;
        std::shared_ptr<INetworkInterfaces> Interfaces;
        QString TunDevicePath; // default /dev/net/tun
    };

    static const QString& TunInterfaceName;
    static const QStringList BootstrapDnsServers;

    // Every backend is required; the composition root gives the machine's own.
    TunService(LogSink log, Backends backends);

    // Assets/engine beside the executable, where the core lies.
    QString EngineDirectory() const { return m_engineDirectory; }
    // Whether the kernel's TUN device is there for the core to use.
    bool IsTunDriverAvailable() const;

    NullableString ResolveOutboundInterface(const NullableString& configuredName) const;
    static bool IsTunLikeInterface(const NetworkInterfaceFacts& iface);
    static bool IsAutomaticOutboundCandidate(const NetworkInterfaceFacts& iface);
    static bool HasGlobalIPv6Address(const NetworkInterfaceFacts& iface);
    static bool HasIPv4Gateway(const NetworkInterfaceFacts& iface);

    // Over the interface backend the application installed (none: no address).
    static NullableString GetLanDisplayAddress();
    static NullableString GetLanDisplayAddress(INetworkInterfaces& interfaces);
    static void setLanInterfaces(std::shared_ptr<INetworkInterfaces> interfaces);

    // Only when elevated; every error ignored. Blocking.
    void ResetTunDnsServers();
    // Removes the session's routes and DNS settings; never fails. Blocking (at
    // most about six seconds when the command batch runs): for the exit paths.
    void CleanupTunRoutes(const QString& serverAddress);
    // The same two on the thread pool, for callers on the UI thread. The log
    // sink is then called on a pool thread.
    QCoro::Task<void> ResetTunDnsServersAsync();
    QCoro::Task<void> CleanupTunRoutesAsync(QString serverAddress);

    bool TryCleanupTunRoutesInProcess(const QString& serverAddress);
    bool TryResetTunDnsInProcess();

    // The address in canonical dotted form when the text is an IPv4 address.
    static std::optional<QString> TryParseSafeIPv4Address(const QString& text);
    static QList<QStringList> BuildDnsResetBatch();
    static QList<QStringList> BuildCleanupBatch(const QString& serverAddress);

private:
    LogSink m_log;
    Backends m_backends;
    QString m_engineDirectory;
};
