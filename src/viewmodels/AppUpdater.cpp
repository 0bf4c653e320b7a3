/*
 * Passes the update steps on to a shared UpdateService: checking, changelog, download with
 * verification, and launch. It adds no state or error handling, so results and exceptions reach
 * the caller as the service produced them.
 */
#include "viewmodels/AppUpdater.h"

#include "system/UpdateService.h"

AppUpdater::AppUpdater(std::shared_ptr<UpdateService> service) : m_service(std::move(service))
{}

QCoro::Task<std::optional<UpdateInfo>> AppUpdater::CheckAsync(NullableString proxyAddress)
{
    // Held in the coroutine frame, so destroying this object during the wait does not release the
    // service.
    auto service = m_service;
    co_return co_await service->CheckAsync(std::move(proxyAddress));
}

QCoro::Task<QStringList> AppUpdater::FetchChangelogAsync(UpdateInfo info, NullableString language, NullableString proxyAddress)
{
    auto service = m_service;
    co_return co_await service->FetchChangelogAsync(std::move(info), std::move(language), std::move(proxyAddress));
}

void AppUpdater::CleanupOldStagingDirs()
{
    // A static call: it works on no particular service instance and does not touch m_service.
    UpdateService::CleanupOldStagingDirs();
}

QCoro::Task<UpdateStaging> AppUpdater::DownloadVerifyAndExtractAsync(UpdateInfo info, NullableString proxyAddress, ProgressSink progress,
                                                                     CancellationToken token)
{
    auto service = m_service;
    co_return co_await service->DownloadVerifyAndExtractAsync(std::move(info), std::move(proxyAddress), std::move(progress),
                                                              std::move(token));
}

void AppUpdater::LaunchUpdater(const UpdateStaging& staging)
{
    // Runs synchronously, so an exception from the launch reaches the caller directly.
    m_service->LaunchUpdater(staging);
}
