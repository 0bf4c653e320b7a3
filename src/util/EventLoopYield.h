#pragma once

#include <QCoroTask>

class SliceBudget;

namespace EventLoopYield {

// Suspends and resumes through the current thread's event loop, after the events
// already queued there and the timers already due: long work on the UI thread
// lets input, timers and paints in between its slices.
QCoro::Task<void> yieldToEventLoop();

// Ends a slice whose budget is spent: yields, then starts the budget's next
// slice, so the time the loop spends on others is not charged to the work.
QCoro::Task<void> endSlice(SliceBudget& budget);

} // namespace EventLoopYield
