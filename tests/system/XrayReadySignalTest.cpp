/*
 * Checks how XrayReadySignal turns a child process's output lines and its exit into one stored
 * outcome. Each test attaches the signal to a fake process, prints lines or exits by hand, and
 * reads the result through WaitAsync, with QCoro::waitFor running the event loop meanwhile.
 * Attaching has to come before the events.
 */
#include "system/XrayReadySignal.h"
#include "fakes/FakeChildProcess.h"

#include <QCoroTask>
#include <QCoroTimer>

#include <gtest/gtest.h>

namespace {

using Outcome = XrayReadySignal::Outcome;

TEST(XrayReadySignal, ReadyLineRule)
{
    // Ready lines contain "core: " and end in " started", case included. In "core: started" the
    // two share one space; a final dot or blank spoils the match.
    const struct
    {
        const char* line;
        bool ready;
    } cases[] = {
        {"2024/01/01 12:00:00 [Warning] core: Xray 1.8.4 started", true},
        {"core: started", true},
        {"core: x started", true},
        {"proxy started", false},
        {"core: Xray 1.8.4 started.", false},
        {"core: Xray 1.8.4 started ", false},
        {"Core: Xray 1.8.4 started", false},
        {"core: Xray 1.8.4 Started", false},
        {"started core: x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XrayReadySignal::IsReadyLine(QString::fromLatin1(c.line)), c.ready) << c.line;
}

TEST(XrayReadySignal, FirstCompletionWinsAndLaterOnesChangeNothing)
{
    FakeChildProcess process;
    auto signal = XrayReadySignal::Attach(process);
    process.Exit(1);
    process.PrintLine(QStringLiteral("core: Xray started"), true);
    EXPECT_EQ(QCoro::waitFor(signal->WaitAsync(std::chrono::seconds(1))), Outcome::Exited);

    FakeChildProcess second;
    auto ready = XrayReadySignal::Attach(second);
    second.PrintLine(QStringLiteral("core: Xray started"), true); // standard error counts too
    second.Exit(0);
    EXPECT_EQ(QCoro::waitFor(ready->WaitAsync(std::chrono::seconds(1))), Outcome::Ready);
}

TEST(XrayReadySignal, TimeOutLeavesTheSignalUnset)
{
    FakeChildProcess process;
    auto signal = XrayReadySignal::Attach(process);
    EXPECT_EQ(QCoro::waitFor(signal->WaitAsync(std::chrono::milliseconds(50))), Outcome::TimedOut);
    // A timeout ends that wait only and is not stored, so a line printed later can still make the
    // signal ready.
    EXPECT_FALSE(signal->Result().has_value());
    process.PrintLine(QStringLiteral("core: Xray started"));
    EXPECT_EQ(QCoro::waitFor(signal->WaitAsync(std::chrono::milliseconds(50))), Outcome::Ready);
}

TEST(XrayReadySignal, WaiterResumesLaterNotInsideTheCompletingCall)
{
    FakeChildProcess process;
    auto signal = XrayReadySignal::Attach(process);
    bool resumed = false;
    auto waiter = [&]() -> QCoro::Task<> {
        co_await signal->WaitAsync(std::chrono::seconds(5));
        resumed = true;
    };
    // A QCoro task runs at once up to its first suspension, so it is already waiting when the line
    // is printed. The named lambda must outlive the task, which uses its captures.
    QCoro::Task<> task = waiter();
    process.PrintLine(QStringLiteral("core: Xray started"));
    EXPECT_FALSE(resumed);
    QCoro::waitFor(task);
    EXPECT_TRUE(resumed);
}

TEST(XrayReadySignal, OutcomeNames)
{
    EXPECT_EQ(XrayReadySignal::OutcomeName(Outcome::Ready), QStringLiteral("Ready"));
    EXPECT_EQ(XrayReadySignal::OutcomeName(Outcome::Exited), QStringLiteral("Exited"));
    EXPECT_EQ(XrayReadySignal::OutcomeName(Outcome::TimedOut), QStringLiteral("TimedOut"));
}

} // namespace
