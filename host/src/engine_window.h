#pragma once

#include <memory>

#include "ui/embedding.h"
#include "win32_window.h"

// The program's window: the engine's view fills it. It shows itself once
// the engine has rendered its first frame, and offers every message to the
// engine (and through it to the plug-ins) before handling it.
class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const ui::Project& project);
    ~EngineWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;

private:
    ui::Project _project;
    std::unique_ptr<ui::ViewController> _viewController;
};

// Registers the screen-information plug-in, then the window-control plug-in.
void RegisterEnginePlugins(ui::Engine& engine);
