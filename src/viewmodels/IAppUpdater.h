#pragma once

#include "system/ProgressDialogUpdate.h"
#include "system/UpdateInfo.h"
#include "system/UpdateStaging.h"
#include "util/CancellationToken.h"
#include "util/NullableString.h"

#include <QCoroTask>

// The update download and the hand-over to the updater.
class IAppUpdater
{
public:
    virtual ~IAppUpdater() = default;

    virtual QCoro::Task<UpdateStaging> DownloadVerifyAndExtractAsync(UpdateInfo info, NullableString proxyAddress, ProgressSink progress,
                                                                     CancellationToken token)
        = 0;
    // Throws when the updater cannot be started.
    virtual void LaunchUpdater(const UpdateStaging& staging) = 0;
};
