#pragma once

#include <QCoroTask>

namespace EventLoopYield {

// Suspends and resumes through the current thread's event loop, after the events
// already queued there and the timers already due: long work on the UI thread
// lets input, timers and paints in between its slices.
QCoro::Task<void> yieldToEventLoop();

} // namespace EventLoopYield
