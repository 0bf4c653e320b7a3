#pragma once

#include <QString>

#include <memory>

class IAutostartEntry;
class IDnsCache;
class IElevatedCommandRunner;
class IGlobalHotkeys;
class IJumpListShell;
class INetworkControl;
class INetworkInterfaces;
class IPrivilege;
class IProcessLauncher;
class IProxySettingsStore;
class JumpListService;
class StartupService;
class TunService;
class XrayService;

// The composition root: the one place that builds the machine's own backends
// and the services over them, and installs the backends behind the classes
// that keep a static face. One instance lives for the whole run of the
// program, created after the application object and destroyed before it.
class AppServices
{
public:
    // The name of the program's desktop entry, which names its windows too.
    static QString desktopFileName();

    AppServices();
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    XrayService& xray() const { return *m_xray; }
    TunService& tun() const { return *m_tun; }
    StartupService& startup() const { return *m_startup; }
    JumpListService& jumpList() const { return *m_jumpList; }

private:
    std::shared_ptr<IPrivilege> m_privilege;
    std::shared_ptr<INetworkControl> m_network;
    std::shared_ptr<INetworkInterfaces> m_interfaces;
    std::shared_ptr<IElevatedCommandRunner> m_commandRunner;
    std::shared_ptr<IProcessLauncher> m_launcher;
    std::shared_ptr<IDnsCache> m_dnsCache;
    std::shared_ptr<IAutostartEntry> m_autostart;
    std::shared_ptr<IJumpListShell> m_jumpListShell;
    std::shared_ptr<IGlobalHotkeys> m_hotkeys;
    std::shared_ptr<IProxySettingsStore> m_proxyStore;

    std::unique_ptr<XrayService> m_xray;
    std::unique_ptr<TunService> m_tun;
    std::unique_ptr<StartupService> m_startup;
    std::unique_ptr<JumpListService> m_jumpList;
};
