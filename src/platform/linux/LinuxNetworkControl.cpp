/*
 * Reads and deletes kernel routes over rtnetlink and resets a link's DNS settings over D-Bus. Both
 * route operations open a NetlinkSocket of their own, build a request with RouteMessage and
 * AppendAttribute, send it and let Receive walk the answer, so no state is kept between calls.
 * Rows produced by ReadRoutes carry the fields DeleteRoute needs to name the same route again.
 * Failed requests are logged here and reported through the return value, not by exceptions.
 */
#include "platform/linux/LinuxNetworkControl.h"

#include "platform/PlatformLog.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <cerrno>
#include <cstring>
#include <vector>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
constexpr int kDbusTimeoutMs = 5000;

// Owns one rtnetlink descriptor. Send must come before Receive, because Receive accepts only
// messages carrying the sequence number of the last Send.
class NetlinkSocket
{
public:
    // Does not throw: a failed socket or bind leaves m_fd at -1, and callers must test IsValid
    // before sending.
    NetlinkSocket()
    {
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (m_fd < 0)
            return;
        // Without a limit, a lost answer would block Receive for good; after five seconds recv
        // fails and Receive returns that error negated.
        timeval tv{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // The port id stays 0, which lets the kernel pick a unique one, so several sockets can
        // exist in one process.
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~NetlinkSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // reused.
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    bool IsValid() const { return m_fd >= 0; }

    // The message must begin with an nlmsghdr whose length is final, since only the sequence
    // number is filled in here. A partly sent message counts as a failure.
    bool Send(std::vector<char>& message)
    {
        auto* header = reinterpret_cast<nlmsghdr*>(message.data());
        header->nlmsg_seq = ++m_sequence;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        const ssize_t sent = ::sendto(m_fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
        return sent == ssize_t(message.size());
    }

    // Calls onMessage for every message answering the last request until the
    // dump ends or an acknowledgement arrives. Returns the error code of an
    // NLMSG_ERROR (0 for an acknowledgement or a finished dump), or -errno of a
    // failed receive.
    template <typename F>
    int Receive(F&& onMessage)
    {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return -errno;
            }
            if (n == 0)
                return -EIO;
            // One datagram can hold many messages. NLMSG_NEXT lowers len as it advances, and
            // NLMSG_OK stops the walk when the rest cannot hold a whole message; the outer loop
            // then fetches the next datagram.
            int len = int(n);
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
                // Skips anything that does not answer the current request, so it cannot end the
                // loop early or be taken for a result.
                if (h->nlmsg_seq != m_sequence)
                    continue;
                if (h->nlmsg_type == NLMSG_DONE)
                    return 0;
                // An acknowledgement is also sent as NLMSG_ERROR, with error 0; a refusal carries
                // a negative errno, the same sign a failed recv gives above.
                if (h->nlmsg_type == NLMSG_ERROR) {
                    const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                    return err->error;
                }
                onMessage(h);
            }
        }
    }

private:
    int m_fd = -1;
    std::uint32_t m_sequence = 0;
};

// Adds one attribute at the next aligned offset and updates the total length in the header. A
// 4-byte value takes 8 bytes with its attribute header, so a 28-byte message grows to 36. The
// resize may move the buffer, which makes pointers obtained earlier from RouteHeader invalid.
void AppendAttribute(std::vector<char>& message, unsigned short type, const void* data, size_t size)
{
    const size_t offset = NLMSG_ALIGN(message.size());
    const size_t length = RTA_LENGTH(size);
    message.resize(offset + RTA_ALIGN(length), 0);
    auto* rta = reinterpret_cast<rtattr*>(message.data() + offset);
    rta->rta_type = type;
    // The attribute's own length leaves out the trailing padding, while the message length set
    // below includes it.
    rta->rta_len = static_cast<unsigned short>(length);
    std::memcpy(RTA_DATA(rta), data, size);
    reinterpret_cast<nlmsghdr*>(message.data())->nlmsg_len = std::uint32_t(message.size());
}

