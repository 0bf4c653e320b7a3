#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

namespace TestSupport {

// Connections to a local socket that say nothing and stay open, as a peer of
// the same user may hold them; the caller closes them. This process's own
// descriptor limit is raised to hold them where its hard limit allows.
inline std::vector<int> HoldIdleConnections(const QString& path, int count)
{
    rlimit own{};
    if (::getrlimit(RLIMIT_NOFILE, &own) == 0 && own.rlim_cur < rlim_t(count) + 256 && own.rlim_max >= rlim_t(count) + 256) {
        own.rlim_cur = rlim_t(count) + 256;
        (void)::setrlimit(RLIMIT_NOFILE, &own);
    }
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    std::vector<int> held;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EAGAIN) {
            ::close(fd);
            break;
        }
        held.push_back(fd);
    }
    return held;
}

} // namespace TestSupport
