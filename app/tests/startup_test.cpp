#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "main.h"
#include "plugin_window_fixture.h"
#include "ui/async/event_loop.h"

namespace {

using screen_info::Display;
using screen_info::Point;
using screen_info::Size;

Display display(double x, double y, double width, double height, std::optional<Size> work = std::nullopt) {
    Display d;
    d.size = {width, height};
    d.visiblePosition = Point{x, y};
    d.visibleSize = work.value_or(Size{width, height - 40});
    return d;
}

TEST(StartupCentring, UsesTheWorkAreaOfTheDisplayUnderTheCursor) {
    Display primary = display(0, 0, 1920, 1080);
    Display right = display(1920, 0, 1280, 1024, Size{1280, 984});
    Display left = display(-1600, 200, 1600, 900, Size{1600, 860});
    std::vector<Display> all{primary, right, left};
    Size window{760, 540};
    struct Case {
        const char* name;
        Point cursor;
        Point expected;
    } cases[] = {
        {"on the primary display", {100, 100}, {580, 250}},
        {"on a secondary display", {2000, 500}, {1920 + 640 - 380, 492 - 270}},
        {"on a display left of the primary", {-10, 600}, {-1600 + 800 - 380, 200 + (430 - 270)}},
        {"outside every display", {5000, 5000}, {580, 250}},
        {"on the right edge belongs to the next display", {1920, 10}, {1920 + 640 - 380, 492 - 270}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kavro::_centredPosition(window, primary, all, c.cursor), c.expected);
    }
}

TEST(StartupCentring, DisplayWithoutWorkAreaUsesItsOriginAndFullSize) {
    Display bare;
    bare.size = {1024, 768};
    EXPECT_EQ(kavro::_centredPosition({760, 540}, bare, {bare}, {10, 10}), (Point{132, 114}));
    // The cursor test takes the rectangle from the work-area origin with the
    // display's full size.
    Display shifted = display(0, 100, 800, 600, Size{800, 500});
    Display primary = display(800, 0, 1000, 800);
    EXPECT_EQ(kavro::_centredPosition({400, 300}, primary, {shifted, primary}, {10, 650}), (Point{200, 100 + 100}));
}

TEST(StartupRelaunch, CommandQuotesThePathAsAPowerShellLiteral) {
    struct Case {
        std::string path;
        std::string command;
    } cases[] = {
        {"C:\\Setup\\kavro_tunnel.exe", "Start-Process -FilePath 'C:\\Setup\\kavro_tunnel.exe' -Verb RunAs"},
        {"C:\\Users\\Pat O'Neil\\My Downloads\\kavro_tunnel.exe",
         "Start-Process -FilePath 'C:\\Users\\Pat O''Neil\\My Downloads\\kavro_tunnel.exe' -Verb RunAs"},
        {"C:\\a''b\\x.exe", "Start-Process -FilePath 'C:\\a''''b\\x.exe' -Verb RunAs"},
        // PowerShell also ends a single-quoted literal at the typographic
        // single quotes; they are doubled the same way.
        {"C:\\Kavro\xe2\x80\x99s setup\\x.exe",
         "Start-Process -FilePath 'C:\\Kavro\xe2\x80\x99\xe2\x80\x99s setup\\x.exe' -Verb RunAs"},
        {"C:\\\xe2\x80\x98q\xe2\x80\x9a\xe2\x80\x9b\\x.exe",
         "Start-Process -FilePath 'C:\\\xe2\x80\x98\xe2\x80\x98q\xe2\x80\x9a\xe2\x80\x9a\xe2\x80\x9b\xe2\x80\x9b\\x.exe' "
         "-Verb RunAs"},
        // Everything else, $ and backticks included, is literal inside.
        {"C:\\$env:TEMP\\`x\\\xc3\xa9.exe", "Start-Process -FilePath 'C:\\$env:TEMP\\`x\\\xc3\xa9.exe' -Verb RunAs"},
    };
    for (const auto& c : cases) EXPECT_EQ(kavro::_relaunchCommand(c.path), c.command);
}

// A real top-level window with a child standing in for the engine's view,
// served by the real plug-ins over a messenger, as in the program.
class WindowPreparation : public kavro_test::PluginWindowFixture {
protected:
    WindowPreparation() : PluginWindowFixture(L"before", 10, 10) {}

