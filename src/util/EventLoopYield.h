#pragma once

#include <QCoroTask>

namespace EventLoopYield {

// Suspends and resumes through the current thread's event loop, after the events
// already queued there: long work on the UI thread lets input and paints in
// between its slices.
QCoro::Task<void> yieldToEventLoop();

} // namespace EventLoopYield
