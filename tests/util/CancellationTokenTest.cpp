/*
 * Checks that cancelling a source reaches its token and that a callback runs once at most, and
 * only while its registration object is alive.
 */
#include "util/CancellationToken.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CancellationTokenTest, DefaultTokenNeverCancels)
{
    CancellationToken token;
    EXPECT_FALSE(token.canBeCanceled());
    EXPECT_NO_THROW(token.throwIfCancellationRequested());
    int calls = 0;
    auto registration = token.onCanceled([&] { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(CancellationTokenTest, CancelRunsLiveCallbacksOnceAndLateOnesAtOnce)
{
    CancellationSource source;
    auto token = source.token();
    int kept = 0, dropped = 0;
    auto keep = token.onCanceled([&] { ++kept; });
    {
        // The registration ends with this scope, which removes the callback before the cancel
        // below.
        auto gone = token.onCanceled([&] { ++dropped; });
    }
    source.cancel();
    // Cancelling again must not run the callback a second time.
    source.cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);
    EXPECT_THROW(token.throwIfCancellationRequested(), OperationCanceledError);

    int late = 0;
    auto lateRegistration = token.onCanceled([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(CancellationTokenTest, CancelFromAnotherThreadIsSeen)
{
    CancellationSource source;
    auto token = source.token();
    std::atomic<int> calls{0};
    auto registration = token.onCanceled([&] { ++calls; });
    std::thread canceller([&] { source.cancel(); });
    // Joining first guarantees that cancel has returned, so both checks see its full effect.
    canceller.join();
    EXPECT_TRUE(token.isCancellationRequested());
    EXPECT_EQ(calls.load(), 1);
}
