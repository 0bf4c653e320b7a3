/*
 * Checks how command-line switches become launch options: the launch mode, the parent process id,
 * the connect request and the forward mark. The tables run the static parsers over whole argument
 * lists, so precedence between switches can be read row by row.
 */
#include "app/LaunchOptions.h"

#include <gtest/gtest.h>

namespace {
// Comes first in the lists, as the program path does in a real argument list.
const QString Exe = QStringLiteral("/opt/pelagon/Pelagon-dev");

struct LaunchCase
{
    const char* name;
    QStringList args;
    LaunchMode mode;
    bool startMinimized;
    bool tun;
    // Needs both --tun and a parent id; either one alone leaves it false.
    bool takeover;
};
} // namespace

TEST(LaunchOptionsTest, LaunchModeFollowsTheSwitches)
{
    const LaunchCase cases[] = {
        {"no switches", {Exe}, LaunchMode::Normal, false, false, false},
        {"log-on start", {Exe, "--startup-minimized"}, LaunchMode::StartupMinimized, true, false, false},
        {"switch in capitals", {Exe, "--STARTUP-Minimized"}, LaunchMode::StartupMinimized, true, false, false},
        {"request wins over minimised", {Exe, "--startup-minimized", "--connect-node=abc"}, LaunchMode::Relaunch, false, false, false},
        {"tun relaunch", {Exe, "--tun"}, LaunchMode::Relaunch, false, true, false},
        {"tun take-over", {Exe, "--tun", "--parent-pid=4321"}, LaunchMode::Relaunch, false, true, true},
        {"parent without tun", {Exe, "--parent-pid=4321"}, LaunchMode::Relaunch, false, false, false},
        {"minimised wins over tun", {Exe, "--tun", "--startup-minimized"}, LaunchMode::StartupMinimized, true, true, false},
        {"prefix of a switch is not the switch", {Exe, "--tunnel", "--startup-minimized=1"}, LaunchMode::Normal, false, false, false},
        {"program path takes part", {"--tun"}, LaunchMode::Relaunch, false, true, false},
    };
    for (const LaunchCase& c : cases) {
        // A connect request beats the minimised start, and the minimised start beats --tun. In
        // that last row TunLaunch is still true, though the mode is StartupMinimized.
        const LaunchOptions o = LaunchOptions::Parse(c.args);
        EXPECT_EQ(o.Mode(), c.mode) << c.name;
        EXPECT_EQ(o.StartMinimized, c.startMinimized) << c.name;
        EXPECT_EQ(o.TunLaunch, c.tun) << c.name;
        EXPECT_EQ(o.IsTakeover(), c.takeover) << c.name;
    }
}

TEST(LaunchOptionsTest, ParentProcessIdTakesTheFirstArgumentThatReads)
{
    struct Case
    {
        QStringList args;
        // Empty when no argument gives a positive id. 99999999999 would fit this type, so its
        // refusal shows that the parser sets a narrower limit. An unreadable first value is passed
        // over: "x" then "9" gives 9, but "5" then "9" gives 5.
        std::optional<qint64> pid;
    };
    const Case cases[] = {
        {{Exe, "--parent-pid=1234"}, 1234},
        {{Exe, "--PARENT-PID=77"}, 77},
        {{Exe, "--parent-pid= +42 "}, 42},
        {{Exe, "--parent-pid=0"}, std::nullopt},
        {{Exe, "--parent-pid=-5"}, std::nullopt},
        {{Exe, "--parent-pid=abc"}, std::nullopt},
        {{Exe, "--parent-pid="}, std::nullopt},
        {{Exe, "--parent-pid=99999999999"}, std::nullopt},
        {{Exe, "--parent-pid=x", "--parent-pid=9"}, 9},
        {{Exe, "--parent-pid=5", "--parent-pid=9"}, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LaunchOptions::TryGetParentProcessId(c.args), c.pid) << c.args.join(u' ').toStdString();
}

TEST(LaunchOptionsTest, RequestAndForwardMarkAreRead)
{
    const LaunchOptions o = LaunchOptions::Parse({Exe, "--connect-node=a%20b", "--jump-elevated-forward"});
    ASSERT_TRUE(o.Request.has_value());
    // The id is percent-decoded: a%20b becomes "a b".
    EXPECT_EQ(o.Request->ServerId, QStringLiteral("a b"));
    EXPECT_TRUE(o.JumpElevatedForward);
}
