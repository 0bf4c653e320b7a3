/*
 * Creates, drops and guards the semaphore that caps the refreshes in progress; the runs themselves
 * are templates in the header.
 */
#include "links/SubscriptionRefreshBatchRunner.h"

#include "models/InvalidOperationError.h"

SubscriptionRefreshBatchRunner::SubscriptionRefreshBatchRunner(int concurrency)
{
    if (concurrency < 0)
        throw std::invalid_argument("concurrency");
    m_gate = std::make_shared<AsyncSemaphore>(concurrency);
}

SubscriptionRefreshBatchRunner::~SubscriptionRefreshBatchRunner()
{
    Dispose();
}

void SubscriptionRefreshBatchRunner::Dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    // Runs still in progress hold the gate themselves and finish with it.
    m_gate.reset();
}

void SubscriptionRefreshBatchRunner::ThrowIfDisposed() const
{
    // RunAsync asks this before it copies the gate, which is null once the runner is disposed.
    if (m_disposed)
        throw InvalidOperationError("The subscription refresh runner has been disposed.");
}
