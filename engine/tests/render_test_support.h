#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "ui/io/process.h"
#include "ui/render/render.h"
#include "ui/text/utf8.h"

namespace render_test {

inline constexpr ui::Color kBackground = ui::Color::rgb(0x0A162E);

// Renders `draw` on a fresh surface cleared to kBackground.
inline std::unique_ptr<ui::OffscreenSurface> render(ui::Size size, float dpi,
                                                    const std::function<void(ui::Canvas&)>& draw) {
    auto surface = std::make_unique<ui::OffscreenSurface>(size, dpi);
    EXPECT_TRUE(surface->isValid());
    auto& canvas = surface->beginFrame();
    canvas.clear(kBackground);
    draw(canvas);
    EXPECT_EQ(surface->endFrame(), ui::FrameResult::presented);
    return surface;
}

// Largest difference of the four channels.
inline int distance(ui::Color a, ui::Color b) {
    auto d = [](int p, int q) { return p > q ? p - q : q - p; };
    return std::max({d(a.a(), b.a()), d(a.r(), b.r()), d(a.g(), b.g()), d(a.b(), b.b())});
}

inline std::string hex(ui::Color c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", unsigned(c.value));
    return buffer;
}

// Pixels of the surface that differ from `background` by more than `tolerance`.
inline int countDifferent(const ui::OffscreenSurface& s, ui::Color background, int tolerance = 24) {
    int n = 0;
    for (ui::Color c : s.pixels()) n += distance(c, background) > tolerance;
    return n;
}

// Where tests put pictures meant for people: KAVRO_SCREENSHOT_DIR when set,
// else the temporary folder.
inline std::filesystem::path screenshotFolder() {
    if (const char* dir = std::getenv("KAVRO_SCREENSHOT_DIR"); dir && *dir) return dir;
    return std::filesystem::temp_directory_path();
}

// The folder of the running test program.
inline std::filesystem::path programFolder() { return ui::toWide(ui::executableFolder()); }

}  // namespace render_test

#define EXPECT_COLOR_NEAR(actual, expected, tolerance)                                                      \
    EXPECT_LE(render_test::distance((actual), (expected)), (tolerance))                                     \
        << "got " << render_test::hex(actual) << ", want " << render_test::hex(expected)
