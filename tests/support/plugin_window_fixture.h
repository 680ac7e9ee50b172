#pragma once

// A fixture for tests that drive both plug-ins against a real window: a
// top-level window holding a child that stands in for the engine's view,
// both plug-ins registered on a messenger, and the window's messages offered
// to the plug-ins first, as the host does. Test programs that use it link
// the two plug-ins.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "screen_info/plugin.h"
#include "ui/async/event_loop.h"
#include "ui/channels/plugin_registrar.h"
#include "window_control/plugin.h"

namespace kavro_test {

class PluginWindowFixture : public ::testing::Test {
protected:
    // The window starts hidden, with `title`, at `x`, `y` and 500 × 400.
    explicit PluginWindowFixture(const wchar_t* title = L"plug-in test", int x = 100, int y = 80)
        : _initialTitle(title), _initialX(x), _initialY(y) {}

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto self = reinterpret_cast<PluginWindowFixture*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self) {
            for (auto* registrar : {self->screenRegistrar.get(), self->windowRegistrar.get()}) {
                if (!registrar) continue;
                if (auto result = registrar->offerTopLevelMessage(window, message, wparam, lparam)) return *result;
            }
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    void SetUp() override {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"PluginTestWindow";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, L"PluginTestWindow", _initialTitle, WS_OVERLAPPEDWINDOW, _initialX, _initialY,
                                 500, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, window, nullptr, nullptr,
                               nullptr);
        auto viewWindow = [this] { return view; };
        screenRegistrar = std::make_unique<ui::PluginRegistrar>(kScreenInfoPluginName, messenger, viewWindow);
        windowRegistrar = std::make_unique<ui::PluginRegistrar>(kWindowControlPluginName, messenger, viewWindow);
        ScreenInfoPluginRegister(screenRegistrar.get());
        WindowControlPluginRegister(windowRegistrar.get());
    }

    void TearDown() override {
        windowRegistrar.reset();
        screenRegistrar.reset();
        DestroyWindow(window);
        ui::EventLoop::instance().drainPosted();
    }

    ui::Messenger messenger;
    std::unique_ptr<ui::PluginRegistrar> screenRegistrar;
    std::unique_ptr<ui::PluginRegistrar> windowRegistrar;
    HWND window = nullptr;
    HWND view = nullptr;

private:
    const wchar_t* _initialTitle;
    int _initialX;
    int _initialY;
};

}  // namespace kavro_test
