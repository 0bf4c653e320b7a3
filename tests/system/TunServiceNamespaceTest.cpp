// The route backends run for real here, but only inside a network namespace
// this test creates: the test starts itself again under "unshare -n", and the
// child refuses to touch anything unless its namespace differs from the
// parent's.

#include "system/TunService.h"

#include "fakes/FakeElevatedCommandRunner.h"
#include "fakes/FakeNetworkInterfaces.h"
#include "fakes/FakePrivilege.h"
#include "platform/linux/LinuxElevatedCommandRunner.h"
#include "platform/linux/LinuxNetworkControl.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <climits>
#include <unistd.h>

namespace {
// Only the presence of this variable counts, not its value; it stops the child from starting yet
// another child.
const char* const kChildFlag = "PELAGON_NETNS_CHILD";
const char* const kParentNamespace = "PELAGON_PARENT_NETNS";

// Returns the link text that identifies the network namespace of this process, or an empty string
// when it can't be read. InFreshNamespace treats empty as a refusal.
QString CurrentNamespace()
{
    char buffer[PATH_MAX] = {};
    // readlink does not add a terminating zero, so the returned length n decides how much of the
    // buffer is used.
    const ssize_t n = ::readlink("/proc/self/ns/net", buffer, sizeof buffer - 1);
    return n > 0 ? QString::fromLocal8Bit(buffer, n) : QString();
}

bool IsChild()
{
    return qEnvironmentVariableIsSet(kChildFlag);
}

// In the parent: runs this very test in a child inside a new network
// namespace and reports its result. Returns false when namespaces are not
// available (the test is then skipped).
bool RunInNewNamespace(QString& output, int& exitCode)
{
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        return false;
    // Having the tool installed is not enough, because the kernel may refuse a new namespace to
    // this user. Running "true" in one answers that before the real child is started.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return false;

    // The name of the running test becomes the filter, so the child runs this one test and no
    // other.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
    // Recorded here, before the switch, because the child has nothing else to compare its own
    // namespace with.
    env.insert(QString::fromLatin1(kParentNamespace), CurrentNamespace());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-n"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=") + QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.')
                     + QString::fromLatin1(info->name())});
    child.waitForFinished(120000);
    output = QString::fromLocal8Bit(child.readAll());
    // A crash becomes -1, so it can't be mistaken for a clean exit. A failing child still makes
    // this function return true; false is kept for "skip the test".
    exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return true;
}

// ASSERT_EQ needs a void function and leaves only this one: a failed command marks the test as
// failed, but the caller carries on with its next step.
void Ip(const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), arguments);
    p.waitForFinished(10000);
    ASSERT_EQ(p.exitCode(), 0) << "ip " << arguments.join(QLatin1Char(' ')).toStdString() << ": " << p.readAll().toStdString();
}

// "destination dev" of every route of the main tables.
QSet<QString> Routes()
{
    // As a set, the result ignores order and metrics, and two routes with the same destination and
    // device count as one.
    QSet<QString> out;
    for (const char* family : {"-4", "-6"}) {
        QProcess p;
        p.start(QStringLiteral("ip"), {QString::fromLatin1(family), QStringLiteral("route"), QStringLiteral("show")});
        p.waitForFinished(10000);
        for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const qsizetype dev = f.indexOf(QStringLiteral("dev"));
            if (dev < 0 || dev + 1 >= f.size())
                continue;
            // Kernel-made routes for the IPv6 link-local prefix are not ours to judge.
            if (f[0].startsWith(QLatin1String("fe80::")) || f[0] == QLatin1String("multicast"))
                continue;
            out.insert(f[0] + QLatin1Char(' ') + f[dev + 1]);
        }
    }
    return out;
}

// Two TUN devices: the session's "xray-tun" and an unrelated "tun-other".
void BuildSessionRoutes()
{
    // A new network namespace starts with nothing but a loopback device that is down.
    Ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    for (const char* dev : {"xray-tun", "tun-other"}) {
        Ip({QStringLiteral("tuntap"), QStringLiteral("add"), QStringLiteral("dev"), QString::fromLatin1(dev), QStringLiteral("mode"),
            QStringLiteral("tun")});
        Ip({QStringLiteral("link"), QStringLiteral("set"), QString::fromLatin1(dev), QStringLiteral("up")});
    }
    const QList<std::pair<const char*, const char*>> routes{
        {"0.0.0.0/0", "xray-tun"},
        {"0.0.0.0/1", "xray-tun"},
        {"128.0.0.0/1", "tun-other"},
        {"203.0.113.5/32", "tun-other"},
        {"223.5.5.5/32", "xray-tun"},
        {"119.29.29.29/32", "tun-other"},
        // unrelated: stays
        {"198.51.100.0/24", "tun-other"},
        {"10.9.0.0/16", "xray-tun"},
        {"203.0.113.6/32", "xray-tun"},
    };
    // Metric 50 keeps the session's default route apart from the one added next with 900; the
    // kernel rejects a second route with the same destination and metric.
    for (const auto& [dest, dev] : routes)
        Ip({QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("add"), QString::fromLatin1(dest), QStringLiteral("dev"),
            QString::fromLatin1(dev), QStringLiteral("metric"), QStringLiteral("50")});
    // A default route on another interface is not the session's.
    Ip({QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("dev"),
        QStringLiteral("tun-other"), QStringLiteral("metric"), QStringLiteral("900")});
    // IPv6 gets the same pair of checks: the default route on the session's device must go, while
    // a specific prefix on that device must stay.
    Ip({QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("::/0"), QStringLiteral("dev"),
        QStringLiteral("xray-tun")});
    Ip({QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("2001:db8::/32"), QStringLiteral("dev"),
        QStringLiteral("xray-tun")});
}

