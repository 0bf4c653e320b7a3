// The echo over datagram ICMP sockets ("ping sockets"), which machines allow or not by
// net.ipv4.ping_group_range. The test runs itself again inside a network namespace of
// its own (unshare -n), where it may open that range without touching the machine's
// setting, and pings 127.0.0.1 and ::1 there.

#include "platform/linux/LinuxIcmpEcho.h"
#include "support/AwaitTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Set only in the child's environment. It tells the second run to do the real work; without it the
// child would start another child in turn.
constexpr char ChildFlag[] = "PELAGON_ICMP_NAMESPACE_CHILD";
constexpr char ParentNamespace[] = "PELAGON_ICMP_PARENT_NETNS";

// The link target carries the number of the network namespace, so it differs between processes
// that live in different ones.
QString CurrentNamespace()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
}

// Tries the socket itself instead of reading the setting, and closes it again at once. The int
// casts give both branches of the conditional one type.
bool DatagramSocketAllowed(int family)
{
    const int fd = ::socket(family, SOCK_DGRAM, family == AF_INET6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP));
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// One test body plays both roles. The parent checks the tools, starts this same program under
// unshare and judges its output; the child, recognized by the environment flag, prepares its
// namespace and sends the echoes.
TEST(LinuxIcmpEchoNamespace, DatagramSocketsEchoOnLoopback)
{
    if (!qEnvironmentVariableIsSet(ChildFlag)) {
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            GTEST_SKIP() << "unshare or ip is missing";
        QProcess probe;
        // A trial run with the harmless command true. An installed unshare may still be refused
        // for lack of rights, and waitForFinished also returns false if the program could not
        // start.
        probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
            GTEST_SKIP() << "network namespaces (unshare -n) are not available here";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildFlag), QStringLiteral("1"));
        // Hands the parent's namespace to the child, which compares it with its own.
        env.insert(QString::fromLatin1(ParentNamespace), CurrentNamespace());
        QProcess child;
        child.setProcessEnvironment(env);
        // Error output joins the normal output, so a failure message below shows all that the
        // child printed.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("-n"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=LinuxIcmpEchoNamespace.DatagramSocketsEchoOnLoopback")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // Exit code 0 is not enough, because gtest also returns it when the filter matches no
        // test. If the test or its suite is renamed, the filter above has to follow.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }

    // Guards the machine's own setting: if the flag were set by hand outside a new namespace, the
    // write below would change the real ping range.
    ASSERT_NE(CurrentNamespace(), qEnvironmentVariable(ParentNamespace)) << "not inside a namespace of the test's own";
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    ASSERT_TRUE(ip.waitForFinished(10000));
    ASSERT_EQ(ip.exitCode(), 0);
    // Per namespace: allows every group to open ping sockets here only.
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    // QFile buffers the write, so a refusal by the kernel may show only at flush; all three steps
    // are checked for that reason.
    if (!range.open(QIODevice::WriteOnly) || range.write("0 2147483647\n") < 0 || !range.flush())
        GTEST_SKIP() << "cannot open the ping group range in the test's namespace";
    range.close();
    // Confirms that the new range took effect before any echo relies on it.
    ASSERT_TRUE(DatagramSocketAllowed(AF_INET));

    LinuxIcmpEcho echo;
    // localhost is added to the two literal addresses so that a host name that must be resolved is
    // covered too.
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("localhost")}) {
        const IcmpEchoReply reply = TestSupport::Await(echo.CreateSender()->SendAsync(host, 3000ms));
        EXPECT_EQ(reply.Status, IcmpEchoStatus::Success) << host.toStdString() << ": " << reply.Error.toStdString();
    }
}

} // namespace
