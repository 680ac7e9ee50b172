#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ui/export.h"
#include "ui/render/canvas.h"
#include "ui/render/color.h"
#include "ui/render/geometry.h"

namespace ui {

enum class FrameResult {
    presented,
    // The device was lost: the target has been dropped and will be rebuilt
    // by the next beginFrame; draw the frame again.
    targetLost,
    failed,
};

// Draws into a window's client area. Everything is drawn in logical pixels:
// the target's DPI is the window's, so a 760 × 540 layout fills a
// 1140 × 810 client area at 144 DPI.
class UI_API WindowSurface {
public:
    // `dpi` 0: take the window's own DPI.
    explicit WindowSurface(HWND hwnd, float dpi = 0);
    ~WindowSurface();
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    HWND hwnd() const { return _hwnd; }
    float dpi() const { return _dpi; }
    void setDpi(float dpi);
    // After the client area changed size (physical pixels).
    void resize(int physicalWidth, int physicalHeight);
    // The client area in logical pixels.
    Size logicalSize() const;

    // Starts a frame; nullptr when no target can be made now (for example a
    // zero-sized window). Every non-null beginFrame must meet an endFrame.
    // The canvas holds the last frame's pixels when keepsPixels says so,
    // with `moves` applied to them; nullptr also when they cannot be
    // (draw everything instead).
    Canvas* beginFrame(std::span<const PixelMove> moves = {});
    // Ends the frame and shows `areas` of it (physical pixels) in the
    // window; all of it when none are given.
    FrameResult endFrame(std::span<const PixelRect> areas = {});
    // Whether the surface holds the last frame drawn at the window's
    // current size, so that a frame may repaint only a part of it: not
    // before the first frame, after a resize or after a failed frame.
    bool keepsPixels() const;
    // Shows `area` of the last frame again in `dc` (a window uncovered),
    // without drawing; false when there is no such frame.
    bool repaint(HDC dc, PixelRect area);

    struct Impl;

private:
    HWND _hwnd;
    float _dpi;
    std::unique_ptr<Impl> _impl;
};

// A picture in memory to draw into: the test harness's screen and the source
// of screenshots. Pixels are premultiplied BGRA inside; the readers below
// return straight ARGB.
class UI_API OffscreenSurface {
public:
    // A surface of `logicalSize` at `dpi` (96 = one physical pixel per logical
    // pixel). Check isValid: it fails only when the graphics system cannot
    // start.
    OffscreenSurface(Size logicalSize, float dpi = 96);
    ~OffscreenSurface();
    OffscreenSurface(const OffscreenSurface&) = delete;
    OffscreenSurface& operator=(const OffscreenSurface&) = delete;

    bool isValid() const;
    float dpi() const { return _dpi; }
    Size logicalSize() const { return _logicalSize; }
    int pixelWidth() const;
    int pixelHeight() const;

    // Starts a frame, the picture keeps what was drawn before, with `moves`
    // applied. Always pair with endFrame before reading pixels.
    Canvas& beginFrame(std::span<const PixelMove> moves = {});
    FrameResult endFrame();

    // The colour of one physical pixel; transparent outside the picture.
    Color pixelAt(int x, int y) const;
    // All pixels, row by row, top to bottom.
    std::vector<Color> pixels() const;
    // Writes the picture as a PNG file.
    std::expected<void, std::string> savePng(const std::filesystem::path& path) const;

    struct Impl;

private:
    Size _logicalSize;
    float _dpi;
    std::unique_ptr<Impl> _impl;
};

}  // namespace ui
