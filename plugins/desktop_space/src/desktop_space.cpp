#include "desktop_space/desktop_space.h"

#include <cmath>
#include <limits>

#include "ui/embedding.h"

namespace desktop_space {

namespace {

// Toward zero also for negative coordinates: -10.5 gives -10, where rounding down would give -11.
LONG truncated(double value) { return static_cast<LONG>(std::trunc(value)); }

bool holds(const DesktopRect& r, DesktopPoint p) {
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// Squared distance from a point to a rectangle; 0 inside.
double distance(const DesktopRect& r, DesktopPoint p) {
    double dx = p.x < r.x ? r.x - p.x : (p.x > r.x + r.width ? p.x - (r.x + r.width) : 0);
    double dy = p.y < r.y ? r.y - p.y : (p.y > r.y + r.height ? p.y - (r.y + r.height) : 0);
    return dx * dx + dy * dy;
}

}  // namespace

// A DPI of 0 counts as 96, so the divisions by the scale stay defined; 144 gives 1.5.
double scaleOf(const Monitor& monitor) { return (monitor.dpi ? monitor.dpi : 96) / 96.0; }

DesktopPoint toLogical(const Monitor& monitor, POINT physical) {
    double scale = scaleOf(monitor);
    return {monitor.bounds.left + (physical.x - monitor.bounds.left) / scale,
            monitor.bounds.top + (physical.y - monitor.bounds.top) / scale};
}

POINT toPhysical(const Monitor& monitor, DesktopPoint logical) {
    double scale = scaleOf(monitor);
    return {truncated(monitor.bounds.left + (logical.x - monitor.bounds.left) * scale),
            truncated(monitor.bounds.top + (logical.y - monitor.bounds.top) * scale)};
}

DesktopRect logicalBounds(const Monitor& monitor) {
    double scale = scaleOf(monitor);
    return {double(monitor.bounds.left), double(monitor.bounds.top),
            (monitor.bounds.right - monitor.bounds.left) / scale, (monitor.bounds.bottom - monitor.bounds.top) / scale};
}

DesktopRect logicalWork(const Monitor& monitor) {
    double scale = scaleOf(monitor);
    DesktopPoint origin = toLogical(monitor, POINT{monitor.work.left, monitor.work.top});
    return {origin.x, origin.y, (monitor.work.right - monitor.work.left) / scale,
            (monitor.work.bottom - monitor.work.top) / scale};
}

const Monitor* monitorAt(const std::vector<Monitor>& monitors, DesktopPoint point) {
    const Monitor* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    for (const auto& monitor : monitors) {
        DesktopRect bounds = logicalBounds(monitor);
        if (holds(bounds, point)) return &monitor;
        double d = distance(bounds, point);
        if (d < best) {
            best = d;
            nearest = &monitor;
        }
    }
    return nearest;
}

Placement place(const std::vector<Monitor>& monitors, DesktopRect window) {
    Placement placement;
    placement.monitor = monitorAt(monitors, {window.x + window.width / 2, window.y + window.height / 2});
    if (!placement.monitor) return placement;
    double scale = scaleOf(*placement.monitor);
    POINT origin = toPhysical(*placement.monitor, {window.x, window.y});
    placement.physical = {origin.x, origin.y, origin.x + truncated(window.width * scale),
                          origin.y + truncated(window.height * scale)};
    return placement;
}

Monitor describe(HMONITOR handle) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(handle, &info);
    return {info.rcMonitor, info.rcWork, ui::monitorDpi(handle), (info.dwFlags & MONITORINFOF_PRIMARY) != 0};
}

std::vector<Monitor> systemMonitors() {
    std::vector<Monitor> monitors;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
            // The callback captures nothing, so the vector travels through the LPARAM; TRUE keeps
            // the enumeration going.
            reinterpret_cast<std::vector<Monitor>*>(list)->push_back(describe(monitor));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

}  // namespace desktop_space
