#include "engine_window.h"

#include "screen_info/plugin.h"
#include "window_control/plugin.h"

void RegisterEnginePlugins(ui::Engine& engine) {
    ScreenInfoPluginRegister(engine.pluginRegistrar(kScreenInfoPluginName));
    WindowControlPluginRegister(engine.pluginRegistrar(kWindowControlPluginName));
}

EngineWindow::EngineWindow(const ui::Project& project) : _project(project) {}

EngineWindow::~EngineWindow() {
    _viewController.reset();
    _project = {};
}

bool EngineWindow::OnWindowCreated() {
    Win32Window::OnWindowCreated();

    RECT area = ClientArea();
    int width = area.right - area.left;
    int height = area.bottom - area.top;
    _viewController = ui::ViewController::create(width, height, _project);
    if (!_viewController->engine() || !_viewController->view()) return false;

    RegisterEnginePlugins(*_viewController->engine());
    AttachContent(_viewController->view()->nativeWindow());
    // The window stays hidden until there is something drawn to show.
    _viewController->engine()->setNextFrameCallback([this] { Show(); });
    _viewController->forceRedraw();
    return true;
}

LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    try {
        if (_viewController) {
            if (auto result = _viewController->handleTopLevelWindowMessage(window, message, wparam, lparam)) {
                return *result;
            }
        }
        if (message == WM_FONTCHANGE && _viewController) _viewController->engine()->reloadSystemFonts();
    } catch (...) {
        // The engine's failures stay inside it; the window goes on with the
        // default handling.
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void EngineWindow::OnWindowDestroyed() {
    if (_viewController) {
        // Cleared before the controller goes, so that messages sent while the
        // engine shuts down no longer reach it.
        auto controller = std::move(_viewController);
        controller.reset();
    }
    Win32Window::OnWindowDestroyed();
}