    // Runs the chain and its completion steps to their end.
    void prepare() {
        ui::Task<void> completion;
        auto chain = kavro::_prepareWindow(window_control::WindowControl(&messenger),
                                           screen_info::ScreenInfo(&messenger), &completion);
        ASSERT_TRUE(ui::EventLoop::instance().runUntil(
            [&] { return chain.done() && completion.valid() && completion.done(); }, std::chrono::seconds(10)));
    }

    void expectPrepared() {
        RECT r{};
        GetWindowRect(window, &r);
        EXPECT_EQ(r.right - r.left, 760);
        EXPECT_EQ(r.bottom - r.top, 540);
        HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{sizeof(info)};
        GetMonitorInfoW(monitor, &info);
        const RECT& work = info.rcWork;
        EXPECT_EQ(r.left, work.left + (work.right - work.left) / 2 - 380);
        EXPECT_EQ(r.top, work.top + (work.bottom - work.top) / 2 - 270);
        wchar_t title[64] = {};
        GetWindowTextW(window, title, 64);
        EXPECT_STREQ(title, L"Setup - Kavro Proxy");
        LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
        EXPECT_EQ(style & WS_THICKFRAME, 0) << "not resizable";
        EXPECT_EQ(style & WS_MAXIMIZEBOX, 0) << "not maximisable";
        EXPECT_NE(style & WS_CAPTION, 0);
        EXPECT_NE(style & WS_SYSMENU, 0) << "window buttons visible";
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_FALSE(IsIconic(window));
        EXPECT_FALSE(IsZoomed(window));
        EXPECT_EQ(GetForegroundWindow(), window);
        EXPECT_EQ(GetFocus(), view);
    }
};

TEST_F(WindowPreparation, HiddenWindowEndsFixedCentredShownAndFocused) {
    SetCursorPos(300, 300);
    prepare();
    expectPrepared();
}

TEST_F(WindowPreparation, MinimisedWindowEndsRestored) {
    ShowWindow(window, SW_SHOWMINIMIZED);
    ASSERT_TRUE(IsIconic(window));
    prepare();
    expectPrepared();
}

TEST_F(WindowPreparation, MaximisedWindowEndsRestored) {
    ShowWindow(window, SW_SHOWMAXIMIZED);
    ASSERT_TRUE(IsZoomed(window));
    prepare();
    expectPrepared();
}

TEST_F(WindowPreparation, FullScreenWindowEndsRestored) {
    ShowWindow(window, SW_SHOW);
    window_control::WindowControl control(&messenger);
    auto fullScreen = control.setFullScreen(true);
    ui::EventLoop::instance().runUntil([&] { return fullScreen.done(); });
    ASSERT_TRUE(fullScreen.result().has_value());
    ASSERT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION, 0);
    prepare();
    expectPrepared();
}

TEST_F(WindowPreparation, MaximiseRequestsAreRefusedAfterwards) {
    prepare();
    SendMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_FALSE(IsZoomed(window));
}

TEST_F(WindowPreparation, FailingStepAbandonsTheRest) {
    // Without the screen-information plug-in centring fails: the size is
    // set, but neither the title nor the completion steps follow.
    screenRegistrar.reset();
    ui::Task<void> completion;
    auto chain = kavro::_prepareWindow(window_control::WindowControl(&messenger), screen_info::ScreenInfo(&messenger),
                                       &completion);
    ASSERT_TRUE(ui::EventLoop::instance().runUntil([&] { return chain.done(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(completion.valid());
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, 760);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"before");
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME, 0);
    EXPECT_FALSE(IsWindowVisible(window));
}

}  // namespace
