/*
 * Runs one update from confirmation to process exit. The update held by the panel is copied,
 * confirmed in a dialog, then downloaded behind a progress dialog whose work leaves its result in
 * a shared slot. Only a filled slot leads on to the updater launch, and only a successful launch
 * leads to the shutdown steps and the exit. Cancellation ends the flow quietly, while failures are
 * shown to the user and leave the program running.
 */
#include "viewmodels/AppUpdateHandoff.h"

#include "system/Loc.h"
#include "viewmodels/IAppUpdater.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/ISessionCore.h"
#include "viewmodels/IShell.h"
#include "viewmodels/ISystemProxy.h"
#include "viewmodels/ShellExit.h"
#include "viewmodels/ViewModelsLog.h"

AppUpdateHandoff::AppUpdateHandoff(ControlPanelViewModel& panel, ControlPanelViewModel::Services services,
                                   const AsyncTasks::Lifetime& lifetime)
    : m_panel(panel)
    , m_services(std::move(services))
    , m_lifetime(lifetime)
{}

QCoro::Task<void> AppUpdateHandoff::UpdateAppAsync()
{
    if (!m_panel.AvailableUpdate)
        co_return;
    // Copied before the first wait, since the panel may replace its update or be destroyed while
    // the dialog is open.
    const UpdateInfo update = *m_panel.AvailableUpdate;
    const auto alive = m_lifetime.alive();
    auto services = m_services;
    const bool confirmed = co_await services.Dialogs->ShowUpdateConfirmDialogAsync(update.NewVersion, m_panel.Changelog);
    if (!confirmed || !alive)
        co_return;
    const NullableString proxyUrl = m_panel.ActiveLocalProxyUrl();

    // Shared with the work closure, which returns nothing itself. The slot stays empty until the
    // download has succeeded.
    auto staging = std::make_shared<std::optional<UpdateStaging>>();
    auto updater = services.Updater;
    IDialogService::ProgressWork work
        = [updater, update, proxyUrl, staging](ProgressSink progress, CancellationToken token) -> QCoro::Task<void> {
        *staging = co_await updater->DownloadVerifyAndExtractAsync(update, proxyUrl, progress, token);
    };
    // C++ forbids co_await inside a catch block, so the handlers only record the outcome and the
    // dialogs are shown afterwards.
    bool cancelled = false;
    NullableString failure;
    try {
        co_await services.Dialogs->ShowProgressBarDialogAsync(Loc::GetString(QStringLiteral("Update_Updating")), work, nullptr);
    } catch (const OperationCanceledError&) {
        cancelled = true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (cancelled) {
        qCInfo(lcViewModels) << "Update download cancelled by the user";
        co_return;
    }
    if (failure) {
        qCWarning(lcViewModels) << "Update failed:" << *failure;
        co_await services.Dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("Error_UpdateFailed")), *failure, nullptr);
        co_return;
    }
    if (!*staging)
        co_return;

    try {
        services.Updater->LaunchUpdater(**staging);
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Updater could not be started:" << e.what();
        QString message;
        // Formatting the message can throw as well. The plain error text is then used, so the
        // launch failure is still reported.
        try {
            message = Loc::Format(QStringLiteral("Error_UpdaterLaunchFailed"), {QString::fromUtf8(e.what())});
        } catch (const std::exception&) {
            message = QString::fromUtf8(e.what());
        }
        failure = message;
    }
    if (failure) {
        co_await services.Dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("Error_UpdateFailed")), *failure, nullptr);
        co_return;
    }

    IShell& shell = *services.Shell;
    if (shell.HasApplication()) {
        ShellExit::Begin(shell, *services.Proxy, QStringLiteral("EXIT Updater handoff"), true);
    } else {
        // These calls use the copied services and need no panel. Only the TUN cleanup goes through
        // the panel, hence its lifetime check.
        services.Proxy->ClearProxy();
        services.Core->StopForShutdown();
        if (alive)
            m_panel.CleanupTunOnExit(true);
    }
    shell.ExitProcess(0);
}
