#include <set>

#include "render_test_support.h"

namespace {

using render_test::kBackground;
using ui::Color;
using ui::IconKind;

// The list is kept by hand: a new kind is tested only once it is added here.
constexpr IconKind kAllIcons[] = {IconKind::phoneInTalk, IconKind::swapVert,   IconKind::cloud,
                                  IconKind::info,        IconKind::visibility, IconKind::visibilityOff,
                                  IconKind::checkCircle, IconKind::errorCircle};

// Each icon leaves a fair amount of ink in its own colour, all of it inside
// its box, and no two icons look alike.
TEST(RenderIcon, EveryIconDrawsInItsColourInsideItsBox) {
    constexpr Color accent = Color::rgb(0x37C8F0);
    for (float dpi : {96.0f, 144.0f}) {
        for (float size : {16.0f, 20.0f, 56.0f}) {
            // A fresh set for each size and DPI, so only icons drawn at the same scale are
            // compared.
            std::set<std::vector<bool>> shapes;
            for (IconKind kind : kAllIcons) {
                SCOPED_TRACE(testing::Message() << "icon " << int(kind) << " at " << size << " px, " << dpi << " DPI");
                // The margin gives ink that leaves the box pixels to land on, where it can be
                // counted.
                float margin = 4;
                auto surface = render_test::render({size + 2 * margin, size + 2 * margin}, dpi, [&](ui::Canvas& c) {
                    c.drawIcon(kind, {margin, margin, size, size}, accent);
                });
                int w = surface->pixelWidth(), inkInColour = 0, outside = 0;
                std::vector<bool> shape;
                auto pixels = surface->pixels();
                // The box in physical pixels, one pixel wider on each side for soft edges. Size 16
                // at 144 DPI gives s = 1.5, lo = 5 and hi = 31.
                float s = dpi / 96, lo = margin * s - 1, hi = (margin + size) * s + 1;
                for (int i = 0; i < int(pixels.size()); ++i) {
                    bool ink = pixels[i] != kBackground;
                    shape.push_back(ink);
                    float x = float(i % w), y = float(i / w);
                    if (ink && (x < lo || y < lo || x >= hi || y >= hi)) ++outside;
                    inkInColour += render_test::distance(pixels[i], accent) < 16;
                }
                float area = size * s * size * s;
                // At size 16 and 96 DPI the area is 256, so at least 8 pixels must be near the
                // accent.
                EXPECT_GT(inkInColour, area * 0.03f);
                EXPECT_EQ(outside, 0);
                // insert() reports false when an earlier kind left the same ink map.
                EXPECT_TRUE(shapes.insert(shape).second) << "looks like another icon";
            }
        }
    }
}

// A non-square box centres the icon; colour follows the argument.
TEST(RenderIcon, CentredInWideBoxes) {
    constexpr Color green = Color::rgb(0x2FBF71);
    auto surface = render_test::render({100, 20}, 96, [&](ui::Canvas& c) {
        c.drawIcon(IconKind::checkCircle, {0, 0, 100, 20}, green);
    });
    int left = 0, right = 0, _green = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 100; ++x) {
            Color p = surface->pixelAt(x, y);
            if (p == kBackground) continue;
            (x < 50 ? left : right)++;
            EXPECT_TRUE(x >= 40 && x < 60) << x;
            _green += render_test::distance(p, green) < 16;
        }
    }
    EXPECT_NEAR(left, right, (left + right) / 5);
    EXPECT_GT(_green, 20);
}

}  // namespace
