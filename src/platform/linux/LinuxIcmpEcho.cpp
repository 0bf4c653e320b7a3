/*
 * Sends one ICMP echo request per call and waits for its reply, an error, the deadline or a
 * cancel. LinuxIcmpEcho hands out senders that share its thread pool; SendAsync runs the blocking
 * Echo on that pool and awaits the future. Echo resolves the host, sends the packet and polls the
 * socket together with an eventfd, through which Cancel wakes it. Inspect decides whether a
 * received message belongs to the request, and ReadQueuedError fetches errors the kernel has
 * queued. A sender and its running work share a SenderState that is never reset, so a canceled
 * sender stays canceled.
 */
#include "platform/linux/LinuxIcmpEcho.h"
#include "util/UniqueFd.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace {

using Clock = std::chrono::steady_clock;

// The 32-byte alphabet payload common ping tools send; any payload would do.
constexpr char Payload[] = "abcdefghijklmnopqrstuvwabcdefghi";
// Leaves out the terminating null of the array above.
constexpr int PayloadSize = 32;

QString ErrnoText(const char* what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

// Opens a datagram ICMP socket, or a raw one when datagram ones are not allowed.
int OpenIcmpSocket(int family, bool* raw, int* error)
{
    const int protocol = family == AF_INET6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
    int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd >= 0) {
        *raw = false;
        return fd;
    }
    // Kept so that a double failure reports why the datagram socket was refused, not the error of
    // the raw fallback, which needs extra privileges.
    const int datagramError = errno;
    fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd >= 0) {
        *raw = true;
        return fd;
    }
    *error = datagramError;
    return -1;
}

// The Internet checksum: adds big-endian 16-bit words, folds the carries back in and inverts. The
// bytes 08 00 00 00 12 34 00 01 add up to 0x1A35 and give 0xE5CA. An odd last byte counts as the
// high half of a word. The checksum field itself must still be zero when this runs.
quint16 Checksum(const unsigned char* data, size_t size)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    if (size % 2)
        sum += quint32(data[size - 1]) << 8;
    // Repeats because a fold can carry again; 0x1FFFE becomes 0xFFFF in one pass.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

QString IcmpErrorText(const sock_extended_err& error, bool ipv6)
{
    // Type and code only mean something when an ICMP message caused the error, for example
    // "destination unreachable (type 3, code 1)" on IPv4. Errors raised locally carry just an
    // errno.
    if (error.ee_origin == SO_EE_ORIGIN_ICMP || error.ee_origin == SO_EE_ORIGIN_ICMP6) {
        const bool unreachable = ipv6 ? error.ee_type == ICMP6_DST_UNREACH : error.ee_type == ICMP_DEST_UNREACH;
        const bool expired = ipv6 ? error.ee_type == ICMP6_TIME_EXCEEDED : error.ee_type == ICMP_TIME_EXCEEDED;
        const QString kind = unreachable ? QStringLiteral("destination unreachable")
            : expired                    ? QStringLiteral("time exceeded")
                                         : QStringLiteral("ICMP error");
        return QStringLiteral("%1 (type %2, code %3)").arg(kind).arg(error.ee_type).arg(error.ee_code);
    }
    return ErrnoText("echo failed", int(error.ee_errno));
}

// Holds the two halves of a cancel: the flag stops work that has not begun yet, and the eventfd
// wakes work that is already in poll. Echo checks that the eventfd was created before relying on
// it.
struct SenderState
{
    SenderState() : cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    UniqueFd cancelFd;
    std::atomic<bool> canceled{false};
};

// Reads one queued error of the socket; true when one was there.
bool ReadQueuedError(int fd, bool ipv6, QString* text)
{
    char control[512];
    unsigned char data[256];
    iovec iov{data, sizeof data};
    msghdr message{};
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
        return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        const bool v4 = c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR;
        const bool v6 = c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR;
        if (!v4 && !v6)
            continue;
        sock_extended_err error{};
        // Copied out instead of cast, as control data need not be aligned for the struct.
        std::memcpy(&error, CMSG_DATA(c), sizeof error);
        *text = IcmpErrorText(error, ipv6);
        return true;
    }
    *text = QStringLiteral("echo failed");
    return true;
}

enum class Match
{
    None,
    Reply,
    Error,
};

