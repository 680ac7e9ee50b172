#include <windows.h>

#include "render_test_support.h"

namespace {

using ui::Color;

// A plain top-level window to draw into.
class TestWindow {
public:
    TestWindow(int width, int height) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KavroRenderTestWindow";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"render test", WS_POPUP | WS_VISIBLE, 40, 40, width,
                                height, nullptr, nullptr, wc.hInstance, nullptr);
        pump();
    }
    ~TestWindow() { DestroyWindow(hwnd_); }
    HWND hwnd() const { return hwnd_; }

    static void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

private:
    HWND hwnd_ = nullptr;
};

// Pixels on the window cannot be read back here: under Wine what Direct2D
// presents goes through OpenGL, which GDI's GetPixel does not see (a screen
// grab of the X display shows it drawn correctly). These tests hold the
// window surface to its contract; the drawing itself is tested off-screen,
// where the same Canvas code runs.

// The surface measures the client area in logical pixels at its DPI, hands
// out one frame at a time, and presents frames that use layers.
TEST(RenderWindow, FramesInLogicalPixelsAtTheWindowsDpi) {
    for (float dpi : {96.0f, 144.0f}) {
        SCOPED_TRACE(dpi);
        TestWindow window(300, 150);
        ui::WindowSurface surface(window.hwnd(), dpi);
        EXPECT_NEAR(surface.logicalSize().width, 300 * 96 / dpi, 0.01f);
        ui::Canvas* canvas = surface.beginFrame();
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(surface.beginFrame(), nullptr) << "one frame at a time";
        canvas->clear(render_test::kBackground);
        canvas->fillRect({0, 0, 100, 50}, Color::rgb(0xE5484D));
        {
            ui::ScopedClip clip(*canvas, {120, 0, 60, 40}, 4);
            canvas->fillRect({0, 0, 300, 150}, Color::rgb(0x2FBF71));
        }
        EXPECT_EQ(canvas->dpi(), dpi);
        ASSERT_EQ(surface.endFrame(), ui::FrameResult::presented);
    }
}

// After a resize the target covers the new client area; frames keep coming.
TEST(RenderWindow, ResizeAndManyFrames) {
    TestWindow window(120, 80);
    ui::WindowSurface surface(window.hwnd(), 96);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(surface.beginFrame(), nullptr);
        ASSERT_EQ(surface.endFrame(), ui::FrameResult::presented);
    }
    SetWindowPos(window.hwnd(), nullptr, 0, 0, 240, 160, SWP_NOMOVE | SWP_NOZORDER);
    surface.resize(240, 160);
    ui::Canvas* canvas = surface.beginFrame();
    ASSERT_NE(canvas, nullptr);
    canvas->clear(Color::rgb(0x2D7FF9));
    ASSERT_EQ(surface.endFrame(), ui::FrameResult::presented);
    EXPECT_EQ(surface.endFrame(), ui::FrameResult::failed) << "no frame open";
    surface.setDpi(144);
    EXPECT_NEAR(surface.logicalSize().width, 160, 0.01f);
    ASSERT_NE(surface.beginFrame(), nullptr);
    ASSERT_EQ(surface.endFrame(), ui::FrameResult::presented);
}

// A window without a client area gives no frame rather than a broken one.
TEST(RenderWindow, NoFrameForAnEmptyWindow) {
    TestWindow window(0, 0);
    ui::WindowSurface surface(window.hwnd(), 96);
    EXPECT_EQ(surface.beginFrame(), nullptr);
    EXPECT_EQ(surface.endFrame(), ui::FrameResult::failed);
}

}  // namespace
