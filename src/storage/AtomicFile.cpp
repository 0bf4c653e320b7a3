#include "storage/AtomicFile.h"

#include "storage/BlockingIo.h"
#include "storage/FileText.h"
#include "storage/IoError.h"
#include "util/Guid.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now so that a failing close is seen as a failed write.
    int release()
    {
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

// Moves the temporary file to a target that did not exist, never replacing a
// file that appeared in the meantime.
void moveNoReplace(const QByteArray& from, const QByteArray& to, const QString& target)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        throw IoError::FromErrno(err, QStringLiteral("Moving into"), target);
    // File systems without RENAME_NOREPLACE: a hard link also refuses to replace.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return;
    }
    throw IoError::FromErrno(errno, QStringLiteral("Moving into"), target);
}

void syncFolder(const QString& target)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(target).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // durability of the rename; its failure does not undo the write
        ::close(fd);
    }
}

} // namespace

void AtomicFile::WriteAllBytes(const QString& path, const QByteArray& bytes)
{
    const QString tmp = path + QLatin1Char('.') + Guid::NewId() + QStringLiteral(".tmp");
    const QByteArray tmpNative = QFile::encodeName(tmp);
    const QByteArray targetNative = QFile::encodeName(path);

    Fd fd(FileText::OpenOwnerOnlyForWriting(tmp));
    try {
        FileText::WriteFully(fd.get(), bytes, tmp);
        if (::fsync(fd.get()) != 0)
            throw IoError::FromErrno(errno, QStringLiteral("Flushing"), tmp);
        if (fd.release() != 0)
            throw IoError::FromErrno(errno, QStringLiteral("Closing"), tmp);

        struct stat st;
        if (::lstat(targetNative.constData(), &st) == 0) {
            if (::rename(tmpNative.constData(), targetNative.constData()) != 0)
                throw IoError::FromErrno(errno, QStringLiteral("Replacing"), path);
        } else {
            moveNoReplace(tmpNative, targetNative, path);
        }
    } catch (...) {
        ::unlink(tmpNative.constData());
        throw;
    }
    syncFolder(path);
}

QCoro::Task<void> AtomicFile::WriteAllBytesAsync(QString path, QByteArray utf8)
{
    auto work = [path = std::move(path), utf8 = std::move(utf8)]() { WriteAllBytes(path, utf8); };
    co_await BlockingIo::Run(std::move(work));
}

QCoro::Task<void> AtomicFile::WriteAllTextAsync(QString path, QString text)
{
    QByteArray utf8 = text.toUtf8();
    co_await WriteAllBytesAsync(std::move(path), std::move(utf8));
}
