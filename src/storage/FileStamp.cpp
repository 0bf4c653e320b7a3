#include "storage/FileStamp.h"

#include <QFile>

#include <ctime>

#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

// File systems that keep their own times on a local disk or in memory.
bool keepsTimesLocally(const struct statfs& fs)
{
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // f2fs
    case 0x2FC12FC1UL: // zfs
    case 0xCA451A4EUL: // bcachefs
    case 0x794C7630UL: // overlayfs
        return true;
    default:
        return false;
    }
}

qint64 nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + qint64(t.tv_nsec);
}

} // namespace

std::optional<FileStamp> FileStamp::Of(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {};
    struct statfs fs
    {};
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || ::statfs(native.constData(), &fs) != 0)
        return std::nullopt;
    FileStamp stamp;
    stamp.m_device = std::uint64_t(st.st_dev);
    stamp.m_inode = std::uint64_t(st.st_ino);
    stamp.m_size = qint64(st.st_size);
    stamp.m_modifiedNs = nanoseconds(st.st_mtim);
    stamp.m_changedNs = nanoseconds(st.st_ctim);
    stamp.m_trusted = keepsTimesLocally(fs);
    return stamp;
}

qint64 FileStamp::NowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

bool FileStamp::Unchanged(const FileStamp& before, const FileStamp& now, qint64 readBeganNs, qint64 settledNs)
{
    // A write during the read, or soon before it, could share the change time
    // of the last one the stamp saw.
    const bool settled = before.m_changedNs < readBeganNs - settledNs;
    return before.m_trusted && now.m_trusted && settled && before.m_device == now.m_device && before.m_inode == now.m_inode
        && before.m_size == now.m_size && before.m_modifiedNs == now.m_modifiedNs && before.m_changedNs == now.m_changedNs;
}
