#include "util/HugePages.h"

#include <gtest/gtest.h>

namespace {

// Only whole huge pages inside the range may be advised or left to the
// caller's other hints: anything past its ends belongs to other memory.
TEST(HugePagesTest, WithinIsTheWholeHugePagesInsideTheRange)
{
    constexpr uintptr_t H = HugePages::Size;
    const struct
    {
        const char* name;
        uintptr_t at;
        size_t bytes;
        uintptr_t begin;
        uintptr_t end;
    } cases[] = {
        {"aligned, whole pages", 4 * H, 3 * H, 4 * H, 7 * H},    {"ragged both ends", 4 * H + 100, 3 * H, 5 * H, 7 * H},
        {"ends one byte short", 4 * H, 2 * H - 1, 4 * H, 5 * H}, {"smaller than a page, across a boundary", 5 * H - 10, 20, 0, 0},
        {"one page, one byte late", 4 * H + 1, H, 0, 0},         {"nothing", 4 * H, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const HugePages::Span span = HugePages::Within(reinterpret_cast<const void*>(c.at), c.bytes);
        if (c.begin == c.end) {
            EXPECT_TRUE(span.IsEmpty()) << c.name;
            continue;
        }
        EXPECT_EQ(span.Begin, c.begin) << c.name;
        EXPECT_EQ(span.End, c.end) << c.name;
    }
}

} // namespace
