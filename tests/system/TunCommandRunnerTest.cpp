/*
 * Checks that TunCommandRunner turns a list of commands into a single shell call and turns the
 * outcome into a bool and log lines. Most tests put a recording fake behind it, so they can
 * inspect the call it made or choose the result it gets back. The last test uses the real Linux
 * runner with harmless commands, which shows that the script itself works and not just the
 * arguments handed to it.
 */
#include "system/TunCommandRunner.h"

#include "fakes/FakeElevatedCommandRunner.h"
#include "platform/linux/LinuxElevatedCommandRunner.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>

#include <gtest/gtest.h>

TEST(TunCommandRunnerTest, NothingToRunSucceedsWithoutStartingAnything)
{
    auto fake = std::make_shared<FakeElevatedCommandRunner>();
    QStringList log;
    EXPECT_TRUE(TunCommandRunner(fake).Run({}, true, [&log](const QString& l) { log.append(l); }));
    EXPECT_TRUE(fake->Calls.isEmpty());
    EXPECT_TRUE(log.isEmpty());
}

// Command words travel as separate arguments and never become part of the script text, so shell
// syntax inside a word stays plain data.
TEST(TunCommandRunnerTest, HandsTheBatchToOneShellAsPositionalArguments)
{
    auto fake = std::make_shared<FakeElevatedCommandRunner>();
    const QList<QStringList> batch{{QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("1.2.3.4/32")},
                                   {QStringLiteral("resolvectl"), QStringLiteral("revert"), QStringLiteral("x;y $(z)")}};
    TunCommandRunner(fake).Run(batch, true, {});
    ASSERT_EQ(fake->Calls.size(), 1);
    const auto& call = fake->Calls.front();
    EXPECT_EQ(call.Program, TunCommandRunner::Shell);
    EXPECT_TRUE(call.Elevate);
    // These 5000 ms are the same limit that the time-out messages further down report as "5
    // seconds"; the two have to change together.
    EXPECT_EQ(call.TimeoutMs, 5000);
    EXPECT_EQ(call.Arguments,
              (QStringList{QStringLiteral("-c"), TunCommandRunner::BatchScript, QStringLiteral("pelagon-tun-cleanup"), QStringLiteral("2"),
                           QStringLiteral("4"), QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("del"),
                           QStringLiteral("1.2.3.4/32"), QStringLiteral("3"), QStringLiteral("resolvectl"), QStringLiteral("revert"),
                           QStringLiteral("x;y $(z)")}));
}

