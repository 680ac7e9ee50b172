#include "screen_reporter.h"

#include "desktop_space/desktop_space.h"
#include "screen_info/protocol.h"
#include "ui/embedding.h"
#include "ui/text/utf8.h"

namespace screen_info {

namespace {

namespace p = protocol;

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    reinterpret_cast<ui::Value::List*>(list)->push_back(describeMonitor(monitor));
    return TRUE;
}

}  // namespace

ui::Value describeMonitor(HMONITOR monitor) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    desktop_space::Monitor described = desktop_space::describe(monitor);
    desktop_space::DesktopRect bounds = desktop_space::logicalBounds(described);
    desktop_space::DesktopRect work = desktop_space::logicalWork(described);
    std::string name = ui::fromWide(info.szDevice);
    return ui::Value::Map{
        {"id", name},
        {"name", name},
        {"size", ui::Value::Map{{"width", bounds.width}, {"height", bounds.height}}},
        {"visiblePosition", ui::Value::Map{{"x", work.x}, {"y", work.y}}},
        {"visibleSize", ui::Value::Map{{"width", work.width}, {"height", work.height}}},
        {"scaleFactor", desktop_space::scaleOf(described)},
    };
}

ScreenReporter::ScreenReporter(ui::PluginRegistrar& registrar) : _channel(p::kChannel, &registrar.messenger()) {
    _channel.setMethodHandler([](const ui::MethodCall& call, ui::MethodResult result) {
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
            auto monitor = desktop_space::describe(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST));
            auto logical = desktop_space::toLogical(monitor, cursor);
            return result.success(ui::Value::Map{{"x", logical.x}, {"y", logical.y}});
        }
        result.notImplemented();
    });
}

ScreenReporter::~ScreenReporter() { _channel.setMethodHandler({}); }

}  // namespace screen_info
