/*
 * Plays back update checks, release notes, downloads and launches from public fields that a test
 * fills in, and records what it was asked. Each asynchronous answer yields to the event loop
 * before it reads its script, so a field changed between the call and that turn still decides the
 * outcome. Scripted failures surface as exceptions, whereas a check that finds nothing gives an
 * empty optional.
 */
#pragma once

#include "viewmodels/AsyncTasks.h"
#include "viewmodels/IAppUpdater.h"

#include <QStringList>

#include <atomic>
#include <deque>
#include <optional>
#include <stdexcept>

// Update double: checks and the download answer as scripted, the launch may fail.
class FakeAppUpdater : public IAppUpdater
{
public:
    enum class Check
    {
        NothingNew,
        Found,
        Fail
    };
    // One answer per check, in order; an empty queue answers NothingNew.
    std::deque<Check> checks;
    UpdateInfo found;
    QStringList changelog{QStringLiteral("Faster start")};
    bool changelogThrows = false;
    // The proxy address of every check, in order.
    QList<NullableString> checkProxies;
    NullableString changelogLanguage;
    std::atomic<int> cleanups = 0;

    QCoro::Task<std::optional<UpdateInfo>> CheckAsync(NullableString proxyAddress) override
    {
        checkProxies << proxyAddress;
        co_await AsyncTasks::yieldToEventLoop();
        // Taken after the yield and removed before any throw, so a Fail uses up its own entry:
        // with Fail then Found queued, the first check throws and the second returns found.
        const Check next = checks.empty() ? Check::NothingNew : checks.front();
        if (!checks.empty())
            checks.pop_front();
        if (next == Check::Fail)
            throw std::runtime_error("no route to the release server");
        if (next == Check::NothingNew)
            co_return std::nullopt;
        co_return found;
    }

    QCoro::Task<QStringList> FetchChangelogAsync(UpdateInfo, NullableString language, NullableString) override
    {
        changelogLanguage = language;
        co_await AsyncTasks::yieldToEventLoop();
        if (changelogThrows)
            throw std::runtime_error("release notes unreadable");
        co_return changelog;
    }

    void CleanupOldStagingDirs() override { ++cleanups; }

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

    // Neither the progress sink nor the token is used here, so only the scripted Cancel ends a
    // download as cancelled.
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
        // Counted before the throw, so a refused launch shows up too.
        ++launches;
        if (launchThrows)
            throw std::runtime_error("no such file");
    }
};
