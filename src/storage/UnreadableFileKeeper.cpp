/*
 * Saves the content of a file that failed to load in a new file beside it. Both Keep forms end in
 * the same path: look for an identical earlier copy, otherwise claim a free name, write, flush and
 * close. A failure at any step is logged and gives an empty result, and a copy already begun is
 * unlinked.
 */
#include "storage/UnreadableFileKeeper.h"

#include "storage/FileText.h"
#include "storage/FolderOwner.h"
#include "storage/IoError.h"
#include "storage/StorageLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds the search for a free name within one second's timestamp: the plain name, then "-2" up to
// "-1000".
constexpr int kMaxNames = 1000;

// Uses lstat, so a symlink is judged as itself and refused even when it points to a regular file.
// The size is written only on success.
bool isRegularFile(const QString& path, qint64* size = nullptr)
{
    struct stat st
    {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = st.st_size;
    return true;
}

QString existingIdenticalCopy(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    // Hidden is needed because the copy of a dot file starts with a dot too.
    const QStringList copies
        = dir.entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QString& name : copies) {
        const QString candidate = dir.filePath(name);
        qint64 size = -1;
        // Comparing sizes first avoids reading copies that cannot match.
        if (!isRegularFile(candidate, &size) || size != bytes.size())
            continue;
        // An unreadable candidate is skipped, not fatal; at worst one more copy is made.
        try {
            if (FileText::ReadAllBytes(candidate) == bytes)
                return candidate;
        } catch (const std::exception& e) {
            qCDebug(lcStorage).noquote() << "Cannot compare with the kept copy" << candidate << ":" << e.what();
        }
    }
    return {};
}

// Creates a new copy file under a free name; -1 when none could be created.
int createCopy(const QString& path, QString& name)
{
    const QString base = path + QStringLiteral(".unreadable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n <= kMaxNames; ++n) {
        name = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        int fd;
        do {
            fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return fd;
        // Only a taken name is worth another try; an error such as a read-only folder ends the
        // search at once.
        if (errno != EEXIST) {
            qCWarning(lcStorage).noquote() << "Cannot create the copy" << name << ":" << ::strerror(errno);
            return -1;
        }
        // Taken, also by a symlink (dangling or not): never written through; try the next name.
    }
    qCWarning(lcStorage).noquote() << "No free name for a copy of" << path;
    return -1;
}

} // namespace

QString UnreadableFileKeeper::Keep(const QString& path)
{
    QByteArray bytes;
    try {
        bytes = FileText::ReadAllBytes(path);
    } catch (const std::exception& e) {
        qCWarning(lcStorage).noquote() << "Stored file" << path << "cannot be read (" << e.what()
                                       << "); no copy can be kept, so it is left as it is";
        return {};
    }
    return Keep(path, bytes);
}

QString UnreadableFileKeeper::Keep(const QString& path, const QByteArray& bytes)
{
    // A match returns before anything is created or any warning is logged.
    if (const QString existing = existingIdenticalCopy(path, bytes); !existing.isEmpty())
        return existing;
    QString target;
    const int fd = createCopy(path, target);
    if (fd < 0) {
        qCWarning(lcStorage).noquote() << "Stored file" << path << "could not be loaded and no copy of it could be kept";
        return {};
    }
    try {
        FolderOwner::Apply(fd, QFileInfo(target).absolutePath(), target);
        FileText::WriteFully(fd, bytes, target);
        // Flushed before success is reported, since the caller may replace the original
        // afterwards.
        if (::fsync(fd) != 0)
            throw IoError::FromErrno(errno, QStringLiteral("Flushing"), target);
        // Closing can still report a write error, so its result counts. This branch returns
        // instead of throwing because the handler below would close the descriptor a second time.
        const int rc = ::close(fd);
        if (rc != 0) {
            // Saved first, as unlink may overwrite errno before the message is built.
            const int err = errno;
            ::unlink(QFile::encodeName(target).constData());
            qCWarning(lcStorage).noquote() << "Stored file" << path << "could not be loaded and its copy" << target
                                           << "could not be completed (" << ::strerror(err) << "); the partial copy was removed";
            return {};
        }
    } catch (const std::exception& e) {
        ::close(fd);
        ::unlink(QFile::encodeName(target).constData());
        qCWarning(lcStorage).noquote() << "Stored file" << path << "could not be loaded and its copy" << target
                                       << "could not be completed (" << e.what() << "); the partial copy was removed";
        return {};
    }
    qCWarning(lcStorage).noquote() << "Stored file" << path << "could not be loaded; its content is kept in" << target;
    return target;
}
