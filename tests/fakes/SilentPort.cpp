#include "SilentPort.h"

#include <QDeadlineTimer>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

SilentPort::SilentPort()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_listener, 0) != 0)
        return;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    // A backlog of 0 still takes one handshake, sometimes two; four fill it for sure.
    for (int i = 0; i < 4; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), size);
        m_fillers.push_back(filler);
    }
    if (WaitUntilQueueFull())
        m_port = ntohs(address.sin_port);
}

SilentPort::~SilentPort()
{
    for (int fd : m_fillers)
        ::close(fd);
    if (m_listener >= 0)
        ::close(m_listener);
}

// The queue is full once a filler has finished its handshake (it turns writable);
// the fillers after it wait for an answer that does not come.
bool SilentPort::WaitUntilQueueFull() const
{
    std::vector<pollfd> fds;
    for (int fd : m_fillers)
        fds.push_back(pollfd{fd, POLLOUT, 0});
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (::poll(fds.data(), fds.size(), int(deadline.remainingTime())) < 0)
            return false;
        for (const pollfd& p : fds) {
            if ((p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP)))
                return true;
        }
    }
    return false;
}
