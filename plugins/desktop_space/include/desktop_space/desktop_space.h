#pragma once

#include <windows.h>

#include <vector>

#include "desktop_space/geometry.h"

// Logical pixels across displays of different scale. Windows places the
// monitors side by side in physical pixels; dividing each monitor's
// rectangle by its own scale would let the logical rectangles of neighbours
// overlap or drift apart. Here every monitor keeps its physical origin, and
// distances inside it are divided by its own scale: a monitor at 150 % that
// starts at x = 2560 covers 2560 to 2560 + width / 1.5. Monitors of 100 % or
// more then never overlap, every point of the desktop has one logical
// position, and a logical position goes back to physical pixels with the
// scale of the one monitor that holds it.
namespace desktop_space {

struct Monitor {
    RECT bounds{};  // physical pixels
    RECT work{};    // physical pixels
    unsigned dpi = 96;
    bool primary = false;
};

double scaleOf(const Monitor& monitor);

// A physical point of (or near) `monitor` in logical pixels, and back; the
// way back truncates toward zero.
DesktopPoint toLogical(const Monitor& monitor, POINT physical);
POINT toPhysical(const Monitor& monitor, DesktopPoint logical);

// The monitor's full rectangle and its work area in logical pixels.
DesktopRect logicalBounds(const Monitor& monitor);
DesktopRect logicalWork(const Monitor& monitor);

// The monitor whose logical rectangle holds `point`, or else the one nearest
// to it; null only when there is no monitor.
const Monitor* monitorAt(const std::vector<Monitor>& monitors, DesktopPoint point);

// Where a window goes, in physical pixels, for the logical rectangle
// `window`: on the monitor that holds the rectangle's centre (or the nearest),
// converted once with that monitor's scale.
struct Placement {
    const Monitor* monitor = nullptr;
    RECT physical{};
};
Placement place(const std::vector<Monitor>& monitors, DesktopRect window);

// The system's monitors now, in the order Windows enumerates them.
std::vector<Monitor> systemMonitors();
Monitor describe(HMONITOR monitor);

}  // namespace desktop_space
