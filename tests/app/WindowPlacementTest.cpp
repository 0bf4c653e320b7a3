/*
 * Checks where WindowPlacement::Fit puts a window, given its wanted and minimum size, the free
 * area and an optional owner rectangle. It is plain arithmetic on rectangles, so no window or
 * display is involved.
 */
#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

#include <ostream>

// googletest finds this by argument-dependent lookup, which needs it in QRect's own (global)
// namespace. A failure then reads like "233,85 900x600" instead of raw bytes.
void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}

// The secondary windows on a 1366 × 800 screen with a 30-pixel panel: each
// opens whole inside the free area, centred over the main window when it can be.
TEST(WindowPlacementTest, SecondaryWindowsOpenWholeOnASmallScreen)
{
    const QRect screen(0, 0, 1366, 770);
    const QRect beside(1366, 0, 1280, 1024); // a second screen to the right
    struct Case
    {
        const char* name;
        QSize wanted;
        QSize minimum;
        QRect available;
        std::optional<QRect> owner;
        QRect placed;
    };
    // Centring over the owner gives x = 208 + (950 - 900) / 2 = 233 in the first case. Near the
    // corner, 900 + 25 = 925 is pulled back to 1366 - 900 = 466, and y from 500 to 770 - 600 =
    // 170.
    const Case cases[] = {
        {"log over a centred main window", {900, 600}, {}, screen, QRect(208, 85, 950, 600), QRect(233, 85, 900, 600)},
        {"profiles over a maximised main window", {760, 620}, {}, screen, screen, QRect(303, 75, 760, 620)},
        {"main window near the bottom-right corner", {900, 600}, {}, screen, QRect(900, 500, 950, 600), QRect(466, 170, 900, 600)},
        {"main window off the top-left", {620, 460}, {}, screen, QRect(-600, -500, 950, 600), QRect(0, 0, 620, 460)},
        {"taller than the screen", {760, 900}, {}, screen, QRect(208, 85, 950, 600), QRect(303, 0, 760, 770)},
        {"a minimum larger than the screen still fits", {600, 400}, {1500, 900}, screen, std::nullopt, screen},
        {"no owner: centred on the screen", {620, 460}, {}, screen, std::nullopt, QRect(373, 155, 620, 460)},
        {"owner on the second screen", {900, 600}, {}, beside, QRect(1400, 10, 950, 600), QRect(1425, 10, 900, 600)},
    };
    for (const Case& c : cases) {
        const QRect placed = WindowPlacement::Fit(c.wanted, c.minimum, c.available, c.owner);
        EXPECT_EQ(placed, c.placed) << c.name;
        EXPECT_TRUE(c.available.contains(placed)) << c.name;
    }
}
