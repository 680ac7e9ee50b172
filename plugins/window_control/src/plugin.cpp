#include "window_control/plugin.h"

#include <memory>

#include "window_controller.h"

void WindowControlPluginRegister(ui::PluginRegistrar* registrar) {
    if (registrar == nullptr) return;
    try {
        auto controller = std::make_shared<window_control::WindowController>(*registrar);
        registrar->keepAlive(controller);
    } catch (...) {
        // A plug-in that cannot start leaves the application's calls
        // unanswered by anyone; they fail as "unavailable".
    }
}
