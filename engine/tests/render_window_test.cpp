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
        _hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"render test", WS_POPUP | WS_VISIBLE, 40, 40, width,
                                height, nullptr, nullptr, wc.hInstance, nullptr);
        pump();
    }
    ~TestWindow() { DestroyWindow(_hwnd); }
    HWND hwnd() const { return _hwnd; }

    static void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

private:
    HWND _hwnd = nullptr;
};

// The drawing itself is tested off-screen, where the same Canvas code runs;
// these tests hold the window surface to its contract: what reaches the
// window, and when.

Color windowPixel(HWND hwnd, int x, int y) {
    HDC dc = GetDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return Color::rgb(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
}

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

// A frame shows in the window only the areas it is given, and the surface
// keeps the frame to show it again when the window needs it.
TEST(RenderWindow, PresentsOnlyTheGivenAreasAndKeepsTheFrame) {
    const Color red = Color::rgb(0xE5484D), blue = Color::rgb(0x2D7FF9), green = Color::rgb(0x2FBF71);
    TestWindow window(120, 80);
    ui::WindowSurface surface(window.hwnd(), 96);
    EXPECT_FALSE(surface.keepsPixels()) << "before the first frame";
    ui::Canvas* canvas = surface.beginFrame();
    ASSERT_NE(canvas, nullptr);
    canvas->clear(red);
    ASSERT_EQ(surface.endFrame(), ui::FrameResult::presented);
    EXPECT_TRUE(surface.keepsPixels());
    EXPECT_EQ(windowPixel(window.hwnd(), 10, 10), red);
    EXPECT_EQ(windowPixel(window.hwnd(), 110, 70), red);

    // The whole picture turns blue, but only its top-left corner is shown.
    const ui::PixelRect corner{0, 0, 50, 40};
    canvas = surface.beginFrame();
    ASSERT_NE(canvas, nullptr);
    canvas->clear(blue);
    ASSERT_EQ(surface.endFrame(std::span(&corner, 1)), ui::FrameResult::presented);
    EXPECT_EQ(windowPixel(window.hwnd(), 10, 10), blue);
    EXPECT_EQ(windowPixel(window.hwnd(), 49, 39), blue);
    EXPECT_EQ(windowPixel(window.hwnd(), 50, 39), red);
    EXPECT_EQ(windowPixel(window.hwnd(), 110, 70), red);

    // Something else painted over the window: the kept frame shows again.
    HDC dc = GetDC(window.hwnd());
    HBRUSH brush = CreateSolidBrush(RGB(0x2F, 0xBF, 0x71));
    RECT all{0, 0, 120, 80};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    EXPECT_EQ(windowPixel(window.hwnd(), 110, 70), green);
    EXPECT_TRUE(surface.repaint(dc, {60, 40, 120, 80}));
    ReleaseDC(window.hwnd(), dc);
    EXPECT_EQ(windowPixel(window.hwnd(), 110, 70), blue);
    EXPECT_EQ(windowPixel(window.hwnd(), 10, 10), green);

    // A new size loses the kept frame.
    SetWindowPos(window.hwnd(), nullptr, 0, 0, 140, 80, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_FALSE(surface.keepsPixels());
    dc = GetDC(window.hwnd());
    EXPECT_FALSE(surface.repaint(dc, {0, 0, 10, 10}));
    ReleaseDC(window.hwnd(), dc);
}

// A frame that moves pixels takes them from the frame before and shows them
// moved; before there is a frame to take them from, it gives no canvas.
TEST(RenderWindow, MovedPixelsComeFromTheLastFrameAndReachTheWindow) {
    const Color red = Color::rgb(0xE5484D), blue = Color::rgb(0x2D7FF9);
    TestWindow window(120, 80);
    ui::WindowSurface surface(window.hwnd(), 96);
    // Rows 0-49 move 30 rows down, into rows 30-79.
    const ui::PixelMove move{{0, 30, 120, 80}, 30};
    EXPECT_EQ(surface.beginFrame(std::span(&move, 1)), nullptr) << "no frame to move pixels from";
    ui::Canvas* canvas = surface.beginFrame();
    ASSERT_NE(canvas, nullptr);
    canvas->clear(blue);
    canvas->fillRect({0, 0, 120, 20}, red);
    ASSERT_EQ(surface.endFrame(), ui::FrameResult::presented);

    canvas = surface.beginFrame(std::span(&move, 1));
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(surface.endFrame(std::span(&move.to, 1)), ui::FrameResult::presented);
    EXPECT_EQ(windowPixel(window.hwnd(), 60, 10), red) << "rows the move leaves keep their pixels";
    EXPECT_EQ(windowPixel(window.hwnd(), 60, 25), blue);
    EXPECT_EQ(windowPixel(window.hwnd(), 0, 30), red);
    EXPECT_EQ(windowPixel(window.hwnd(), 119, 49), red);
    EXPECT_EQ(windowPixel(window.hwnd(), 60, 50), blue);
    EXPECT_EQ(windowPixel(window.hwnd(), 60, 79), blue);
}

// A window without a client area gives no frame rather than a broken one.
TEST(RenderWindow, NoFrameForAnEmptyWindow) {
    TestWindow window(0, 0);
    ui::WindowSurface surface(window.hwnd(), 96);
    EXPECT_EQ(surface.beginFrame(), nullptr);
    EXPECT_EQ(surface.endFrame(), ui::FrameResult::failed);
}

}  // namespace
