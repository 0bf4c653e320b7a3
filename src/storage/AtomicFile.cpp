/*
 * Writes bytes to a fresh temporary file next to the target, then renames it into place, and
 * cleans up temporary files that interrupted writes left behind. WriteAllBytes drives the
 * sequence: create, lock, set mode and owner, write, flush, close, rename, flush the folder. That
 * order matters, because the rename must publish only finished content. The name pattern and the
 * flock link writers with sweeps: a sweep deletes a file only when its name, its age and its lock
 * all allow it. The asynchronous forms end in the same blocking write on the thread pool.
 */
#include "storage/AtomicFile.h"
#include "util/UniqueFd.h"

#include "storage/BlockingIo.h"
#include "storage/FileText.h"
#include "storage/FolderOwner.h"
#include "storage/IoError.h"
#include "storage/StorageLog.h"
#include "util/Guid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QRegularExpression& temporaryPattern()
{
    // The names WriteAllBytes builds must fit this pattern, or the sweeps will pass over them.
    // Group 1 is the target's own name: "tun.json." plus 32 lowercase hex digits plus ".tmp"
    // yields "tun.json".
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\.[0-9a-f]{32}\\.tmp$"));
    return pattern;
}

// A fresh temporary file: never an existing name, never through a symlink.
int createTemporary(const QString& tmp)
{
    const QByteArray native = QFile::encodeName(tmp);
    int fd;
    do {
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Saved first, since building the error text may change errno. With O_CREAT, ENOENT means
        // that a folder on the path does not exist, hence the more exact kind.
        const int err = errno;
        IoError e = IoError::FromErrno(err, QStringLiteral("Creating"), tmp);
        if (err == ENOENT)
            e = IoError(IoError::Kind::DirectoryNotFound, e.message());
        throw e;
    }
    return fd;
}

// Whether the file that took the target's name under our feet is one of ours:
// a regular file of this user or of the folder's owner (the user a root
// process writes for).
bool isOurs(const QByteArray& target, const QString& folder)
{
    struct stat st
    {};
    // lstat looks at the name itself, so a symlink counts as foreign even when it leads to a file
    // of this user.
    if (::lstat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid == ::geteuid())
        return true;
    struct stat dir
    {};
    return ::stat(QFile::encodeName(folder).constData(), &dir) == 0 && st.st_uid == dir.st_uid;
}

void syncFolder(const QString& target)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(target).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // durability of the rename only; the write itself is done
    if (::fsync(fd) != 0)
        qCDebug(lcStorage).noquote() << "Flushing the folder of" << target << "failed; the file itself is written";
    ::close(fd);
}

bool olderThanSweepAge(const struct stat& st)
{
    // The age is counted in whole seconds: a file last changed 299 seconds ago stays, one of 300
    // seconds may go. A time stamp in the future gives a negative age and keeps the file.
    const auto age = std::chrono::seconds(std::time(nullptr) - st.st_mtim.tv_sec);
    return age >= AtomicFile::SweepAge;
}

// Removes one stale temporary file unless a live writer still holds it.
bool sweepOne(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !olderThanSweepAge(st))
        return false;
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    // flock locks belong to the open file, not to the process, so this attempt also fails against
    // a writer in this same process. The lock is held until after the unlink.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        removed = ::unlink(native.constData()) == 0;
        if (!removed)
            qCWarning(lcStorage).noquote() << "Cannot remove the leftover temporary file" << path << ":" << ::strerror(errno);
    }
    ::close(fd);
    if (removed)
        qCInfo(lcStorage).noquote() << "Removed the leftover temporary file" << path;
    return removed;
}

int sweep(const QString& folder, const QString& targetFileName)
{
    int removed = 0;
    // Hidden is needed for targets whose names start with a dot; whatever else the wide filter
    // lists, such as broken links, is turned down by sweepOne.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const bool match
            = targetFileName.isEmpty() ? temporaryPattern().match(name).hasMatch() : AtomicFile::IsTemporaryNameOf(name, targetFileName);
        if (match && sweepOne(QDir(folder).filePath(name)))
            ++removed;
    }
    return removed;
}

} // namespace

