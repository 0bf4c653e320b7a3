#pragma once

#include "util/CancellationToken.h"

#include <QString>

#include <sys/types.h>

#include <optional>

// Unpacks an update package (ZIP) into an empty folder, refusing what could write
// outside it or plant something other than plain files: absolute entries, entries
// with a ".." step, symbolic links and other special files (by the Unix mode in the
// external attributes), names that are not UTF-8, and packages whose entries unpack
// to more than MaxTotalBytes in all (declared or actually read). Files are created
// without following links and keep only the permission bits 0755 of their entry.
//
// Any refusal or failure throws UpdateError with an English description; cancellation
// throws OperationCanceledError. Either way the folder may hold part of the package:
// the caller unpacks into a folder of its own and only moves it into place on success.
class UpdatePackageExtractor
{
public:
    static constexpr qint64 MaxTotalBytes = qint64(1) << 30; // 1 GiB

    struct Owner
    {
        uid_t Uid;
        gid_t Gid;
    };

    // owner: when set, every folder and file made is given to that user (a process
    // running as root writing into another user's folder).
    static void Extract(const QString& zipPath, const QString& targetDir, const CancellationToken& token,
                        std::optional<Owner> owner = std::nullopt, qint64 maxTotalBytes = MaxTotalBytes);
};
