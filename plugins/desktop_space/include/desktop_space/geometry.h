#pragma once

// Positions and sizes on the whole desktop, in the logical pixels that
// desktop_space.h defines: every monitor keeps its physical origin, and
// distances inside it are divided by its own scale. That is not the engine's
// ui::Point and ui::Size, which count logical pixels of one DPI from one
// origin. Doubles, because a desktop position goes back to whole physical
// pixels by truncation, and at desktop magnitudes a float's rounding already
// moves it by a pixel.
namespace desktop_space {

struct DesktopPoint {
    double x = 0;
    double y = 0;
    bool operator==(const DesktopPoint&) const = default;
};

struct DesktopSize {
    double width = 0;
    double height = 0;
    bool operator==(const DesktopSize&) const = default;
};

struct DesktopRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

}  // namespace desktop_space
