#include "app/AppServices.h"

#include "app/AppLog.h"
#include "models/TextLookup.h"
#include "platform/linux/LinuxAutostartEntry.h"
#include "platform/linux/LinuxDetachedLauncher.h"
#include "platform/linux/LinuxDnsCache.h"
#include "platform/linux/LinuxElevatedCommandRunner.h"
#include "platform/linux/LinuxGlobalHotkeys.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "platform/linux/LinuxJumpListShell.h"
#include "platform/linux/LinuxNetworkControl.h"
#include "platform/linux/LinuxNetworkInterfaces.h"
#include "platform/linux/LinuxPrivilege.h"
#include "platform/linux/LinuxProcessLauncher.h"
#include "platform/linux/LinuxProcessWatch.h"
#include "platform/linux/LinuxProxySettingsStore.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "system/AdminHelper.h"
#include "system/AiUnlockCheckService.h"
#include "system/CrashLog.h"
#include "system/HotkeyInterop.h"
#include "system/JumpListService.h"
#include "system/LatencyProbeService.h"
#include "system/Loc.h"
#include "system/PingProbeService.h"
#include "system/RealLatencyProbeService.h"
#include "system/StartupService.h"
#include "system/SystemProxyService.h"
#include "system/TcpConnectProbeService.h"
#include "system/TunService.h"
#include "system/UpdateService.h"
#include "system/XrayService.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
// The program's own files and folders (settings.json, the profiles folder),
// handed to the desktop's default program for them.
bool openLocalPath(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
} // namespace

QString AppServices::desktopFileName()
{
    return LinuxJumpListShell::DesktopFileName;
}

AppServices::AppServices() : AppServices(Options{})
{}

AppServices::AppServices(Options options)
    : m_privilege(std::make_shared<LinuxPrivilege>())
    , m_network(std::make_shared<LinuxNetworkControl>())
    , m_interfaces(std::make_shared<LinuxNetworkInterfaces>())
    , m_commandRunner(std::make_shared<LinuxElevatedCommandRunner>())
    , m_launcher(std::make_shared<LinuxProcessLauncher>())
    , m_dnsCache(std::make_shared<LinuxDnsCache>())
    , m_autostart(std::make_shared<LinuxAutostartEntry>(StartupService::TaskName))
    , m_jumpListShell(std::make_shared<LinuxJumpListShell>())
    , m_hotkeys(std::make_shared<LinuxGlobalHotkeys>())
    , m_proxyStore(std::make_shared<LinuxProxySettingsStore>())
    , m_detachedLauncher(std::make_shared<LinuxDetachedLauncher>())
    , m_processWatch(std::make_shared<LinuxProcessWatch>())
{
    // The records' own texts come from the localisation of the system layer.
    TextLookup::Lookup = [](const QString& key) { return Loc::GetString(key); };
    SettingsService::SetFileOpener(&openLocalPath);
    ConfigProfileStore::SetFolderOpener(&openLocalPath);
    AdminHelper::setPrivilege(m_privilege);
    HotkeyInterop::SetBackend(m_hotkeys);
    TunService::setLanInterfaces(m_interfaces);
    CrashLog::Install(std::make_shared<CrashLog>(m_privilege));
    // What the proxy service owns is kept in the data folder, so that a start
    // after a kill can take away what the killed run left.
    SystemProxyService::Install(std::make_shared<SystemProxyService>(m_proxyStore, SystemProxyRecord::DefaultFile(), m_processWatch));

    m_settings = std::make_shared<SettingsService>();
    m_xray = std::make_shared<XrayService>(m_launcher, m_dnsCache);
    XrayService* core = m_xray.get();
    // The TUN clean-up's lines belong in the core log the user sees.
    m_tun = std::make_shared<TunService>([core](const QString& line) { core->AppendDiagnosticLog(line); },
                                         TunService::Backends{m_network, m_privilege, m_commandRunner, m_interfaces, {}});
    m_startup = std::make_shared<StartupService>(m_autostart);
    m_jumpList = std::make_shared<JumpListService>(m_jumpListShell);
    m_update = std::make_shared<UpdateService>(std::move(options.Update));
    m_latency = std::make_shared<LatencyProbeService>(std::make_shared<TcpConnectProbeService>(),
                                                      std::make_shared<PingProbeService>(std::make_shared<LinuxIcmpEcho>()));
    m_realLatency = std::make_shared<RealLatencyProbeService>(m_settings.get(), m_tun.get(), m_launcher);
    m_aiUnlock = std::make_shared<AiUnlockCheckService>();
    m_profiles = std::make_shared<ConfigProfileStore>();
    qCDebug(lcApp) << "Services ready";
}

AppServices::~AppServices()
{
    // The services go first, then the hotkeys' X connection and socket
    // notifier, while the application object still exists. The privilege
    // check and the proxy store stay installed: the last exit paths (crash
    // log, proxy clean-up) may still ask them, and they hold nothing that
    // needs the application.
    m_profiles.reset();
    m_aiUnlock.reset();
    m_realLatency.reset();
    m_latency.reset();
    m_update.reset();
    m_jumpList.reset();
    m_startup.reset();
    m_tun.reset();
    m_xray.reset();
    m_settings.reset();
    TunService::setLanInterfaces(nullptr);
    HotkeyInterop::SetBackend(nullptr);
    ConfigProfileStore::SetFolderOpener({});
    SettingsService::SetFileOpener({});
}