// Looks at one received ICMP message (IP header already removed). A raw socket sees
// every ICMP message of the machine, its own request on loopback included, so a raw
// socket checks the identifier too and recognises error replies that quote the request.
Match Inspect(const unsigned char* icmp, size_t size, bool ipv6, bool raw, quint16 id, quint16 sequence)
{
    // Everything below reads the 8-byte ICMP header, so shorter messages are ignored.
    if (size < 8)
        return Match::None;
    const int type = icmp[0];
    const quint16 gotId = quint16(icmp[4] << 8 | icmp[5]);
    const quint16 gotSequence = quint16(icmp[6] << 8 | icmp[7]);
    const int replyType = ipv6 ? ICMP6_ECHO_REPLY : ICMP_ECHOREPLY;
    // On a datagram socket the kernel puts in its own identifier and delivers only replies to it,
    // so the sequence alone is compared there.
    if (type == replyType)
        return gotSequence == sequence && (!raw || gotId == id) ? Match::Reply : Match::None;
    if (!raw)
        return Match::None;
    const bool error
        = ipv6 ? (type == ICMP6_DST_UNREACH || type == ICMP6_TIME_EXCEEDED) : (type == ICMP_DEST_UNREACH || type == ICMP_TIME_EXCEEDED);
    if (!error)
        return Match::None;
    // The error quotes our request: its IP header (IPv4 with options, IPv6 fixed 40
    // bytes), then the first 8 bytes of the echo request.
    size_t offset = 8;
    if (ipv6) {
        offset += 40;
    } else {
        if (size < offset + 1)
            return Match::None;
        offset += size_t(icmp[offset] & 0x0f) * 4;
    }
    // An IPv4 header starting with 0x45 has 5 words, or 20 bytes, so the quoted request begins at
    // 8 + 20 = 28 and the message needs at least 36 bytes. For IPv6 it begins at 48 and needs 56.
    if (size < offset + 8)
        return Match::None;
    const unsigned char* quoted = icmp + offset;
    const quint16 quotedId = quint16(quoted[4] << 8 | quoted[5]);
    const quint16 quotedSequence = quint16(quoted[6] << 8 | quoted[7]);
    return quotedId == id && quotedSequence == sequence ? Match::Error : Match::None;
}

IcmpEchoReply Fail(QString text)
{
    IcmpEchoReply reply;
    reply.Status = IcmpEchoStatus::Failed;
    reply.Error = std::move(text);
    return reply;
}

