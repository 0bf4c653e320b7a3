/*
 * Declares the IAppUpdater that stands between the view models and the shared UpdateService, so
 * the update flow depends on the interface alone.
 */
#pragma once

#include "viewmodels/IAppUpdater.h"

#include <memory>

// A forward declaration is enough here, because the header only holds a shared pointer to the
// service.
class UpdateService;

// The update flow's view of the real UpdateService.
class AppUpdater : public IAppUpdater
{
public:
    explicit AppUpdater(std::shared_ptr<UpdateService> service);

    QCoro::Task<std::optional<UpdateInfo>> CheckAsync(NullableString proxyAddress) override;
    QCoro::Task<QStringList> FetchChangelogAsync(UpdateInfo info, NullableString language, NullableString proxyAddress) override;
    void CleanupOldStagingDirs() override;
    QCoro::Task<UpdateStaging> DownloadVerifyAndExtractAsync(UpdateInfo info, NullableString proxyAddress, ProgressSink progress,
                                                             CancellationToken token) override;
    void LaunchUpdater(const UpdateStaging& staging) override;

private:
    // Each waiting coroutine takes its own copy, so the service can outlive this object.
    std::shared_ptr<UpdateService> m_service;
};
