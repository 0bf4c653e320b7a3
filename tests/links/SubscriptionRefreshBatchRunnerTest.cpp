#include "links/SubscriptionRefreshBatchRunner.h"

#include "models/InvalidOperationError.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QThread>

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

struct Observed
{
    int inProgress = 0;
    int maxInProgress = 0;
    QList<int> started;
    QList<int> errors;
    QList<QPair<int, int>> progress;
};

SubscriptionRefreshBatchRunner::Refresh<int> CountingRefresh(Observed& seen, int failing = -1)
{
    return [&seen, failing](const int& item) -> QCoro::Task<void> {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        seen.started.append(item);
        seen.maxInProgress = std::max(seen.maxInProgress, ++seen.inProgress);
        co_await QCoro::sleepFor(std::chrono::milliseconds(5 + (item * 7) % 11));
        --seen.inProgress;
        if (item == failing)
            throw std::runtime_error("download failed");
    };
}

using TestSupport::WaitForError;

template <class E>
void ExpectError(std::exception_ptr error, const char* what)
{
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        if (what) {
            EXPECT_STREQ(e.what(), what);
        }
    } catch (...) {
        ADD_FAILURE() << "another error type";
    }
}

QList<int> Range(int from, int count)
{
    QList<int> items;
    for (int i = 0; i < count; ++i)
        items.append(from + i);
    return items;
}

} // namespace

TEST(SubscriptionRefreshBatchRunnerTest, LimitOrderErrorsAndProgress)
{
    SubscriptionRefreshBatchRunner runner(3);
    Observed seen;
    auto onError = [&seen](const int& item, std::exception_ptr error) -> QCoro::Task<void> {
        try {
            std::rethrow_exception(error);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "download failed");
        }
        seen.errors.append(item);
        co_return;
    };
    auto onProgress = [&seen](int finished, int total) { seen.progress.append({finished, total}); };

    QCoro::waitFor(runner.RunAsync<int>(Range(0, 10), CountingRefresh(seen, 4), onError, onProgress));

    EXPECT_EQ(seen.maxInProgress, 3);
    EXPECT_EQ(seen.inProgress, 0);
    EXPECT_EQ(seen.started, Range(0, 10));
    EXPECT_EQ(seen.errors, QList<int>({4}));
    ASSERT_EQ(seen.progress.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(seen.progress[i], qMakePair(i + 1, 10));
}

TEST(SubscriptionRefreshBatchRunnerTest, FailuresWithoutOrWithThrowingErrorCallbackStillCount)
{
    SubscriptionRefreshBatchRunner runner(2);
    Observed seen;
    int progressCalls = 0;
    auto onProgress = [&progressCalls](int, int) { ++progressCalls; };
    QCoro::waitFor(runner.RunAsync<int>(Range(0, 4), CountingRefresh(seen, 1), {}, onProgress));
    EXPECT_EQ(progressCalls, 4);

    auto throwingError = [](const int&, std::exception_ptr) -> QCoro::Task<void> {
        throw std::runtime_error("callback failed");
        co_return;
    };
    EXPECT_FALSE(WaitForError(runner.RunAsync<int>(Range(0, 4), CountingRefresh(seen, 2), throwingError, onProgress)));
    EXPECT_EQ(progressCalls, 8);
}

TEST(SubscriptionRefreshBatchRunnerTest, OverlappingRunsShareTheLimit)
{
    SubscriptionRefreshBatchRunner runner(3);
    Observed seen;
    auto first = runner.RunAsync<int>(Range(0, 6), CountingRefresh(seen));
    auto second = runner.RunAsync<int>(Range(100, 6), CountingRefresh(seen));
    QCoro::waitFor(first);
    QCoro::waitFor(second);
    EXPECT_EQ(seen.started.size(), 12);
    EXPECT_EQ(seen.maxInProgress, 3);
}

TEST(SubscriptionRefreshBatchRunnerTest, EmptyMissingAndDisposed)
{
    SubscriptionRefreshBatchRunner runner(3);
    bool called = false;
    auto refresh = [&called](const int&) -> QCoro::Task<void> {
        called = true;
        co_return;
    };
    auto onProgress = [&called](int, int) { called = true; };
    QCoro::waitFor(runner.RunAsync<int>(QList<int>(), refresh, {}, onProgress));
    EXPECT_FALSE(called);

    ExpectError<std::invalid_argument>(WaitForError(runner.RunAsync<int>(std::nullopt, refresh)), "source");
    ExpectError<std::invalid_argument>(WaitForError(runner.RunAsync<int>(QList<int>({1}), {})), "refresh");

    runner.Dispose();
    runner.Dispose();
    ExpectError<InvalidOperationError>(WaitForError(runner.RunAsync<int>(QList<int>({1}), refresh)), nullptr);
    EXPECT_FALSE(called);
}

TEST(SubscriptionRefreshBatchRunnerTest, RunOutlivesItsRunner)
{
    Observed seen;
    QCoro::Task<void> run;
    {
        SubscriptionRefreshBatchRunner runner(1);
        run = runner.RunAsync<int>(Range(0, 3), CountingRefresh(seen));
        runner.Dispose();
    }
    QCoro::waitFor(run);
    EXPECT_EQ(seen.started, Range(0, 3));
    EXPECT_EQ(seen.maxInProgress, 1);
}
