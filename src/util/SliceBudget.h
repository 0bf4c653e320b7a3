#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

// Cuts long work on the UI thread into slices by time, not by count: items
// differ in cost from one list to the next and from one machine to the next,
// and a fixed count that fits a quiet machine overruns a frame on a busy one.
//
// The caller finishes an item, then asks whether the slice is spent; when it
// is, the caller yields to the event loop and starts the next slice. The clock
// is read only every few items, so asking costs next to nothing; a slice thus
// ends between two items, never inside one.
class SliceBudget
{
public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    // Well under a 60 Hz frame, so input and paints due meanwhile get theirs.
    static constexpr std::chrono::nanoseconds DefaultBudget = std::chrono::milliseconds(4);
    static constexpr int DefaultCheckEvery = 8;

    explicit SliceBudget(std::chrono::nanoseconds budget = DefaultBudget, int checkEvery = DefaultCheckEvery, Clock clock = {});

    // Ends a slice after this many items too, however fast they go, so a
    // fast machine still lets the loop in at known points; 0 for no limit.
    void limitItems(qsizetype maxItems) { m_maxItems = maxItems; }

    // Counts one finished item; true when this slice's time is spent or it
    // holds its most items.
    bool itemDone();
    // Starts the next slice, after the yield, so time spent in the event loop
    // is not charged to the work.
    void restart();

    std::chrono::nanoseconds budget() const { return m_budget; }

private:
    std::chrono::nanoseconds now() const;

    std::chrono::nanoseconds m_budget;
    int m_checkEvery;
    Clock m_clock;
    std::chrono::nanoseconds m_sliceStart{};
    int m_sinceCheck = 0;
    qsizetype m_maxItems = 0;
    qsizetype m_inSlice = 0;
};
