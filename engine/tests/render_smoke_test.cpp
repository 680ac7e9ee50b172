/*
 * Draws one off-screen frame and reads its pixels back, then measures a short text and prints how
 * each listed font family resolves on the running machine.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "ui/render/render.h"

namespace {

TEST(RenderSmoke, FillsAndMeasures) {
    ui::OffscreenSurface surface({40, 30}, 96);
    ASSERT_TRUE(surface.isValid());
    auto& canvas = surface.beginFrame();
    canvas.clear(ui::Color::rgb(0x0A162E));
    canvas.fillRect({10, 10, 5, 5}, ui::Color::rgb(0xFF0000));
    ASSERT_EQ(surface.endFrame(), ui::FrameResult::presented);
    // At 96 DPI, (12, 12) falls inside the square covering 10 to 14, while (2, 2) keeps the clear
    // colour.
    EXPECT_EQ(surface.pixelAt(12, 12), ui::Color::rgb(0xFF0000));
    EXPECT_EQ(surface.pixelAt(2, 2), ui::Color::rgb(0x0A162E));

    ui::TextLayout layout("Hello", ui::TextStyle{.size = 13});
    EXPECT_GT(layout.size().width, 10);
    // Printed for information only; a missing family fails nothing.
    for (const char* f : {"Segoe UI", "Cascadia Mono", "Tahoma", "Liberation Sans", "DejaVu Sans", "Arial",
                          "Consolas", "Liberation Mono", "DejaVu Sans Mono", "Courier New", "Lucida Console",
                          "Verdana", "Times New Roman", "Symbol", "Wine Tahoma"}) {
        std::printf("%s: installed=%d resolved=%s\n", f, ui::isFontFamilyInstalled(f), ui::resolveFontFamily(f).c_str());
    }
}

}  // namespace
