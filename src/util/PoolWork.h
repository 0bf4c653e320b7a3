#pragma once

#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define PELAGON_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELAGON_THREAD_SANITIZER 1
#endif
#endif

// The one door from the layers below the platform to Qt's thread pool. Qt's
// pool hands work between threads through locks in a library built without
// ThreadSanitizer, which would take every hand-off for a race; under that
// sanitizer the same work runs on threads of its own, whose start and end it
// sees, so that it checks the work itself and nothing of Qt's.
class PoolWork
{
public:
    // Runs work on a pool thread; its result arrives through the future.
    template <typename F>
    static QFuture<std::invoke_result_t<F>> Run(F work)
    {
#ifdef PELAGON_THREAD_SANITIZER
        using R = std::invoke_result_t<F>;
        QPromise<R> promise;
        QFuture<R> future = promise.future();
        promise.start();
        std::thread([promise = std::move(promise), work = std::move(work)]() mutable {
            if constexpr (std::is_void_v<R>)
                work();
            else
                promise.addResult(work());
            promise.finish();
        }).detach();
        return future;
#else
        return QtConcurrent::run(std::move(work));
#endif
    }

    // Calls work on every element of the sequence, spread over the pool's
    // threads and the calling one, and returns when all calls have returned.
    template <typename Sequence, typename F>
    static void Map(Sequence& sequence, F work)
    {
#ifdef PELAGON_THREAD_SANITIZER
        std::vector<std::thread> threads;
        for (auto& element : sequence)
            threads.emplace_back([&work, &element]() { work(element); });
        for (std::thread& t : threads)
            t.join();
#else
        QtConcurrent::blockingMap(sequence, std::move(work));
#endif
    }
};
