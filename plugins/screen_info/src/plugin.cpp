#include "screen_info/plugin.h"

#include <memory>

#include "screen_reporter.h"

void ScreenInfoPluginRegister(ui::PluginRegistrar* registrar) {
    if (registrar == nullptr) return;
    try {
        registrar->keepAlive(std::make_shared<screen_info::ScreenReporter>(*registrar));
    } catch (...) {
        // Without the plug-in the application's calls fail as "unavailable".
    }
}
