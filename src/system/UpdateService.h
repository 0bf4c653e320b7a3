#pragma once

#include "system/GhRelease.h"
#include "system/ProgressDialogUpdate.h"
#include "system/UpdateHttpClient.h"
#include "system/UpdateInfo.h"
#include "system/UpdateServiceOptions.h"
#include "system/UpdateStaging.h"
#include "util/CancellationToken.h"
#include "util/NullableString.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVersionNumber>

#include <chrono>
#include <memory>
#include <optional>

// Finds a newer published version, fetches its release notes, downloads, proves and
// stages it, and hands it to the updater. Holds no state beyond its options: every
// request makes and drops its own client.
class UpdateService
{
public:
    explicit UpdateService(UpdateServiceOptions options = {});

    static QString CurrentRid();            // "linux-x64"
    static QString PackageName();           // "Pelagon-linux-x64-qt.zip"
    static QString GuiExecutableName();     // "Pelagon-dev"
    static QString UpdaterExecutableName(); // "Pelagon.Updater"

    // A client through the given HTTP proxy (credentials in the address are used), or
    // through no proxy at all when none is given; every request carries
    // "User-Agent: Pelagon/<four-part version>". An address that cannot be used
    // throws UpdateError.
    std::unique_ptr<UpdateHttpClient> CreateHttpClient(const NullableString& proxyAddress, std::chrono::milliseconds timeout) const;
    // The same, also accepting the release API's media type.
    std::unique_ptr<UpdateHttpClient> CreateGithubClient(const NullableString& proxyAddress, std::chrono::milliseconds timeout) const;

    // The newer release, or none (development build, no newer release, a failed or
    // unusable answer). Cancellation, the 20 s time-out included, is passed on.
    QCoro::Task<std::optional<UpdateInfo>> CheckAsync(NullableString proxyAddress, CancellationToken token = {});
    // The release notes of info's version in the language; empty on any failure but the
    // caller's own cancellation.
    QCoro::Task<QStringList> FetchChangelogAsync(UpdateInfo info, NullableString language, NullableString proxyAddress,
                                                 CancellationToken token = {});

    // Downloads the package and its checksum, proves one against the other, unpacks it,
    // checks both programs and the version, and puts a copy of the installed updater
    // beside it. Failures throw UpdateDataError, UpdateMissingFileError,
    // UpdateNetworkError or UpdateIoError; cancellation throws OperationCanceledError.
    QCoro::Task<UpdateStaging> DownloadVerifyAndExtractAsync(UpdateInfo info, NullableString proxyAddress, ProgressSink progress,
                                                             CancellationToken token = {});
    // Starts the staged updater copy, detached, and returns; a start failure throws UpdateError.
    void LaunchUpdater(const UpdateStaging& staging);
    // The arguments LaunchUpdater passes, each one argument whatever it holds.
    static QStringList UpdaterArguments(qint64 parentPid, const UpdateStaging& staging);
    // Removes every folder below the Updates folder; files there (the updater's log)
    // stay. Never fails.
    static void CleanupOldStagingDirs();

    // Streams the body to the file while hashing it; the lower-case hex SHA-256.
    static QCoro::Task<QString> DownloadAndHashAsync(UpdateHttpClient& client, QUrl address, QString filePath, QString label,
                                                     ProgressSink progress, CancellationToken token);
    static ProgressDialogUpdate FormatProgress(const QString& label, qint64 bytesRead, std::optional<qint64> total);
    // The first white-space-separated token when it is exactly 64 hex digits, lower-cased.
    static NullableString ParseSha256SumLine(QStringView text);

    // The release rules of the check, after the document was read: none for a missing,
    // draft or prerelease release, a tag that is no version, a version not newer than
    // current, or a missing package or checksum asset.
    static std::optional<UpdateInfo> SelectRelease(const GhRelease* release, const QVersionNumber& current);

    static constexpr qint64 DownloadBufferSize = 81920;
    static constexpr qint64 ProgressStepBytes = 524288;

private:
    UpdateServiceOptions m_options;
};
