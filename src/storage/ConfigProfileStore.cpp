/*
 * Keeps the two profile files: reads, writes and copies them as whole texts, and opens their
 * folder. The asynchronous methods settle their path and arguments by value first, then run
 * blocking work on the thread pool, from where exceptions travel back to the awaiting caller.
 * Writes and copies alike go through AtomicFile, after the target's folder has been created,
 * because the atomic write does not create it. The folder opener is the one piece of shared state
 * and is reached under its lock.
 */
#include "storage/ConfigProfileStore.h"

#include "models/AppSettings.h"
#include "storage/AppPaths.h"
#include "storage/AtomicFile.h"
#include "storage/BlockingIo.h"
#include "storage/FileText.h"
#include "storage/IoError.h"
#include "storage/StorageLog.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace {

std::mutex& openerLock()
{
    static std::mutex m;
    return m;
}

ConfigProfileStore::FolderOpener& opener()
{
    static ConfigProfileStore::FolderOpener o;
    return o;
}

void copyOne(const QString& source, const QString& target)
{
    // The read comes first, so when it throws, the target is left as it was.
    const QString text = FileText::ReadAllText(source, FileText::MaxProfileBytes);
    AppPaths::CreatePrivateDirectory(QFileInfo(target).absolutePath());
    AtomicFile::WriteAllBytes(target, text.toUtf8());
}

QCoro::Task<NullableString> loadActive(bool enabled, QString path)
{
    if (!enabled)
        co_return std::nullopt;
    auto work = [path]() -> NullableString {
        // Checked by hand so that the error carries the resource key and the path for the user's
        // message.
        if (!QFileInfo::exists(path)) {
            throw IoError(IoError::Kind::FileNotFound, QStringLiteral("Configuration profile not found: %1").arg(path),
                          QStringLiteral("Error_ConfigProfileMissingMsg"), {path});
        }
        return FileText::ReadAllText(path, FileText::MaxProfileBytes);
    };
    co_return co_await BlockingIo::Run(std::move(work));
}

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

void ConfigProfileStore::SetFolderOpener(FolderOpener o)
{
    std::lock_guard guard(openerLock());
    opener() = std::move(o);
}

QStringList ConfigProfileStore::AllProfileFiles()
{
    return {AppPaths::ProxyProfileFile(), AppPaths::TunProfileFile()};
}

QString ConfigProfileStore::PathFor(bool tunSlot)
{
    return tunSlot ? AppPaths::TunProfileFile() : AppPaths::ProxyProfileFile();
}

QCoro::Task<NullableString> ConfigProfileStore::ReadAsync(bool tunSlot) const
{
    const QString path = PathFor(tunSlot);
    auto work = [path]() -> NullableString {
        // A read doubles as the moment to clear out what killed writers of this slot left behind.
        AtomicFile::SweepTemporaries(path);
        if (!QFileInfo::exists(path))
            return std::nullopt;
        return FileText::ReadAllText(path, FileText::MaxProfileBytes);
    };
    co_return co_await BlockingIo::Run(std::move(work));
}

QCoro::Task<void> ConfigProfileStore::WriteAsync(bool tunSlot, QString text) const
{
    const QString path = PathFor(tunSlot);
    auto work = [path, bytes = text.toUtf8()]() {
        AppPaths::CreatePrivateDirectory(AppPaths::ProfilesDirectory());
        AtomicFile::WriteAllBytes(path, bytes);
    };
    co_await BlockingIo::Run(std::move(work));
}

QCoro::Task<NullableString> ConfigProfileStore::LoadActiveAsync(const AppSettings& settings, bool tunMode) const
{
    // Read the switch before the first suspension: the settings object may change
    // while the file is read.
    const bool enabled = tunMode ? settings.UseTunConfigProfile : settings.UseProxyConfigProfile;
    const QString path = PathFor(tunMode);
    // This is a plain function, not a coroutine; the returned task holds only the switch and the
    // path, never the settings reference.
    return loadActive(enabled, path);
}

void ConfigProfileStore::OpenFolder()
{
    const QString folder = AppPaths::ProfilesDirectory();
    try {
        AppPaths::CreatePrivateDirectory(folder);
    } catch (const std::exception& e) {
        qCWarning(lcStorage).noquote() << "Cannot create the profiles folder:" << e.what();
    }
    FolderOpener o;
    {
        // The opener is copied under the lock and called outside it, so an opener that itself
        // calls SetFolderOpener does not deadlock.
        std::lock_guard guard(openerLock());
        o = opener();
    }
    if (!o || !o(folder))
        qCWarning(lcStorage).noquote() << "Cannot open the profiles folder" << folder;
}

bool ConfigProfileStore::HasProfilesIn(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    for (const QString& profile : AllProfileFiles()) {
        if (QFileInfo::exists(AppPaths::Combine(folder, fileName(profile))))
            return true;
    }
    return false;
}

int ConfigProfileStore::CopyTo(const QString& folder)
{
    // Deletions are not counted. With only proxy.json in the data folder and an old tun.json in
    // the target folder, proxy.json is copied, tun.json is deleted and the result is 1. An error
    // on the second file leaves the first one already changed.
    int copied = 0;
    for (const QString& profile : AllProfileFiles()) {
        const QString target = AppPaths::Combine(folder, fileName(profile));
        if (QFileInfo::exists(profile)) {
            copyOne(profile, target);
            ++copied;
        } else if (QFileInfo::exists(target)) {
            if (!QFile::remove(target))
                throw IoError(IoError::Kind::Other, QStringLiteral("Cannot delete '%1'").arg(target));
        }
    }
    return copied;
}

int ConfigProfileStore::CopyFrom(const QString& folder, bool overwrite)
{
    if (!QFileInfo(folder).isDir())
        return 0;
    int copied = 0;
    // Unlike CopyTo, nothing is deleted here. Without overwrite, a data folder that has proxy.json
    // and a source folder with both files gives one copy, tun.json, and the result 1.
    for (const QString& profile : AllProfileFiles()) {
        const QString source = AppPaths::Combine(folder, fileName(profile));
        if (!QFileInfo::exists(source))
            continue;
        if (!overwrite && QFileInfo::exists(profile))
            continue;
        copyOne(source, profile);
        ++copied;
    }
    return copied;
}

QCoro::Task<int> ConfigProfileStore::CopyToAsync(QString folder)
{
    auto work = [folder]() { return CopyTo(folder); };
    co_return co_await BlockingIo::Run(std::move(work));
}

QCoro::Task<int> ConfigProfileStore::CopyFromAsync(QString folder, bool overwrite)
{
    auto work = [folder, overwrite]() { return CopyFrom(folder, overwrite); };
    co_return co_await BlockingIo::Run(std::move(work));
}
