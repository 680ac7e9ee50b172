#include "screen_reporter.h"

#include "screen_info/protocol.h"
#include "ui/embedding.h"
#include "ui/io/text.h"

namespace screen_info {

namespace {

namespace p = protocol;

double scaleOf(HMONITOR monitor) { return ui::monitorDpi(monitor) / 96.0; }

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    reinterpret_cast<ui::Value::List*>(list)->push_back(describeMonitor(monitor));
    return TRUE;
}

}  // namespace

ui::Value describeMonitor(HMONITOR monitor) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    double scale = scaleOf(monitor);
    const RECT& full = info.rcMonitor;
    const RECT& work = info.rcWork;
    std::string name = ui::fromWide(info.szDevice);
    return ui::Value::Map{
        {"id", name},
        {"name", name},
        {"size", ui::Value::Map{{"width", (full.right - full.left) / scale}, {"height", (full.bottom - full.top) / scale}}},
        {"visiblePosition", ui::Value::Map{{"x", work.left / scale}, {"y", work.top / scale}}},
        {"visibleSize", ui::Value::Map{{"width", (work.right - work.left) / scale}, {"height", (work.bottom - work.top) / scale}}},
        {"scaleFactor", scale},
    };
}

ScreenReporter::ScreenReporter(ui::PluginRegistrar& registrar) : channel_(p::kChannel, &registrar.messenger()) {
    channel_.setMethodHandler([](const ui::MethodCall& call, ui::MethodResult result) {
        if (call.method == p::kGetPrimaryDisplay) {
            // The primary display is the one that holds the screen's origin.
            return result.success(describeMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)));
        }
        if (call.method == p::kGetAllDisplays) {
            ui::Value::List displays;
            EnumDisplayMonitors(nullptr, nullptr, collectMonitor, reinterpret_cast<LPARAM>(&displays));
            return result.success(std::move(displays));
        }
        if (call.method == p::kGetCursorScreenPoint) {
            POINT cursor{};
            GetCursorPos(&cursor);
            double scale = scaleOf(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST));
            return result.success(ui::Value::Map{{"x", cursor.x / scale}, {"y", cursor.y / scale}});
        }
        result.notImplemented();
    });
}

ScreenReporter::~ScreenReporter() { channel_.setMethodHandler({}); }

}  // namespace screen_info
