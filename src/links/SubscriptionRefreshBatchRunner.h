#pragma once

#include "links/LinksLog.h"
#include "util/AsyncSemaphore.h"

#include <QCoroTask>
#include <QList>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// Runs a refresh for every item of a list with at most a fixed number of them
// in progress at once. The permits belong to the runner, so overlapping runs
// share the limit. Failures go to the error callback, never fail the run.
class SubscriptionRefreshBatchRunner
{
public:
    template <class T>
    using Refresh = std::function<QCoro::Task<void>(const T&)>;
    template <class T>
    using ErrorCallback = std::function<QCoro::Task<void>(const T&, std::exception_ptr)>;
    using ProgressCallback = std::function<void(int finished, int total)>;

    // A negative limit throws std::invalid_argument.
    explicit SubscriptionRefreshBatchRunner(int concurrency);
    ~SubscriptionRefreshBatchRunner();

    SubscriptionRefreshBatchRunner(const SubscriptionRefreshBatchRunner&) = delete;
    SubscriptionRefreshBatchRunner& operator=(const SubscriptionRefreshBatchRunner&) = delete;

    // Completes when every item has finished. A missing source or refresh fails
    // the run with std::invalid_argument ("source" / "refresh"). Continuations
    // resume on the thread that started the run. A run keeps what it needs
    // alive itself: it finishes normally even when the runner is disposed or
    // destroyed meanwhile. Starting a run on a disposed runner fails with
    // InvalidOperationError.
    template <class T>
    QCoro::Task<void> RunAsync(std::optional<QList<T>> source, Refresh<T> refresh, ErrorCallback<T> onError = {},
                               ProgressCallback onProgress = {});

    // Lets go of the permits; a second call does nothing.
    void Dispose();

private:
    struct RunState
    {
        std::shared_ptr<AsyncSemaphore> gate;
        std::atomic<int> finished{0};
        int total = 0;
        ProgressCallback onProgress;
    };

    void ThrowIfDisposed() const;

    template <class T>
    static QCoro::Task<void> RunItem(std::shared_ptr<RunState> run, T item, Refresh<T> refresh, ErrorCallback<T> onError);

    std::shared_ptr<AsyncSemaphore> m_gate;
    bool m_disposed = false;
};

template <class T>
QCoro::Task<void> SubscriptionRefreshBatchRunner::RunAsync(std::optional<QList<T>> source, Refresh<T> refresh, ErrorCallback<T> onError,
                                                           ProgressCallback onProgress)
{
    if (!source)
        throw std::invalid_argument("source");
    if (!refresh)
        throw std::invalid_argument("refresh");
    ThrowIfDisposed();

    const QList<T> items = std::move(*source);
    if (items.isEmpty())
        co_return;

    auto run = std::make_shared<RunState>();
    run->gate = m_gate;
    run->total = int(items.size());
    run->onProgress = std::move(onProgress);

    // Every item starts now and asks for its permit in list order; the permits
    // are handed out first come, first served.
    std::vector<QCoro::Task<void>> tasks;
    tasks.reserve(size_t(items.size()));
    for (const T& item : items)
        tasks.push_back(RunItem<T>(run, item, refresh, onError));

    std::exception_ptr firstFailure;
    for (QCoro::Task<void>& task : tasks) {
        try {
            co_await task;
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    // Only a throwing progress callback gets here; refresh errors never do.
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

template <class T>
QCoro::Task<void> SubscriptionRefreshBatchRunner::RunItem(std::shared_ptr<RunState> run, T item, Refresh<T> refresh,
                                                          ErrorCallback<T> onError)
{
    AsyncSemaphore::Releaser permit = co_await run->gate->acquireAsync();

    std::exception_ptr failure;
    try {
        co_await refresh(item);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && onError) {
        try {
            co_await onError(item, failure);
        } catch (const std::exception& e) {
            // What the error callback throws itself is ignored.
            qCWarning(lcLinks) << "A subscription's error handler failed:" << e.what();
        } catch (...) {
            qCWarning(lcLinks) << "A subscription's error handler failed: unknown error";
        }
    }

    permit.release();
    const int finished = run->finished.fetch_add(1) + 1;
    if (run->onProgress)
        run->onProgress(finished, run->total);
}
