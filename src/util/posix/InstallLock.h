#pragma once

#include "util/UniqueFd.h"

#include <string>

// Exclusive hold on an install folder: a lock on the folder itself, which the kernel
// drops when its holder ends, however it ends. The updater holds it while it writes
// the folder; whoever finds it held leaves the folder's temporaries and journal alone.
class InstallLock
{
public:
    // One attempt, without waiting. False with errno set: EWOULDBLOCK when another
    // process holds the folder.
    bool TryTake(const std::string& installDir);
    bool Held() const { return m_fd.valid(); }
    void Release() { m_fd = UniqueFd(); }

private:
    UniqueFd m_fd;
};
