/*
 * Locks the folder through flock on its own descriptor; m_fd takes that descriptor only once the
 * lock is held.
 */
#include "util/posix/InstallLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

bool InstallLock::TryTake(const std::string& installDir)
{
    // Without this, a second take on the same object would be refused by its own lock, as flock
    // counts separate opens as separate holders.
    Release();
    UniqueFd fd(::open(installDir.empty() ? "." : installDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    int r;
    do {
        r = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0)
        return false;
    m_fd = std::move(fd);
    return true;
}
