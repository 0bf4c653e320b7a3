/*
 * Hands a file or other entry to the owner of a folder, which takes effect only when the effective
 * user is root. Both entry points look up the folder's uid and gid, compare them with the entry's
 * own, and change ownership only on a difference. One works on an open descriptor with the folder
 * given, the other derives the folder from the path.
 */
#include "storage/FolderOwner.h"

#include "storage/IoError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows symlinks, so a linked folder yields its target's owner. On false the outputs are
// untouched and callers build their error from errno, so nothing that could reset it belongs in
// between.
bool folderOwner(const QString& folder, uid_t& uid, gid_t& gid)
{
    struct stat st
    {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    uid = st.st_uid;
    gid = st.st_gid;
    return true;
}

} // namespace

void FolderOwner::Apply(int fd, const QString& folder, const QString& pathForErrors)
{
    if (::geteuid() != 0)
        return;
    uid_t uid = 0;
    gid_t gid = 0;
    if (!folderOwner(folder, uid, gid))
        throw IoError::FromErrno(errno, QStringLiteral("Reading the owner of"), folder);
    struct stat st
    {};
    if (::fstat(fd, &st) != 0)
        throw IoError::FromErrno(errno, QStringLiteral("Reading the owner of"), pathForErrors);
    if (st.st_uid == uid && st.st_gid == gid)
        return;
    if (::fchown(fd, uid, gid) != 0)
        throw IoError::FromErrno(errno, QStringLiteral("Giving the folder's owner to"), pathForErrors);
}

void FolderOwner::ApplyToPath(const QString& path)
{
    if (::geteuid() != 0)
        return;
    const QString folder = QFileInfo(path).absolutePath();
    uid_t uid = 0;
    gid_t gid = 0;
    if (!folderOwner(folder, uid, gid))
        throw IoError::FromErrno(errno, QStringLiteral("Reading the owner of"), folder);
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {};
    // lstat pairs with lchown below: stat would compare the owner of a link's target, while the
    // change applies to the link itself.
    if (::lstat(native.constData(), &st) != 0)
        throw IoError::FromErrno(errno, QStringLiteral("Reading the owner of"), path);
    if (st.st_uid == uid && st.st_gid == gid)
        return;
    if (::lchown(native.constData(), uid, gid) != 0)
        throw IoError::FromErrno(errno, QStringLiteral("Giving the folder's owner to"), path);
}
