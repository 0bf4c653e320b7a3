#pragma once

#include "system/UpdateServiceOptions.h"

#include <QString>

#include <memory>

class IAutostartEntry;
class AiUnlockCheckService;
class ConfigProfileStore;
class IDetachedLauncher;
class IDnsCache;
class IElevatedCommandRunner;
class IGlobalHotkeys;
class IJumpListShell;
class INetworkControl;
class INetworkInterfaces;
class IPrivilege;
class IProcessLauncher;
class IProcessWatch;
class IProxySettingsStore;
class JumpListService;
class LatencyProbeService;
class RealLatencyProbeService;
class SettingsService;
class UpdateService;
class StartupService;
class TunService;
class XrayService;

// The process half of the composition root (CompositionRoot): the one place
// that builds the machine's own backends and the services over them, and
// installs each static face once (the records' texts, the privilege check, the
// hotkeys, the proxy clean-up). One instance lives for the whole run of the
// program, created after the application object and destroyed before it.
class AppServices
{
public:
    // The name of the program's desktop entry, which names its windows too.
    static QString desktopFileName();

    struct Options
    {
        // Where the update check asks (tests point it at the loopback).
        UpdateServiceOptions Update;
    };

    AppServices();
    explicit AppServices(Options options);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    XrayService& xray() const { return *m_xray; }
    TunService& tun() const { return *m_tun; }
    StartupService& startup() const { return *m_startup; }
    JumpListService& jumpList() const { return *m_jumpList; }

    // What the view models are made over.
    const std::shared_ptr<XrayService>& xrayShared() const { return m_xray; }
    const std::shared_ptr<TunService>& tunShared() const { return m_tun; }
    const std::shared_ptr<StartupService>& startupShared() const { return m_startup; }
    const std::shared_ptr<JumpListService>& jumpListShared() const { return m_jumpList; }
    const std::shared_ptr<SettingsService>& settings() const { return m_settings; }
    const std::shared_ptr<IPrivilege>& privilege() const { return m_privilege; }
    const std::shared_ptr<IDetachedLauncher>& detachedLauncher() const { return m_detachedLauncher; }
    const std::shared_ptr<IProcessWatch>& processWatch() const { return m_processWatch; }
    const std::shared_ptr<UpdateService>& updateService() const { return m_update; }
    const std::shared_ptr<LatencyProbeService>& latencyProbeService() const { return m_latency; }
    const std::shared_ptr<RealLatencyProbeService>& realLatencyProbeService() const { return m_realLatency; }
    const std::shared_ptr<AiUnlockCheckService>& aiUnlockCheckService() const { return m_aiUnlock; }
    const std::shared_ptr<ConfigProfileStore>& profileStore() const { return m_profiles; }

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
    std::shared_ptr<IDetachedLauncher> m_detachedLauncher;
    std::shared_ptr<IProcessWatch> m_processWatch;

    std::shared_ptr<SettingsService> m_settings;
    std::shared_ptr<XrayService> m_xray;
    std::shared_ptr<TunService> m_tun;
    std::shared_ptr<StartupService> m_startup;
    std::shared_ptr<JumpListService> m_jumpList;
    std::shared_ptr<UpdateService> m_update;
    std::shared_ptr<LatencyProbeService> m_latency;
    std::shared_ptr<RealLatencyProbeService> m_realLatency;
    std::shared_ptr<AiUnlockCheckService> m_aiUnlock;
    std::shared_ptr<ConfigProfileStore> m_profiles;
};
