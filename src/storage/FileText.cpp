#include "storage/FileText.h"

#include "storage/IoError.h"
#include "util/HugePages.h"
#include "util/PoolWork.h"
#include "util/UniqueFd.h"

#include <QFile>
#include <QList>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cstring>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// From this size on a file is read on several threads at once.
constexpr qsizetype ParallelReadBytes = 8 * 1024 * 1024;

// Runs work over [0, size) cut into stretches of whole huge pages, one per pool
// thread; true when every stretch's work succeeded.
template <typename Work>
bool forStretchesInParallel(qsizetype size, Work work)
{
    constexpr qsizetype Align = 2 * 1024 * 1024;
    const qsizetype threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const qsizetype step = std::max(Align, (size / threads + Align - 1) / Align * Align);
    struct Stretch
    {
        qsizetype Begin;
        qsizetype End;
        bool Done = false;
    };
    QList<Stretch> stretches;
    for (qsizetype begin = 0; begin < size; begin += step)
        stretches.append(Stretch{begin, std::min(size, begin + step)});
    PoolWork::Map(stretches, [&work](Stretch& s) { s.Done = work(s.Begin, s.End); });
    return std::all_of(stretches.cbegin(), stretches.cend(), [](const Stretch& s) { return s.Done; });
}

// Reads [begin, end) of the file into to; false when it came short or failed.
bool readAt(int fd, char* to, qsizetype begin, qsizetype end)
{
    qsizetype at = begin;
    while (at < end) {
        const ssize_t n = ::pread(fd, to + (at - begin), size_t(end - at), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += qsizetype(n);
    }
    return true;
}

// Reads the first data.size() bytes of the file on several pool threads, each
// a stretch of whole huge pages: what a big read costs here is mostly the
// buffer's pages being zeroed and faulted in, which the threads share. False
// when any stretch came short or failed; the caller then reads it in order.
bool readInParallel(int fd, QByteArray& data)
{
    char* const base = data.data();
    return forStretchesInParallel(data.size(), [fd, base](qsizetype begin, qsizetype end) { return readAt(fd, base + begin, begin, end); })
        && ::lseek(fd, off_t(data.size()), SEEK_SET) == off_t(data.size());
}

// Whether [begin, end) of the file holds bytes' same range, read a piece at a
// time: a second buffer of the file's size would cost a fault per page again.
bool rangeHolds(int fd, QByteArrayView bytes, qsizetype begin, qsizetype end)
{
    std::array<char, 65536> piece;
    for (qsizetype at = begin; at < end; at += qsizetype(piece.size())) {
        const qsizetype n = std::min(end - at, qsizetype(piece.size()));
        if (!readAt(fd, piece.data(), at, at + n) || std::memcmp(piece.data(), bytes.data() + at, size_t(n)) != 0)
            return false;
    }
    return true;
}

// Opens a stored file for reading without waiting on it (a FIFO with no
// writer would hold the open, and a read, for good) and takes it only when it
// is a regular file; st is what the opened file tells of itself.
UniqueFd openRegular(const QString& path, struct stat& st)
{
    const QByteArray native = QFile::encodeName(path);
    UniqueFd fd;
    do {
        fd = UniqueFd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    } while (!fd.valid() && errno == EINTR);
    if (!fd.valid())
        throw IoError::FromErrno(errno, QStringLiteral("Opening"), path);
    if (::fstat(fd.get(), &st) != 0)
        throw IoError::FromErrno(errno, QStringLiteral("Reading"), path);
    if (S_ISDIR(st.st_mode))
        throw IoError(IoError::Kind::Other, QStringLiteral("'%1' is a folder").arg(path));
    if (!S_ISREG(st.st_mode))
        throw IoError(IoError::Kind::Other,
                      QStringLiteral("'%1' is not a regular file (a FIFO, a socket or a device); it is not read").arg(path));
    return fd;
}

IoError tooBig(const QString& path, qint64 maxBytes)
{
    return IoError(IoError::Kind::Other, QStringLiteral("'%1' is larger than %2 bytes; it is not read").arg(path).arg(maxBytes));
}

} // namespace

