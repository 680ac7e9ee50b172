#include "engine_window.h"

#include "screen_info/plugin.h"
#include "window_control/plugin.h"

void RegisterEnginePlugins(ui::Engine& engine) {
    ScreenInfoPluginRegister(engine.pluginRegistrar(kScreenInfoPluginName));
    WindowControlPluginRegister(engine.pluginRegistrar(kWindowControlPluginName));
}

EngineWindow::EngineWindow(const ui::Project& project) : project_(project) {}

EngineWindow::~EngineWindow() {
    viewController_.reset();
    project_ = {};
}

bool EngineWindow::OnWindowCreated() {
    Win32Window::OnWindowCreated();

    RECT area = ClientArea();
    int width = area.right - area.left;
    int height = area.bottom - area.top;
    viewController_ = ui::ViewController::create(width, height, project_);
    if (!viewController_->engine() || !viewController_->view()) return false;

    RegisterEnginePlugins(*viewController_->engine());
    AttachContent(viewController_->view()->nativeWindow());
    // The window stays hidden until there is something drawn to show.
    viewController_->engine()->setNextFrameCallback([this] { Show(); });
    viewController_->forceRedraw();
    return true;
}

LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    try {
        if (viewController_) {
            if (auto result = viewController_->handleTopLevelWindowMessage(window, message, wparam, lparam)) {
                return *result;
            }
        }
        if (message == WM_FONTCHANGE && viewController_) viewController_->engine()->reloadSystemFonts();
    } catch (...) {
        // The engine's failures stay inside it; the window goes on with the
        // default handling.
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void EngineWindow::OnWindowDestroyed() {
    if (viewController_) {
        // Cleared before the controller goes, so that messages sent while the
        // engine shuts down no longer reach it.
        auto controller = std::move(viewController_);
        controller.reset();
    }
    Win32Window::OnWindowDestroyed();
}
