#pragma once

#include "viewmodels/AsyncTasks.h"
#include "viewmodels/IAppUpdater.h"

#include <stdexcept>

// Update double: the download answers as scripted, the launch may fail.
class FakeAppUpdater : public IAppUpdater
{
public:
    enum class Download
    {
        Succeed,
        Fail,
        Cancel
    };
    Download download = Download::Succeed;
    bool launchThrows = false;
    int launches = 0;
    NullableString proxyUsed;

    QCoro::Task<UpdateStaging> DownloadVerifyAndExtractAsync(UpdateInfo info, NullableString proxyAddress, ProgressSink,
                                                             CancellationToken) override
    {
        proxyUsed = proxyAddress;
        co_await AsyncTasks::yieldToEventLoop();
        if (download == Download::Fail)
            throw std::runtime_error("checksum mismatch");
        if (download == Download::Cancel)
            throw OperationCanceledError();
        UpdateStaging staging;
        staging.NewVersion = info.NewVersion;
        co_return staging;
    }

    void LaunchUpdater(const UpdateStaging&) override
    {
        ++launches;
        if (launchThrows)
            throw std::runtime_error("no such file");
    }
};
