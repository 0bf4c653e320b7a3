/*
 * Drives a synchronous and a coroutine-based command and checks when the wrapped callable runs,
 * what is signalled and where a failure goes. The callables capture test locals by reference, so
 * flags such as allowed steer a command while counters such as runs show what it did. Asynchronous
 * runs are pumped to their end with QCoro::waitFor, on the returned task or on the signal that
 * marks the end of the run. The last test goes through QMetaObject instead of the C++ methods.
 */
#include "models/RelayCommand.h"
#include "models/AsyncRelayCommand.h"

#include <gtest/gtest.h>

#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QMetaProperty>

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Counts the emissions of one signal.
struct SignalCounter
{
    template <class Sender, class Signal>
    SignalCounter(Sender* sender, Signal signal)
    {
        // The lambda holds this and no context object ends the connection, so a counter must stay
        // at its address and outlast the sender's last emission.
        QObject::connect(sender, signal, [this] { ++count; });
    }
    int count = 0;
};

// QCoro's waitFor never returns when the awaited task throws, so the failure is
// caught inside a coroutine and handed out as its message.
QCoro::Task<QString> FailureOf(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::runtime_error& e) {
        co_return QString::fromStdString(e.what());
    }
    // An empty text means the task ended without throwing, so a test must expect a non-empty
    // message.
    co_return QString();
}

} // namespace

TEST(RelayCommand, RunsOnlyWhenItCanExecute)
{
    int runs = 0;
    bool allowed = false;
    RelayCommand command([&] { ++runs; }, [&] { return allowed; });
    SignalCounter changed(&command, &RelayCommand::CanExecuteChanged);
    command.Execute();
    EXPECT_EQ(runs, 0);
    allowed = true;
    // Flipping allowed emits nothing by itself; the count of 1 comes from this call.
    command.NotifyCanExecuteChanged();
    EXPECT_EQ(changed.count, 1);
    command.Execute();
    EXPECT_EQ(runs, 1);

    QVariant seen;
    RelayCommand withParameter([&](const QVariant& p) { seen = p; });
    EXPECT_TRUE(withParameter.CanExecute());
    withParameter.Execute(QStringLiteral("global"));
    EXPECT_EQ(seen.toString(), QStringLiteral("global"));
}

TEST(AsyncRelayCommand, CannotRunTwiceAtOnce)
{
    int started = 0;
    AsyncRelayCommand command([&]() -> QCoro::Task<void> {
        ++started;
        co_await QCoro::sleepFor(10ms);
    });
    SignalCounter running(&command, &AsyncRelayCommand::IsRunningChanged);
    SignalCounter canExecute(&command, &AsyncRelayCommand::CanExecuteChanged);
    // The body runs inside this call up to its first suspension, so the running state can be
    // checked at once.
    command.Execute();
    EXPECT_TRUE(command.IsRunning());
    EXPECT_FALSE(command.CanExecute());
    command.Execute(); // ignored while the first run waits
    EXPECT_EQ(started, 1);
    // The start was signalled before this wait begins, so the emission awaited here is the one
    // that ends the run. Together they make the count of 2.
    QCoro::waitFor(qCoro(&command, &AsyncRelayCommand::IsRunningChanged));
    EXPECT_FALSE(command.IsRunning());
    EXPECT_TRUE(command.CanExecute());
    EXPECT_EQ(running.count, 2);
    EXPECT_EQ(canExecute.count, 2);
}

TEST(AsyncRelayCommand, FailureEndsTheRunAndReachesOnlyTheAwaiter)
{
    AsyncRelayCommand command([](const QVariant& p) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error(p.toString().toStdString());
    });
    EXPECT_EQ(QCoro::waitFor(FailureOf(command.ExecuteAsync(QStringLiteral("boom")))), QStringLiteral("boom"));
    EXPECT_FALSE(command.IsRunning());
    // Fire-and-forget: the failure is logged, never thrown into the event loop.
    command.Execute(QStringLiteral("again"));
    QCoro::waitFor(qCoro(&command, &AsyncRelayCommand::IsRunningChanged));
    EXPECT_FALSE(command.IsRunning());
}

TEST(AsyncRelayCommand, PredicateIsAskedWhenIdle)
{
    bool allowed = false;
    int runs = 0;
    AsyncRelayCommand command(
        [&]() -> QCoro::Task<void> {
            ++runs;
            co_return;
        },
        [&] { return allowed; });
    // A refused run still yields a task that completes, otherwise this wait would hang.
    QCoro::waitFor(command.ExecuteAsync());
    EXPECT_EQ(runs, 0);
    allowed = true;
    QCoro::waitFor(command.ExecuteAsync());
    EXPECT_EQ(runs, 1);
}

// Views reach commands only through the meta-object: Execute and CanExecute by
// name, and the canExecute property whose change signal enabled bindings follow.
TEST(RelayCommand, ViewsReachBothKindsThroughTheMetaObject)
{
    QVariant seen;
    bool allowed = false;
    RelayCommand sync([&](const QVariant& p) { seen = p; }, [&](const QVariant&) { return allowed; });
    AsyncRelayCommand async(
        [&](const QVariant& p) -> QCoro::Task<void> {
            seen = p;
            co_return;
        },
        [&](const QVariant&) { return allowed; });
    for (QObject* command : {static_cast<QObject*>(&sync), static_cast<QObject*>(&async)}) {
        SCOPED_TRACE(command->metaObject()->className());
        // Both commands share these locals, so the second round would otherwise start with the
        // first round's "smart" and true.
        seen = QVariant();
        allowed = false;
        const QMetaObject* meta = command->metaObject();
        // An unknown name gives index -1 and an invalid property, which the next assertion
        // catches.
        const QMetaProperty canExecute = meta->property(meta->indexOfProperty("canExecute"));
        ASSERT_TRUE(canExecute.isValid());
        ASSERT_TRUE(canExecute.hasNotifySignal());
        EXPECT_EQ(canExecute.notifySignal().name(), QByteArrayLiteral("CanExecuteChanged"));
        EXPECT_FALSE(canExecute.read(command).toBool());

        // Starts as true so that a false afterwards proves the call wrote its answer.
        bool answer = true;
        ASSERT_TRUE(QMetaObject::invokeMethod(command, "CanExecute", Q_RETURN_ARG(bool, answer), Q_ARG(QVariant, QVariant())));
        EXPECT_FALSE(answer);
        ASSERT_TRUE(QMetaObject::invokeMethod(command, "Execute", Q_ARG(QVariant, QStringLiteral("smart"))));
        EXPECT_FALSE(seen.isValid()); // refused while it cannot execute

        allowed = true;
        EXPECT_TRUE(canExecute.read(command).toBool());
        // The asynchronous body never suspends, so seen is already set when this returns.
        ASSERT_TRUE(QMetaObject::invokeMethod(command, "Execute", Q_ARG(QVariant, QStringLiteral("smart"))));
        EXPECT_EQ(seen.toString(), QStringLiteral("smart"));
    }
}