// Starts a request of 28 bytes, a 16-byte nlmsghdr and a 12-byte rtmsg, zeroed so that fields the
// caller does not set stay unspecified. The resize below keeps the size the vector already has, so
// the header pointer remains valid.
std::vector<char> RouteMessage(unsigned short type, unsigned short flags)
{
    std::vector<char> message(NLMSG_SPACE(sizeof(rtmsg)), 0);
    auto* header = reinterpret_cast<nlmsghdr*>(message.data());
    header->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    header->nlmsg_type = type;
    header->nlmsg_flags = flags;
    message.resize(NLMSG_ALIGN(header->nlmsg_len));
    header->nlmsg_len = std::uint32_t(message.size());
    return message;
}

// The pointer is good only until the message next grows: set the rtmsg fields before the first
// AppendAttribute.
rtmsg* RouteHeader(std::vector<char>& message)
{
    return static_cast<rtmsg*>(NLMSG_DATA(reinterpret_cast<nlmsghdr*>(message.data())));
}
} // namespace

// Index 0 means no interface, so it doubles as the failure value. IF_NAMESIZE counts the
// terminating null, hence the longest accepted name is 15 bytes.
bool LinuxNetworkControl::TryGetInterfaceIndex(const QString& name, std::uint32_t& index)
{
    index = 0;
    const QByteArray raw = name.toLocal8Bit();
    if (raw.isEmpty() || raw.size() >= IF_NAMESIZE)
        return false;
    index = ::if_nametoindex(raw.constData());
    return index != 0;
}

// Rows are appended while the dump is arriving, so after a false return the list may hold only
// part of the routes.
bool LinuxNetworkControl::ReadRoutes(QList<RouteRow>& rows)
{
    rows.clear();
    NetlinkSocket socket;
    if (!socket.IsValid()) {
        qCWarning(lcPlatform) << "Cannot open a netlink socket to read the routes:" << std::strerror(errno);
        return false;
    }
    std::vector<char> request = RouteMessage(RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP);
    // An unspecified family asks for IPv4 and IPv6 routes in a single dump.
    RouteHeader(request)->rtm_family = AF_UNSPEC;
    if (!socket.Send(request)) {
        qCWarning(lcPlatform) << "Cannot ask netlink for the routes:" << std::strerror(errno);
        return false;
    }
    const int result = socket.Receive([&rows](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWROUTE)
            return;
        const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
        // Cloned entries are cached copies of other routes, not routes of the tables themselves.
        if (rt->rtm_flags & RTM_F_CLONED)
            return;
        RouteRow row;
        row.Family = rt->rtm_family;
        row.PrefixLength = rt->rtm_dst_len;
        // This field has only 8 bits. A table number such as 1000 does not fit and arrives in
        // RTA_TABLE, which overwrites this value below.
        row.Table = rt->rtm_table;
        row.Protocol = rt->rtm_protocol;
        row.Scope = rt->rtm_scope;
        row.Type = rt->rtm_type;
        int length = int(RTM_PAYLOAD(h));
        for (auto* a = RTM_RTA(rt); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
            const auto* data = static_cast<const char*>(RTA_DATA(a));
            const int size = int(RTA_PAYLOAD(a));
            switch (a->rta_type) {
            case RTA_DST:
                row.Destination = QByteArray(data, size);
                break;
            case RTA_OIF:
                // A value too short to hold the number is ignored and the field keeps its default;
                // memcpy avoids relying on the alignment of the payload.
                if (size >= int(sizeof(std::uint32_t)))
                    std::memcpy(&row.InterfaceIndex, data, sizeof(std::uint32_t));
                break;
            case RTA_TABLE:
                if (size >= int(sizeof(std::uint32_t)))
                    std::memcpy(&row.Table, data, sizeof(std::uint32_t));
                break;
            case RTA_PRIORITY:
                if (size >= int(sizeof(std::uint32_t))) {
                    std::memcpy(&row.Priority, data, sizeof(std::uint32_t));
                    // Keeps a route with an explicit priority of 0 apart from one without the
                    // attribute.
                    row.HasPriority = true;
                }
                break;
            case RTA_GATEWAY:
                row.Gateway = QByteArray(data, size);
                break;
            default:
                break;
            }
        }
        // A default route carries no destination attribute.
        if (row.Destination.isEmpty() && row.PrefixLength == 0) {
            if (row.Family == AF_INET)
                row.Destination = QByteArray(4, '\0');
            else if (row.Family == AF_INET6)
                row.Destination = QByteArray(16, '\0');
        }
        rows.append(row);
    });
    if (result != 0)
        qCWarning(lcPlatform) << "Cannot read the routes:" << std::strerror(-result);
    return result == 0;
}