QSet<QString> ExpectedAfterCleanup()
{
    return {QStringLiteral("198.51.100.0/24 tun-other"), QStringLiteral("10.9.0.0/16 xray-tun"), QStringLiteral("203.0.113.6 xray-tun"),
            QStringLiteral("default tun-other"), QStringLiteral("2001:db8::/32 xray-tun")};
}

// The child's guard: never act on the namespace the tests were started in.
bool InFreshNamespace()
{
    // A missing variable or an unreadable link gives an empty string, and either one counts as
    // "not fresh", so doubt always ends in refusal.
    const QString parent = qEnvironmentVariable(kParentNamespace);
    const QString mine = CurrentNamespace();
    return !parent.isEmpty() && !mine.isEmpty() && parent != mine;
}

// Routes as the real backend has them, DNS as a fake: there is no resolver on
// the bus the tests see.
class NamespaceNetwork : public LinuxNetworkControl
{
public:
    // When set, reading the routes fails before the real backend is asked, which pushes TunService
    // to its command batch.
    bool FailReads = false;
    int DnsClears = 0;
    bool ReadRoutes(QList<RouteRow>& rows) override { return !FailReads && LinuxNetworkControl::ReadRoutes(rows); }
    bool ClearInterfaceDns(std::uint32_t) override
    {
        ++DnsClears;
        return true;
    }
};

// This has to be a macro: the return, the skip and the final assertion must leave the test body
// itself, and from a function they would leave only that function. The parent stops here with the
// child's verdict, and only the child goes on to the lines after it. The exit code alone would not
// do, since a run whose filter matches nothing, or whose test is skipped, can also exit with 0;
// hence the check for one passed test.
#define RUN_IN_NAMESPACE_OR_RETURN()                                                                                                       \
    if (!IsChild()) {                                                                                                                      \
        QString output;                                                                                                                    \
        int exitCode = -1;                                                                                                                 \
        if (!RunInNewNamespace(output, exitCode))                                                                                          \
            GTEST_SKIP() << "network namespaces (unshare -n) are not available here";                                                      \
        EXPECT_EQ(exitCode, 0) << output.toStdString();                                                                                    \
        EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();                                        \
        return;                                                                                                                            \
    }                                                                                                                                      \
    ASSERT_TRUE(InFreshNamespace()) << "refusing to change the routes of the namespace the tests run in";
} // namespace

TEST(TunServiceNamespaceTest, InProcessCleanupRemovesExactlyTheSessionRoutes)
{
    RUN_IN_NAMESPACE_OR_RETURN();
    BuildSessionRoutes();
    auto network = std::make_shared<NamespaceNetwork>();
    // The fake only records calls, so an empty list at the end shows that the routes were removed
    // in-process, without any command.
    auto runner = std::make_shared<FakeElevatedCommandRunner>();
    TunService service(
        {}, TunService::Backends{network, std::make_shared<FakePrivilege>(true), runner, std::make_shared<FakeNetworkInterfaces>(), {}});
    service.CleanupTunRoutes(QStringLiteral("203.0.113.5"));
    EXPECT_EQ(Routes(), ExpectedAfterCleanup());
    // Checked before the second cleanup, so it counts the DNS clears of the first one alone.
    EXPECT_EQ(network->DnsClears, 1);
    EXPECT_TRUE(runner->Calls.isEmpty());

    // Again: everything is gone already, nothing else is touched.
    service.CleanupTunRoutes(QStringLiteral("203.0.113.5"));
    EXPECT_EQ(Routes(), ExpectedAfterCleanup());
    EXPECT_TRUE(runner->Calls.isEmpty());
}

// Both ways of cleaning up are held to the same expected set, so a change to the routes one of
// them removes has to be made in the other too.
TEST(TunServiceNamespaceTest, TheCommandBatchRemovesTheSameRoutes)
{
    RUN_IN_NAMESPACE_OR_RETURN();
    BuildSessionRoutes();
    auto network = std::make_shared<NamespaceNetwork>();
    network->FailReads = true; // the in-process way fails: the batch runs (not elevated: already root here)
    QStringList log;
    TunService service([&log](const QString& l) { log.append(l); },
                       TunService::Backends{network,
                                            std::make_shared<FakePrivilege>(true),
                                            std::make_shared<LinuxElevatedCommandRunner>(),
                                            std::make_shared<FakeNetworkInterfaces>(),
                                            {}});
    service.CleanupTunRoutes(QStringLiteral("203.0.113.5"));
    // The real runner is used here, so the routes disappear only if the batch's commands truly
    // work.
    EXPECT_EQ(Routes(), ExpectedAfterCleanup());
    ASSERT_FALSE(log.isEmpty());
    // The first line proves that the batch ran. The number after "exit=" is left open, as the
    // remaining routes are what decides.
    EXPECT_TRUE(log.front().startsWith(QLatin1String("[TUN] fallback cleanup: exit="))) << log.join(QLatin1Char('\n')).toStdString();
    // Output passed on from the commands must carry the prefix as well, not just the runner's own
    // messages.
    for (const QString& line : log)
        EXPECT_TRUE(line.startsWith(QLatin1String("[TUN] "))) << line.toStdString();
}