// Runs on a pool thread and blocks it. The time-out counts from the moment of sending, so name
// resolution comes on top of it.
IcmpEchoReply Echo(const SenderState& state, const QString& hostText, std::chrono::milliseconds timeout)
{
    IcmpEchoReply canceled;
    canceled.Status = IcmpEchoStatus::Canceled;
    if (state.canceled.load())
        return canceled;
    if (!state.cancelFd.valid())
        return Fail(QStringLiteral("cannot make the cancel event"));

    QString host = hostText;
    // Accepts the bracketed form used in URLs: "[::1]" becomes "::1".
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing each address once per type. Only the
    // first address is used.
    hints.ai_socktype = SOCK_RAW;
    addrinfo* found = nullptr;
    const QByteArray hostBytes = host.toUtf8();
    const int resolved = ::getaddrinfo(hostBytes.constData(), nullptr, &hints, &found);
    if (resolved != 0 || !found)
        return Fail(QStringLiteral("cannot resolve %1: %2").arg(host, QString::fromLocal8Bit(::gai_strerror(resolved))));
    sockaddr_storage target{};
    const socklen_t targetSize = found->ai_addrlen;
    // The address belongs to the list that freeaddrinfo releases below, so it is copied first.
    std::memcpy(&target, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof target));
    const int family = found->ai_family;
    ::freeaddrinfo(found);
    const bool ipv6 = family == AF_INET6;

    bool raw = false;
    int openError = 0;
    const UniqueFd socket(OpenIcmpSocket(family, &raw, &openError));
    if (!socket.valid())
        return Fail(ErrnoText("ICMP sockets are not permitted", openError));
    // Has to be switched on before sending; it makes the kernel queue ICMP errors with their
    // details for ReadQueuedError.
    const int on = 1;
    if (ipv6)
        ::setsockopt(socket.get(), SOL_IPV6, IPV6_RECVERR, &on, sizeof on);
    else
        ::setsockopt(socket.get(), SOL_IP, IP_RECVERR, &on, sizeof on);

    std::random_device random;
    const quint16 id = quint16(random());
    const quint16 sequence = quint16(random());
    unsigned char packet[8 + PayloadSize] = {};
    packet[0] = ipv6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
    // Identifier and sequence go out high byte first, the way Inspect reads them back. The
    // checksum bytes stay zero until the rest of the packet is complete.
    packet[4] = id >> 8;
    packet[5] = id & 0xff;
    packet[6] = sequence >> 8;
    packet[7] = sequence & 0xff;
    std::memcpy(packet + 8, Payload, PayloadSize);
    if (!ipv6) {
        // The kernel fills in ICMPv6 checksums itself (it needs the pseudo-header).
        const quint16 sum = Checksum(packet, sizeof packet);
        packet[2] = sum >> 8;
        packet[3] = sum & 0xff;
    }

    const Clock::time_point sent = Clock::now();
    const Clock::time_point deadline = sent + timeout;
    if (::sendto(socket.get(), packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&target), targetSize) < 0) {
        // Saved at once, because reading the error queue may overwrite errno.
        const int error = errno;
        QString queued;
        if (ReadQueuedError(socket.get(), ipv6, &queued))
            return Fail(queued);
        return Fail(ErrnoText("cannot send the echo request", error));
    }

    for (;;) {
        // Rounding up keeps the last fraction of a millisecond: 0.3 ms left polls for 1 ms,
        // whereas cutting it to 0 would report a time-out early. The loop recomputes this each
        // time, so unrelated messages do not extend the wait.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            IcmpEchoReply reply;
            reply.Status = IcmpEchoStatus::TimedOut;
            reply.Error = QStringLiteral("no reply within %1 ms").arg(timeout.count());
            return reply;
        }
        pollfd fds[2] = {{socket.get(), POLLIN, 0}, {state.cancelFd.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(std::min<qint64>(left.count(), INT32_MAX)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Fail(ErrnoText("poll", errno));
        }
        // Checked first, so a cancel wins over a reply that arrived in the same poll. The eventfd
        // is not read, which keeps it signaled.
        if (fds[1].revents & POLLIN)
            return canceled;
        if (fds[0].revents & POLLERR) {
            QString text;
            if (ReadQueuedError(socket.get(), ipv6, &text))
                return Fail(text);
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        unsigned char buffer[1500];
        const ssize_t size = ::recv(socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        // Taken right after the read, so parsing does not add to the round trip.
        const Clock::time_point received = Clock::now();
        if (size < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            QString text;
            if (ReadQueuedError(socket.get(), ipv6, &text))
                return Fail(text);
            return Fail(ErrnoText("cannot read the echo reply", errno));
        }
        const unsigned char* icmp = buffer;
        size_t icmpSize = size_t(size);
        if (raw && !ipv6) {
            // Raw IPv4 sockets hand over the IP header too.
            const size_t header = icmpSize > 0 ? size_t(buffer[0] & 0x0f) * 4 : 0;
            // An IPv4 header has at least 20 bytes; a packet claiming less, or more than was
            // received, is skipped and the wait goes on.
            if (header < 20 || header > icmpSize)
                continue;
            icmp += header;
            icmpSize -= header;
        }
        switch (Inspect(icmp, icmpSize, ipv6, raw, id, sequence)) {
        case Match::Reply: {
            IcmpEchoReply reply;
            reply.Status = IcmpEchoStatus::Success;
            reply.RoundTrip = std::chrono::duration_cast<std::chrono::microseconds>(received - sent);
            return reply;
        }
        case Match::Error:
            return Fail(QStringLiteral("destination unreachable (type %1, code %2)").arg(icmp[0]).arg(icmp[1]));
        case Match::None:
            break;
        }
    }
}

// Shares its state with the work it starts, so Cancel can be called from another thread while Echo
// is blocked.
class LinuxIcmpEchoSender : public IIcmpEchoSender
{
public:
    explicit LinuxIcmpEchoSender(std::shared_ptr<QThreadPool> pool) : m_pool(std::move(pool)), m_state(std::make_shared<SenderState>()) {}

    // Takes the host by value because the caller's string may be gone while the coroutine is
    // suspended. After the await only the local reply is used, not the sender.
    QCoro::Task<IcmpEchoReply> SendAsync(QString host, std::chrono::milliseconds timeout) override
    {
        // The state stays alive for the blocking part even when the sender goes first.
        // (The pool is not captured: its last owner must never be one of its threads.)
        auto work = [state = m_state, host = std::move(host), timeout] { return Echo(*state, host, timeout); };
        QFuture<IcmpEchoReply> future = QtConcurrent::run(m_pool.get(), std::move(work));
        IcmpEchoReply reply = co_await future;
        co_return reply;
    }

    void Cancel() override
    {
        // The flag is set before the wake-up, so work still waiting for a thread sees it when it
        // starts.
        m_state->canceled.store(true);
        const quint64 one = 1;
        if (m_state->cancelFd.valid()) {
            // A full counter still wakes the poll; nothing to do on failure.
            [[maybe_unused]] const ssize_t written = ::write(m_state->cancelFd.get(), &one, sizeof one);
        }
    }

private:
    // Owning a share lets a sender outlive the LinuxIcmpEcho that made it. QThreadPool's
    // destructor waits for its threads, so a pool thread releasing the last share would wait for
    // itself.
    std::shared_ptr<QThreadPool> m_pool;
    std::shared_ptr<SenderState> m_state;
};

} // namespace

LinuxIcmpEcho::LinuxIcmpEcho() : m_pool(std::make_shared<QThreadPool>())
{
    // Probes run 16 at once; room for two lists' worth keeps them from queueing.
    m_pool->setMaxThreadCount(32);
    m_pool->setExpiryTimeout(30000);
}

LinuxIcmpEcho::~LinuxIcmpEcho() = default;

// Each sender gets its own cancel state, so canceling one leaves the others running.
std::shared_ptr<IIcmpEchoSender> LinuxIcmpEcho::CreateSender()
{
    return std::make_shared<LinuxIcmpEchoSender>(m_pool);
}

// Tries the same datagram-then-raw sequence as a real echo and closes the socket on return; no
// packet is sent.
bool LinuxIcmpEcho::CanOpenSocket(bool ipv6)
{
    bool raw = false;
    int error = 0;
    const UniqueFd socket(OpenIcmpSocket(ipv6 ? AF_INET6 : AF_INET, &raw, &error));
    return socket.valid();
}