QByteArray FileText::ReadAllBytes(const QString& path, qint64 maxBytes)
{
    struct stat st
    {};
    UniqueFd fd(openRegular(path, st));
    if (qint64(st.st_size) > maxBytes)
        throw tooBig(path, maxBytes);
    QByteArray data;
    // Read straight into a buffer of the file's size: a stored list of tens of
    // thousands of servers is megabytes, and every page of the buffer costs a
    // fault when first written, so it is written once, on huge pages where the
    // system has them.
    if (st.st_size > 0) {
        data.resize(qsizetype(st.st_size));
        HugePages::Advise(data.data(), size_t(data.size()));
    }
    qsizetype used = 0;
    if (data.size() >= ParallelReadBytes) {
        if (readInParallel(fd.get(), data)) {
            used = data.size();
        } else if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
            throw IoError::FromErrno(errno, QStringLiteral("Reading"), path);
        }
    }
    char more[65536]; // past the measured size: the file grew, or tells no size
    for (;;) {
        const bool full = used == data.size();
        // One byte past the bound is enough to know the file is above it.
        const size_t room = size_t(std::min<qint64>(qint64(sizeof more), maxBytes - qint64(used) + 1));
        const ssize_t n = full ? ::read(fd.get(), more, room) : ::read(fd.get(), data.data() + used, size_t(data.size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IoError::FromErrno(errno, QStringLiteral("Reading"), path);
        }
        if (n == 0)
            break;
        if (full) {
            if (qint64(used) + n > maxBytes)
                throw tooBig(path, maxBytes);
            data.append(more, n);
        }
        used += n;
    }
    data.resize(used);
    return data;
}

QByteArrayView FileText::WithoutBom(const QByteArray& bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    return view;
}

bool FileText::HoldsExactly(const QString& path, QByteArrayView bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st
    {};
    bool holds = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && qsizetype(st.st_size) == bytes.size();
    if (holds) {
        const auto part = [fd, bytes](qsizetype begin, qsizetype end) { return rangeHolds(fd, bytes, begin, end); };
        holds = bytes.size() >= ParallelReadBytes ? forStretchesInParallel(bytes.size(), part) : part(0, bytes.size());
    }
    // Nothing past them either: the file may have grown since it was measured.
    char past = 0;
    holds = holds && ::pread(fd, &past, 1, off_t(bytes.size())) == 0;
    ::close(fd);
    return holds;
}

QString FileText::ReadAllText(const QString& path, qint64 maxBytes)
{
    const QByteArray bytes = ReadAllBytes(path, maxBytes);
    return QString::fromUtf8(WithoutBom(bytes));
}

int FileText::OpenOwnerOnlyForWriting(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        IoError e = IoError::FromErrno(err, QStringLiteral("Creating"), path);
        if (err == ENOENT)
            e = IoError(IoError::Kind::DirectoryNotFound, e.message());
        throw e;
    }
    // A file of the same name that existed before may have had another mode.
    if (::fchmod(fd, 0600) != 0) {
        const int err = errno;
        ::close(fd);
        throw IoError::FromErrno(err, QStringLiteral("Setting the mode of"), path);
    }
    return fd;
}

void FileText::WriteAllBytes(const QString& path, const QByteArray& bytes)
{
    const int fd = OpenOwnerOnlyForWriting(path);
    try {
        WriteFully(fd, bytes, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw IoError::FromErrno(errno, QStringLiteral("Closing"), path);
}

void FileText::WriteFully(int fd, const QByteArray& bytes, const QString& pathForErrors)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IoError::FromErrno(errno, QStringLiteral("Writing"), pathForErrors);
        }
        p += n;
        left -= n;
    }
}
