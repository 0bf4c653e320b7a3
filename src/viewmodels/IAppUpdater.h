#pragma once

#include "system/ProgressDialogUpdate.h"
#include "system/UpdateInfo.h"
#include "system/UpdateStaging.h"
#include "util/CancellationToken.h"
#include "util/NullableString.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

// The update check, the download and the hand-over to the updater.
class IAppUpdater
{
public:
    virtual ~IAppUpdater() = default;

    // The newer published release, or none. May throw on network errors.
    virtual QCoro::Task<std::optional<UpdateInfo>> CheckAsync(NullableString proxyAddress) = 0;
    // The release-note lines of that version in the language. May throw.
    virtual QCoro::Task<QStringList> FetchChangelogAsync(UpdateInfo info, NullableString language, NullableString proxyAddress) = 0;
    // Removes the staging folders of earlier updates; blocking, never fails.
    virtual void CleanupOldStagingDirs() = 0;

    virtual QCoro::Task<UpdateStaging> DownloadVerifyAndExtractAsync(UpdateInfo info, NullableString proxyAddress, ProgressSink progress,
                                                                     CancellationToken token)
        = 0;
    // Throws when the updater cannot be started.
    virtual void LaunchUpdater(const UpdateStaging& staging) = 0;
};
