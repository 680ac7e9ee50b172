#pragma once

#include <windows.h>

#include "ui/channels/method_channel.h"
#include "ui/channels/plugin_registrar.h"

namespace screen_info {

// Serves the screen-information channel: displays with their work areas and
// the cursor position, in the logical pixels of desktop_space: one space for
// all displays, whatever their scales.
class ScreenReporter {
public:
    explicit ScreenReporter(ui::PluginRegistrar& registrar);
    ~ScreenReporter();
    ScreenReporter(const ScreenReporter&) = delete;
    ScreenReporter& operator=(const ScreenReporter&) = delete;

private:
    ui::MethodChannel _channel;
};

// The channel form of one monitor.
ui::Value describeMonitor(HMONITOR monitor);

}  // namespace screen_info
