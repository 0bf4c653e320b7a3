#include "util/SliceBudget.h"
#include "util/EventLoopYield.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// A clock that moves only when the test says so, and counts its reads.
struct FakeClock
{
    std::chrono::nanoseconds now{};
    int reads = 0;

    SliceBudget::Clock clock()
    {
        return [this]() {
            ++reads;
            return now;
        };
    }
};

// Items of a fixed cost until the budget says the slice is spent; the count.
int itemsUntilSpent(SliceBudget& budget, FakeClock& time, std::chrono::nanoseconds cost, int limit = 1000)
{
    for (int n = 1; n <= limit; ++n) {
        time.now += cost;
        if (budget.itemDone())
            return n;
    }
    return -1;
}

} // namespace

// A slice ends at the first check at or after the budget is spent: never before
// it, and no later than the few items between two checks.
TEST(SliceBudget, SliceEndsAtTheFirstCheckOnceTheBudgetIsSpent)
{
    struct Case
    {
        std::chrono::nanoseconds cost;
        int checkEvery;
        int expected;
    };
    const Case cases[] = {
        {1ms, 1, 4},    // exactly at the budget
        {1500us, 1, 3}, // the item that crosses it
        {1ms, 3, 6},    // 3 ms at the first check is not enough
        {300us, 8, 16}, // 2.4 ms, then 4.8 ms
        {10ms, 1, 1},   // one item over the budget is still one whole item
        {10ms, 4, 4},   // the clock is not read between checks
    };
    for (const Case& c : cases) {
        FakeClock time;
        SliceBudget budget(4ms, c.checkEvery, time.clock());
        EXPECT_EQ(itemsUntilSpent(budget, time, c.cost), c.expected) << c.cost.count() << " ns, every " << c.checkEvery;
    }
}

// However fast the items go, a limited slice ends at its most items, and the
// count starts again with the next slice.
TEST(SliceBudget, LimitedSliceEndsAtItsMostItems)
{
    FakeClock time;
    SliceBudget budget(4ms, 1, time.clock());
    budget.limitItems(5);
    EXPECT_EQ(itemsUntilSpent(budget, time, 0ns), 5);
    budget.restart();
    EXPECT_EQ(itemsUntilSpent(budget, time, 0ns), 5);
    budget.restart();
    EXPECT_EQ(itemsUntilSpent(budget, time, 1ms), 4) << "the time still ends it first";
}

TEST(SliceBudget, ReadsTheClockOnlyEveryFewItems)
{
    FakeClock time;
    SliceBudget budget(4ms, 8, time.clock());
    const int atStart = time.reads;
    for (int i = 0; i < 80; ++i)
        EXPECT_FALSE(budget.itemDone());
    EXPECT_EQ(time.reads - atStart, 10);
}

// The time the event loop spends between slices is not charged to the next
// one, and a restart mid-count starts the count again too.
TEST(SliceBudget, RestartGivesTheNextSliceAWholeBudget)
{
    FakeClock time;
    SliceBudget budget(4ms, 2, time.clock());
    ASSERT_EQ(itemsUntilSpent(budget, time, 1ms), 4);
    time.now += 100ms; // others ran meanwhile
    budget.restart();
    EXPECT_EQ(itemsUntilSpent(budget, time, 1ms), 4);

    time.now += 1ms;
    EXPECT_FALSE(budget.itemDone()); // the first of two
    budget.restart();
    EXPECT_EQ(itemsUntilSpent(budget, time, 1ms), 4);
}

// A loop cut by the budget lets the event loop run exactly where a slice is
// spent, between two items, and the next slice starts afresh after it.
TEST(SliceBudget, SlicedLoopYieldsBetweenItemsWhenTheBudgetIsSpent)
{
    FakeClock time;
    SliceBudget budget(4ms, 1, time.clock());
    QStringList order;
    bool done = false;
    auto work = [&]() -> QCoro::Task<void> {
        for (int i = 0; i < 10; ++i) {
            order << QStringLiteral("begin") << QStringLiteral("end");
            time.now += 1ms;
            if (budget.itemDone() && i + 1 < 10) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [&]() {
                        order << QStringLiteral("loop");
                        time.now += 50ms;
                    },
                    Qt::QueuedConnection);
                co_await EventLoopYield::endSlice(budget);
            }
        }
        done = true;
    };
    QCoro::waitFor(work());
    ASSERT_TRUE(done);

    QStringList expected;
    for (int i = 0; i < 10; ++i) {
        expected << QStringLiteral("begin") << QStringLiteral("end");
        if (i == 3 || i == 7)
            expected << QStringLiteral("loop");
    }
    EXPECT_EQ(order, expected);
}