// Describes the route as closely as the row allows, so that of several routes to one destination
// the intended one is removed. A route that is already gone is reported as NotFound, without a
// warning.
RouteDeleteResult LinuxNetworkControl::DeleteRoute(const RouteRow& row)
{
    NetlinkSocket socket;
    if (!socket.IsValid()) {
        qCWarning(lcPlatform) << "Cannot open a netlink socket to delete a route:" << std::strerror(errno);
        return RouteDeleteResult::Failed;
    }
    std::vector<char> request = RouteMessage(RTM_DELROUTE, NLM_F_REQUEST | NLM_F_ACK);
    rtmsg* rt = RouteHeader(request);
    rt->rtm_family = static_cast<unsigned char>(row.Family);
    rt->rtm_dst_len = static_cast<unsigned char>(row.PrefixLength);
    // Table 254 fits here; table 1000 is sent as unspecified, and the full number follows in
    // RTA_TABLE.
    rt->rtm_table = row.Table < 256 ? static_cast<unsigned char>(row.Table) : static_cast<unsigned char>(RT_TABLE_UNSPEC);
    rt->rtm_protocol = static_cast<unsigned char>(row.Protocol);
    rt->rtm_scope = RT_SCOPE_NOWHERE; // as "ip route del" does: any scope
    rt->rtm_type = static_cast<unsigned char>(row.Type);
    // A default route is named by its prefix length 0 alone, so the zero address ReadRoutes filled
    // in is not sent.
    if (row.PrefixLength > 0 && !row.Destination.isEmpty())
        AppendAttribute(request, RTA_DST, row.Destination.constData(), size_t(row.Destination.size()));
    const std::uint32_t table = row.Table;
    AppendAttribute(request, RTA_TABLE, &table, sizeof table);
    if (row.InterfaceIndex != 0) {
        const std::uint32_t oif = row.InterfaceIndex;
        AppendAttribute(request, RTA_OIF, &oif, sizeof oif);
    }
    if (row.HasPriority) {
        const std::uint32_t priority = row.Priority;
        AppendAttribute(request, RTA_PRIORITY, &priority, sizeof priority);
    }
    if (!row.Gateway.isEmpty())
        AppendAttribute(request, RTA_GATEWAY, row.Gateway.constData(), size_t(row.Gateway.size()));
    if (!socket.Send(request)) {
        qCWarning(lcPlatform) << "Cannot ask netlink to delete a route:" << std::strerror(errno);
        return RouteDeleteResult::Failed;
    }
    // No data is expected, only the acknowledgement asked for with NLM_F_ACK, so the callback does
    // nothing.
    const int result = socket.Receive([](const nlmsghdr*) {});
    if (result == 0)
        return RouteDeleteResult::Deleted;
    if (result == -ESRCH || result == -ENOENT)
        return RouteDeleteResult::NotFound;
    qCWarning(lcPlatform).nospace() << "Cannot delete the route of prefix length " << row.PrefixLength << " on interface "
                                    << row.InterfaceIndex << ": " << std::strerror(-result);
    return RouteDeleteResult::Failed;
}

// Blocks the calling thread until the answer comes or kDbusTimeoutMs has passed.
bool LinuxNetworkControl::ClearInterfaceDns(std::uint32_t interfaceIndex)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCWarning(lcPlatform) << "No system bus to reset the DNS servers of interface" << interfaceIndex;
        return false;
    }
    // RevertLink drops every DNS server set on the link, so the link falls back
    // to what the network configuration gives it.
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.resolve1"), QStringLiteral("/org/freedesktop/resolve1"),
                                         QStringLiteral("org.freedesktop.resolve1.Manager"), QStringLiteral("RevertLink"));
    // The method takes a signed 32-bit integer; an unsigned one would give the call a different
    // D-Bus signature.
    call << qint32(interfaceIndex);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kDbusTimeoutMs);
    // An error reply and a time-out both end up below, as does a service that is not there.
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    qCWarning(lcPlatform) << "Cannot reset the DNS servers of interface" << interfaceIndex << ":" << reply.errorName()
                          << reply.errorMessage();
    return false;
}
