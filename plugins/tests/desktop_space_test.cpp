/*
 * Checks the arithmetic of desktop_space on made-up monitor tables, so desktops of mixed scale are
 * covered without having one. Each test builds its monitors from physical pixels and a DPI,
 * converts bounds, rectangles or points, and compares the results with values worked out by hand.
 */
#include <gtest/gtest.h>

#include "desktop_space/desktop_space.h"

namespace {

using desktop_space::Monitor;

// The work area equals the full bounds, and the last field marks the monitor at the origin, where
// Windows puts the primary display. A dpi of 96 means scale 1, 144 means 1.5.
Monitor monitor(LONG x, LONG y, LONG width, LONG height, unsigned dpi) {
    return {{x, y, x + width, y + height}, {x, y, x + width, y + height}, dpi, x == 0 && y == 0};
}

// A 150 % primary with a 100 % display to its right at x = 2560: each
// monitor keeps its physical origin, so neither overlaps the other and a
// position on the right display converts with its own scale.
TEST(DesktopSpace, NeighboursOfDifferentScaleNeitherOverlapNorShift) {
    std::vector<Monitor> monitors{monitor(0, 0, 2560, 1440, 144), monitor(2560, 0, 1920, 1080, 96)};
    auto primary = desktop_space::logicalBounds(monitors[0]);
    auto right = desktop_space::logicalBounds(monitors[1]);
    EXPECT_DOUBLE_EQ(primary.width, 2560 / 1.5);
    EXPECT_DOUBLE_EQ(right.x, 2560);
    EXPECT_LE(primary.x + primary.width, right.x);

    // The left edge lies 580 into the right display, whose scale is 1, so it stays 2560 + 580 =
    // 3140.
    auto placed = desktop_space::place(monitors, {3140, 250, 760, 540});
    ASSERT_EQ(placed.monitor, &monitors[1]);
    EXPECT_EQ(placed.physical.left, 3140) << "converted with the target's scale, not the primary's (4710)";
    EXPECT_EQ(placed.physical.right - placed.physical.left, 760);

    // 800 is inside the primary's logical width of about 1707, so its scale applies: 800 × 1.5 =
    // 1200 and 760 × 1.5 = 1140.
    placed = desktop_space::place(monitors, {800, 300, 760, 540});
    ASSERT_EQ(placed.monitor, &monitors[0]);
    EXPECT_EQ(placed.physical.left, 1200);
    EXPECT_EQ(placed.physical.right - placed.physical.left, 1140);
}

TEST(DesktopSpace, PointsGoToLogicalAndBackOnTheirMonitor) {
    struct Case {
        Monitor monitor;
        POINT physical;
    } cases[] = {
        {monitor(0, 0, 1920, 1080, 96), {123, 456}},
        {monitor(-3840, -500, 3840, 2160, 192), {-10, 1500}},
        {monitor(1920, -300, 2560, 1440, 168), {4000, -299}},
        {monitor(0, 1080, 1920, 1080, 120), {1919, 2159}},
    };
    for (const auto& c : cases) {
        auto logical = desktop_space::toLogical(c.monitor, c.physical);
        auto back = desktop_space::toPhysical(c.monitor, logical);
        // One pixel of slack for rounding: at 168 DPI the offset 2080 becomes 2080 / 1.75, which
        // is not whole.
        EXPECT_NEAR(back.x, c.physical.x, 1);
        EXPECT_NEAR(back.y, c.physical.y, 1);
        std::vector<Monitor> alone{c.monitor};
        EXPECT_EQ(desktop_space::monitorAt(alone, logical), &alone[0]);
    }
}

TEST(DesktopSpace, APointOffEveryMonitorBelongsToTheNearest) {
    std::vector<Monitor> monitors{monitor(0, 0, 1920, 1080, 144), monitor(1920, 0, 1920, 1080, 96)};
    // In the gap that the 150 % primary leaves before x = 1920.
    EXPECT_EQ(desktop_space::monitorAt(monitors, {1900, 10}), &monitors[1]);
    // The primary ends at 1920 / 1.5 = 1280 in logical pixels, so 1300 is 20 past it and 620 short
    // of its neighbour; for 1900 the distances are swapped.
    EXPECT_EQ(desktop_space::monitorAt(monitors, {1300, 10}), &monitors[0]);
    EXPECT_EQ(desktop_space::monitorAt(monitors, {-50, -50}), &monitors[0]);
    EXPECT_EQ(desktop_space::monitorAt({}, {0, 0}), nullptr);
}

}  // namespace