TEST(TunCommandRunnerTest, LogsEachOutcome)
{
    auto result = [](CommandRunResult::Outcome o, int code, QString out, QString err, bool confirmed, QString killError, QString message) {
        CommandRunResult r;
        r.Result = o;
        r.ExitCode = code;
        r.StandardOutput = std::move(out);
        r.StandardError = std::move(err);
        r.TerminationConfirmed = confirmed;
        r.TerminationError = std::move(killError);
        r.ErrorMessage = std::move(message);
        return r;
    };
    using O = CommandRunResult::Outcome;
    struct Case
    {
        const char* name;
        CommandRunResult result;
        bool elevate;
        bool ok;
        QStringList log;
    };
    // The first case feeds "a\n\n  \nb\r\n" and expects just two stdout lines, "a" and "b": blank
    // lines are dropped and the carriage return is trimmed. Empty streams add no line at all. In
    // the time-out cases a kill error replaces the "not confirmed" line instead of joining it.
    const Case cases[] = {
        {"success with output",
         result(O::Exited, 0, QStringLiteral("a\n\n  \nb\r\n"), QString(), true, {}, {}),
         false,
         true,
         {QStringLiteral("[TUN] fallback cleanup: exit=0, elevated=False"), QStringLiteral("[TUN] stdout: a"),
          QStringLiteral("[TUN] stdout: b")}},
        {"failed command",
         result(O::Exited, 1, QString(), QStringLiteral("[TUN 2/3] exit=2\n"), true, {}, {}),
         true,
         false,
         {QStringLiteral("[TUN] fallback cleanup: exit=1, elevated=True"), QStringLiteral("[TUN] stderr: [TUN 2/3] exit=2")}},
        {"prompt declined",
         result(O::ElevationCanceled, 126, {}, {}, true, {}, {}),
         true,
         false,
         {QStringLiteral("[TUN] cleanup elevation canceled.")}},
        {"time-out, gone",
         result(O::TimedOut, -1, {}, {}, true, {}, {}),
         false,
         false,
         {QStringLiteral("[TUN] cleanup timed out after 5 seconds.")}},
        {"time-out, not confirmed",
         result(O::TimedOut, -1, {}, {}, false, {}, {}),
         false,
         false,
         {QStringLiteral("[TUN] cleanup timed out after 5 seconds."),
          QStringLiteral("[TUN] cleanup process termination was not confirmed.")}},
        {"time-out, kill refused",
         result(O::TimedOut, -1, {}, {}, false, QStringLiteral("Operation not permitted"), {}),
         true,
         false,
         {QStringLiteral("[TUN] cleanup timed out after 5 seconds."),
          QStringLiteral("[TUN] could not terminate cleanup process: Operation not permitted")}},
        {"no start",
         result(O::FailedToStart, -1, {}, {}, true, {}, QStringLiteral("pkexec was not found")),
         true,
         false,
         {QStringLiteral("[TUN] cleanup failed: pkexec was not found")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<FakeElevatedCommandRunner>();
        fake->NextResult = c.result;
        QStringList log;
        // The batch needs at least one command, since an empty one returns success without asking
        // the runner and the prepared result would go unused.
        EXPECT_EQ(TunCommandRunner(fake).Run({{QStringLiteral("true")}}, c.elevate, [&log](const QString& l) { log.append(l); }), c.ok);
        EXPECT_EQ(log, c.log);
    }
}

TEST(TunCommandRunnerTest, AThrowingLogSinkIsIgnored)
{
    auto fake = std::make_shared<FakeElevatedCommandRunner>();
    // Logging is secondary to the cleanup, so an exception from the callback must neither escape
    // Run nor change its result.
    EXPECT_TRUE(TunCommandRunner(fake).Run({{QStringLiteral("true")}}, false, [](const QString&) { throw std::runtime_error("sink"); }));
}

TEST(TunCommandRunnerTest, ARealBatchRunsEveryCommandAndNamesTheFailedOne)
{
    // Not elevated, harmless commands: nothing here touches the machine.
    const QString marker = TestEnvironment::Root() + QStringLiteral("/third-ran");
    // This file would appear if a shell expanded the "$(touch ...)" word passed to echo below.
    const QString injected = TestEnvironment::Root() + QStringLiteral("/injected");
    QStringList log;
    const bool ok
        = TunCommandRunner(std::make_shared<LinuxElevatedCommandRunner>())
              .Run({{QStringLiteral("echo"), QStringLiteral("first"), QStringLiteral("$(touch ") + injected + QStringLiteral(")")},
                    {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exit 7")},
                    {QStringLiteral("touch"), marker}},
                   false, [&log](const QString& l) { log.append(l); });
    EXPECT_FALSE(ok);
    // The third command creates the marker, so its existence proves that the failure of the second
    // one did not stop the batch.
    EXPECT_TRUE(QFileInfo::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(injected));
    // The shell's own exit code is 1 whichever command failed; the real code, 7, and the position,
    // 2 of 3, come through stderr. Echo prints the "$(touch ...)" text literally.
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("[TUN] fallback cleanup: exit=1, elevated=False"),
                           QStringLiteral("[TUN] stdout: first $(touch ") + injected + QStringLiteral(")"),
                           QStringLiteral("[TUN] stderr: [TUN 2/3] exit=7")}));
}
