#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "plugin_window_fixture.h"
#include "screen_info/client.h"
#include "test_support.h"
#include "ui/async/event_loop.h"
#include "window_control/client.h"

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

// The shared window with both plug-ins (a hidden 500 × 400 window titled
// "plug-in test" at 100, 80), and the clients that talk to them.
class PluginFixture : public kavro_test::PluginWindowFixture {
protected:
    RECT windowRect() const {
        RECT r{};
        GetWindowRect(window, &r);
        return r;
    }

    window_control::WindowControl control{&messenger};
    screen_info::ScreenInfo screens{&messenger};
};

}  // namespace plugin_test
