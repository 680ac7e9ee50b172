#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "screen_info/client.h"
#include "screen_info/plugin.h"
#include "test_support.h"
#include "ui/async/event_loop.h"
#include "ui/channels/plugin_registrar.h"
#include "window_control/client.h"
#include "window_control/plugin.h"

namespace plugin_test {

// Runs the loop until `task` is done and gives its result.
template <class T>
T await(ui::Task<T> task) {
    EXPECT_TRUE(ui::EventLoop::instance().runUntil([&] { return task.done(); }, std::chrono::seconds(10)));
    if (!task.done()) std::abort();
    return task.result();
}

// Runs `test` of this program in a child process that starts at `dpi`:
// Wine takes the DPI from LogPixels when a process starts. Gives the child's
// output, or nothing when it failed.
inline std::optional<std::string> runChildAtDpi(const wchar_t* test, DWORD dpi) {
    kavro_test::ScopedRegistryValue logPixels{L"Control Panel\\Desktop", L"LogPixels"};
    logPixels.setDword(dpi);
    return kavro_test::runChild(test);
}

// A top-level window holding a child that stands in for the engine's view,
// both plug-ins registered on a messenger, and the window's messages offered
// to the plug-ins first, as the host does.
class PluginFixture : public ::testing::Test {
protected:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto self = reinterpret_cast<PluginFixture*>(GetWindowLongPtrW(window, GWLP_USERDATA));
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
        window = CreateWindowExW(0, L"PluginTestWindow", L"plug-in test", WS_OVERLAPPEDWINDOW, 100, 80, 500, 400,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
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

    RECT windowRect() const {
        RECT r{};
        GetWindowRect(window, &r);
        return r;
    }

    ui::Messenger messenger;
    std::unique_ptr<ui::PluginRegistrar> screenRegistrar;
    std::unique_ptr<ui::PluginRegistrar> windowRegistrar;
    HWND window = nullptr;
    HWND view = nullptr;
    window_control::WindowControl control{&messenger};
    screen_info::ScreenInfo screens{&messenger};
};

}  // namespace plugin_test
