#pragma once

#include <windows.h>

#include "ui/channels/method_channel.h"
#include "ui/channels/plugin_registrar.h"

namespace screen_info {

// Serves the screen-information channel: displays with their work areas and
// the cursor position, converted to logical pixels with each display's own
// DPI.
class ScreenReporter {
public:
    explicit ScreenReporter(ui::PluginRegistrar& registrar);
    ~ScreenReporter();
    ScreenReporter(const ScreenReporter&) = delete;
    ScreenReporter& operator=(const ScreenReporter&) = delete;

private:
    ui::MethodChannel channel_;
};

// The channel form of one monitor.
ui::Value describeMonitor(HMONITOR monitor);

}  // namespace screen_info
