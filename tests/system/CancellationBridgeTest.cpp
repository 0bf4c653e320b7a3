// A token cancelled on another thread reaches the object's thread through its event
// loop, and never reaches a callback whose bridge is gone.

#include "system/CancellationBridge.h"
#include "fakes/ProcessGroupProbe.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(CancellationBridge, CancelOnAnotherThreadRunsTheCallbackOnTheObjectsThread)
{
    CancellationSource source;
    QObject context;
    QThread* ranOn = nullptr;
    int runs = 0;
    const CancellationBridge bridge(source.token(), &context, [&] {
        ranOn = QThread::currentThread();
        ++runs;
    });
    std::thread canceller([&source] { source.cancel(); });
    canceller.join();
    // Not inside the cancel call: only once the event loop runs.
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return runs == 1; }, 2000));
    EXPECT_EQ(ranOn, QThread::currentThread());
}

TEST(CancellationBridge, AlreadyCancelledTokenStillGoesThroughTheEventLoop)
{
    CancellationSource source;
    source.cancel();
    QObject context;
    int runs = 0;
    const CancellationBridge bridge(source.token(), &context, [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return runs == 1; }, 2000));
}

TEST(CancellationBridge, NoCallbackOnceTheBridgeIsGone)
{
    CancellationSource source;
    QObject context;
    int runs = 0;
    {
        const CancellationBridge bridge(source.token(), &context, [&] { ++runs; });
        source.cancel(); // posted, not yet run
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
}

} // namespace
