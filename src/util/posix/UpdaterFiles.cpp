/*
 * Helpers for paths, ownership and folder trees on plain POSIX calls. An empty folder string
 * stands for the current folder, which Join, ParentOf and AdoptFolderOwner all keep to.
 * MakeFolders climbs to the nearest existing parent and creates folders on the way back down,
 * while RemoveTree works from the inside out through removeContents. RemoveTree reports its reason
 * in an argument; MakeFolders and AdoptFolderOwner leave theirs in errno.
 */
#include "util/posix/UpdaterFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace UpdaterFiles {

std::string ErrorText(int error)
{
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

std::string DataDirectory()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over in favour of HOME; with neither usable the result is
    // empty.
    if (xdg && xdg[0] == '/')
        return Join(xdg, "Pelagon");
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return Join(Join(home, ".local/share"), "Pelagon");
    return {};
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string ParentOf(const std::string& path)
{
    std::string p = path;
    // Trailing slashes go first, so "/a/b/" gives "/a", as "/a/b" does. "a" gives an empty string,
    // and "/" gives "/" again.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool AdoptFolderOwner(int fd, const std::string& folder)
{
    // Only root goes on from here: what it creates in a user's folder would otherwise belong to
    // root, and the user's own later runs could not write it.
    if (::geteuid() != 0)
        return true;
    struct stat st
    {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0)
        return false;
    if (st.st_uid == 0)
        return true;
    return ::fchown(fd, st.st_uid, st.st_gid) == 0;
}

bool MakeFolders(const std::string& path, bool privateMode)
{
    struct stat st
    {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        // The stat succeeded, so errno has to be set by hand for the caller.
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT)
        return false;
    const std::string parent = ParentOf(path);
    // An empty parent ends the recursion for a relative path, and a parent equal to the path ends
    // it at "/".
    if (!parent.empty() && parent != path && !MakeFolders(parent, privateMode))
        return false;
    // EEXIST counts as success, for a folder that another process made since the stat; its owner
    // is left alone.
    if (::mkdir(path.c_str(), privateMode ? 0700 : 0755) != 0)
        return errno == EEXIST;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = AdoptFolderOwner(fd, parent);
    // The close may overwrite errno, which still holds the reason if the change of owner failed.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

namespace {

// Empties the folder open as fd; never leaves it through a link.
bool removeContents(int fd, int& error)
{
    // From here the stream owns fd and closedir closes it; only when this call fails must fd be
    // closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        error = errno;
        ::close(fd);
        return false;
    }
    // The names are gathered before anything is removed, so that removals cannot disturb the
    // listing.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    bool ok = true;
    for (const std::string& name : names) {
        struct stat st
        {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                error = errno;
                ok = false;
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A failure does not stop the loop: the other entries are still removed, and error
            // ends up with the last reason. The child descriptor belongs to the inner call, which
            // closes it.
            if (child < 0 || !removeContents(child, error)) {
                if (child < 0)
                    error = errno;
                ok = false;
                continue;
            }
            if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                error = errno;
                ok = false;
            }
        } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            error = errno;
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

bool RemoveTree(const std::string& path, int& error)
{
    error = 0;
    struct stat st
    {};
    // lstat looks at the entry itself, so a link to a folder is unlinked below and the folder it
    // points to stays.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0) {
            error = errno;
            return false;
        }
        return true;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    if (!removeContents(fd, error))
        return false;
    if (::rmdir(path.c_str()) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool Exists(const std::string& path)
{
    struct stat st
    {};
    // Follows links, so a link whose target is gone counts as missing, as does a path that cannot
    // be examined.
    return ::stat(path.c_str(), &st) == 0;
}

std::string LinkOnTheWay(const std::string& installDir, const std::string& rel)
{
    // For "a/b/c" this checks "a" and then "a/b", but not the last step, since a rename onto a
    // link replaces the link rather than following it. A step that cannot be examined counts as no
    // link.
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
        const std::string step = rel.substr(0, slash);
        struct stat st
        {};
        if (::lstat(Join(installDir, step).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return step;
    }
    return {};
}

} // namespace UpdaterFiles
