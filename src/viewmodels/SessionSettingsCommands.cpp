/*
 * Carries out the panel's settings commands. Port, LAN and routing changes go to the panel first,
 * then into freshly loaded settings, and a running session is then restarted through
 * SessionReapply, which reads those values back from the panel. DNS lives only in the settings,
 * and the proxy mode is applied to the desktop directly without touching the core. The preview
 * uses the same build step as a real start, on a copy.
 */
#include "viewmodels/SessionSettingsCommands.h"

#include "config/BuiltXrayConfig.h"
#include "models/AppSettings.h"
#include "storage/SettingsService.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/ISystemProxy.h"
#include "viewmodels/SessionReapply.h"
#include "viewmodels/SessionRoad.h"

SessionSettingsCommands::SessionSettingsCommands(ControlPanelViewModel& panel, SessionRoad& road, SessionReapply& reapply,
                                                 ControlPanelViewModel::Services services, const AsyncTasks::Lifetime& lifetime)
    : m_panel(panel)
    , m_road(road)
    , m_reapply(reapply)
    , m_services(std::move(services))
    , m_lifetime(lifetime)
{}

QCoro::Task<void> SessionSettingsCommands::EditLocalPort()
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    const std::optional<LocalPortChoice> choice
        = co_await services.Dialogs->ShowEditPortDialogAsync(m_panel.LocalPort(), m_panel.AllowLanConnections());
    // No choice means nothing to apply, and an unchanged one would restart the session for
    // nothing. With port 2000 and LAN off, choosing 2000 with LAN on still goes through.
    if (!alive || !choice || (choice->Port == m_panel.LocalPort() && choice->AllowLan == m_panel.AllowLanConnections()))
        co_return;
    // Set before the save, so the reapply uses the new values even when the settings could not be
    // stored.
    m_panel.SetLocalPort(choice->Port);
    m_panel.SetAllowLanConnections(choice->AllowLan);
    std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
    if (!alive)
        co_return;
    settings->LocalMixedPort = m_panel.LocalPort();
    settings->AllowLanConnections = m_panel.AllowLanConnections();
    co_await m_road.TrySaveSettingsAsync(settings);
    if (alive && m_panel.IsRunning())
        co_await m_reapply.ReapplyQuietlyAsync();
}

QCoro::Task<void> SessionSettingsCommands::ShowDnsSettings()
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
    if (!alive)
        co_return;
    // The dialog is given the same object that is saved below, so its edits travel in it.
    const bool saved = co_await services.Dialogs->ShowDnsSettingsDialogAsync(settings, m_panel.IsTunMode());
    if (!alive || !saved)
        co_return;
    co_await m_road.TrySaveSettingsAsync(settings);
    // The panel holds no DNS values: the reapply gets them by loading the settings again, which is
    // why the save comes first.
    if (alive && m_panel.IsRunning())
        co_await m_reapply.ReapplyQuietlyAsync();
}

QCoro::Task<void> SessionSettingsCommands::SetRoutingMode(QString mode)
{
    if (mode == m_panel.RoutingMode())
        co_return;
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    m_panel.SetRoutingModeValue(mode);
    std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
    if (!alive)
        co_return;
    settings->RoutingMode = mode;
    co_await m_road.TrySaveSettingsAsync(settings);
    if (alive && m_panel.IsRunning())
        co_await m_reapply.ReapplyQuietlyAsync();
}

QCoro::Task<void> SessionSettingsCommands::SetProxyMode(QString mode)
{
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    // The comparison is exact; every other text, including "System", turns the proxy off.
    const bool wanted = mode == QLatin1String("system");
    const bool changed = wanted != m_panel.IsSystemProxyEnabled();
    std::shared_ptr<AppSettings> settings = co_await services.Settings->LoadSettingsAsync();
    // Leaves only when the panel and the stored value both match. If just the stored one differs
    // it is corrected, but the desktop's proxy is left alone because changed is false.
    if (!alive || (!changed && settings->IsSystemProxyEnabled == wanted))
        co_return;
    m_panel.SetIsSystemProxyEnabled(wanted);
    settings->IsSystemProxyEnabled = wanted;
    co_await m_road.TrySaveSettingsAsync(settings);
    if (alive && changed && m_panel.IsRunning() && !m_panel.IsTunMode()) {
        // ApplySystemProxy looks at the panel's flag, so the flag has to be set before this call.
        if (wanted)
            co_await m_road.ApplySystemProxy(m_panel.ActiveLocalProxyPort);
        else
            co_await services.Proxy->ClearProxyAsync();
    }
}

QCoro::Task<NullableString> SessionSettingsCommands::BuildSelectedConfigPreviewAsync(NullableString region)
{
    ControlPanelViewModel::ServerPtr server = m_panel.SelectedServerProvider ? m_panel.SelectedServerProvider() : nullptr;
    if (!server || !m_panel.CanStartProvider || !m_panel.CanStartProvider())
        co_return std::nullopt;
    const auto alive = m_lifetime.alive();
    auto store = m_services.Settings;
    std::shared_ptr<AppSettings> shared = co_await store->LoadSettingsAsync();
    if (!alive)
        co_return std::nullopt;
    // The live values and the trial region go into a copy, so a preview does not alter the loaded
    // settings.
    auto copy = std::make_shared<AppSettings>(shared->Clone());
    m_road.ApplyLiveSessionState(*copy, std::nullopt);
    copy->IsSystemProxyEnabled = m_panel.IsSystemProxyEnabled();
    // Without a region the stored one stays in force.
    if (region)
        copy->RoutingRegion = region;
    // Nothing is started here. The API port is picked anew, so the text may differ from a running
    // session's in that port.
    BuiltXrayConfig built = co_await m_road.BuildForNextStartAsync(server, copy, copy->IsTunMode);
    if (!alive)
        co_return std::nullopt;
    co_return built.Json;
}