void AtomicFile::WriteAllBytes(const QString& path, const QByteArray& bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString tmp = path + QLatin1Char('.') + Guid::NewId() + QStringLiteral(".tmp");
    const QByteArray tmpNative = QFile::encodeName(tmp);
    const QByteArray targetNative = QFile::encodeName(path);

    UniqueFd fd(createTemporary(tmp));
    try {
        // Marks the file as in use for the sweeps of other writers and processes.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            qCDebug(lcStorage).noquote() << "Cannot lock" << tmp << "; the sweeps go by its age alone";
        // The umask may have taken bits away; what is written may be a credential.
        if (::fchmod(fd.get(), 0600) != 0)
            throw IoError::FromErrno(errno, QStringLiteral("Setting the mode of"), tmp);
        FolderOwner::Apply(fd.get(), folder, tmp);
        FileText::WriteFully(fd.get(), bytes, tmp);
        if (::fsync(fd.get()) != 0)
            throw IoError::FromErrno(errno, QStringLiteral("Flushing"), tmp);
        // Closed by hand because close can still report a write error, which has to stop the
        // rename. It also drops the lock, so until the rename only the file's young age holds off
        // the sweeps.
        if (fd.close() != 0)
            throw IoError::FromErrno(errno, QStringLiteral("Closing"), tmp);

        struct stat st;
        // lstat makes a dangling symlink count as an existing target; the rename then replaces the
        // link itself, not what it points to.
        if (::lstat(targetNative.constData(), &st) == 0) {
            if (::rename(tmpNative.constData(), targetNative.constData()) != 0)
                throw IoError::FromErrno(errno, QStringLiteral("Replacing"), path);
        } else {
            MoveToNewTarget(tmp, path);
        }
    } catch (...) {
        if (::unlink(tmpNative.constData()) != 0 && errno != ENOENT)
            qCWarning(lcStorage).noquote() << "Cannot remove the temporary file" << tmp << "of a failed write:" << ::strerror(errno);
        throw;
    }
    syncFolder(path);
}

void AtomicFile::MoveToNewTarget(const QString& temporary, const QString& target)
{
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    int err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
        // File systems without RENAME_NOREPLACE: a hard link also refuses to replace.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return;
        }
        // From here EEXIST means the same whether renameat2 or link reported it.
        err = errno;
    }
    if (err == EEXIST && isOurs(to, QFileInfo(target).absolutePath())) {
        // Another writer of ours created the file first; the later write wins, as
        // it would have had the file been there from the start.
        qCInfo(lcStorage).noquote() << target << "appeared while it was written; replacing it";
        if (::rename(from.constData(), to.constData()) == 0)
            return;
        err = errno;
    }
    throw IoError::FromErrno(err, QStringLiteral("Moving into"), target);
}

bool AtomicFile::IsTemporaryNameOf(const QString& fileName, const QString& targetFileName)
{
    const QRegularExpressionMatch m = temporaryPattern().match(fileName);
    return m.hasMatch() && m.capturedView(1) == targetFileName;
}

int AtomicFile::SweepTemporaries(const QString& target)
{
    const QFileInfo info(target);
    return sweep(info.absolutePath(), info.fileName());
}

int AtomicFile::SweepFolder(const QString& folder)
{
    return sweep(folder, QString());
}

QCoro::Task<void> AtomicFile::WriteAllBytesAsync(QString path, QByteArray utf8)
{
    // Both values move into the work, so it owns its data while the coroutine is suspended.
    auto work = [path = std::move(path), utf8 = std::move(utf8)]() { WriteAllBytes(path, utf8); };
    co_await BlockingIo::Run(std::move(work));
}

QCoro::Task<void> AtomicFile::WriteAllTextAsync(QString path, QString text)
{
    QByteArray utf8 = text.toUtf8();
    co_await WriteAllBytesAsync(std::move(path), std::move(utf8));
}
