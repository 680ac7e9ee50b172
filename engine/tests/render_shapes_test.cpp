#include <cmath>

#include "render_test_support.h"

namespace {

using render_test::kBackground;
using ui::Color;

constexpr Color kRed = Color::rgb(0xE5484D);
constexpr Color kRule = Color::rgb(0x22355C);

class RenderShapes : public testing::TestWithParam<float> {
protected:
    float dpi() const { return GetParam(); }
    float s() const { return GetParam() / 96.0f; }
    int px(float logical) const { return int(std::floor(logical * s())); }
};

// A 1-pixel rule covers whole physical rows: one at 96 DPI, two at 144 DPI,
// with no half-tone rows beside it; the same for a vertical rule and for the
// sides of an outlined rectangle, which stay inside the rectangle.
TEST_P(RenderShapes, OnePixelRulesAreSolidWholePixels) {
    auto surface = render_test::render({100, 100}, dpi(), [](ui::Canvas& c) {
        c.fillRect({0, 63, 100, 1}, kRule);           // header's bottom rule
        c.drawLine({40, 70}, {40, 90}, kRule, 1);      // a connector
        c.strokeRect({60, 70, 30, 20}, kRule, 1);      // a box border
    });
    int thick = dpi() == 96 ? 1 : 2;
    // Centred on the rule's centre line (63.5 logical).
    int top = int(std::lround(63.5f * s() - thick / 2.0f));
    for (int y = top - 1; y <= top + thick; ++y) {
        Color want = (y >= top && y < top + thick) ? kRule : kBackground;
        EXPECT_EQ(surface->pixelAt(px(20), y), want) << "row " << y;
    }
    EXPECT_LT(top + thick, int(64 * s()) + 1) << "the rule stays inside the 64-pixel header";
    int left = int(std::lround(40 * s() - thick / 2.0f));
    for (int x = left - 1; x <= left + thick; ++x) {
        Color want = (x >= left && x < left + thick) ? kRule : kBackground;
        EXPECT_EQ(surface->pixelAt(x, px(80)), want) << "column " << x;
    }
    // Box border: the outermost physical columns/rows of the box, inside it.
    int boxLeft = int(std::lround(60 * s())), boxTop = int(std::lround(70 * s()));
    int boxRight = int(std::lround(90 * s())), boxBottom = int(std::lround(90 * s()));
    int mid = px(80);
    EXPECT_EQ(surface->pixelAt(boxLeft - 1, mid), kBackground);
    for (int i = 0; i < thick; ++i) {
        EXPECT_EQ(surface->pixelAt(boxLeft + i, mid), kRule);
        EXPECT_EQ(surface->pixelAt(boxRight - 1 - i, mid), kRule);
        EXPECT_EQ(surface->pixelAt(px(75), boxTop + i), kRule);
        EXPECT_EQ(surface->pixelAt(px(75), boxBottom - 1 - i), kRule);
    }
    EXPECT_EQ(surface->pixelAt(boxLeft + thick, mid), kBackground);
    EXPECT_EQ(surface->pixelAt(boxRight, mid), kBackground);
}

// Corners cut by the radius show the background; the straight edges start
// right after the radius; the inside is solid.
TEST_P(RenderShapes, RoundedCornersFillAndStroke) {
    auto surface = render_test::render({100, 100}, dpi(), [](ui::Canvas& c) {
        c.fillRoundRect({10, 10, 40, 40}, 8, kRed);
        c.strokeRoundRect({55, 10, 40, 40}, 8, kRule, 1);
    });
    // Filled box.
    EXPECT_EQ(surface->pixelAt(px(10), px(10)), kBackground);
    EXPECT_EQ(surface->pixelAt(px(10) + 1, px(10) + 1), kBackground);
    EXPECT_EQ(surface->pixelAt(px(49.9f), px(49.9f)), kBackground);
    EXPECT_EQ(surface->pixelAt(px(30), px(10)), kRed);
    EXPECT_EQ(surface->pixelAt(px(10), px(30)), kRed);
    EXPECT_EQ(surface->pixelAt(px(30), px(30)), kRed);
    // On the corner's diagonal: well inside the arc is fill, outside is not.
    float inside = 18 - 8 * 0.7071f + 1.5f, outside = 18 - 8 * 0.7071f - 1.5f;
    EXPECT_EQ(surface->pixelAt(px(inside), px(inside)), kRed);
    EXPECT_EQ(surface->pixelAt(px(outside), px(outside)), kBackground);
    // Outlined box: background in the cut corner and in the middle, the
    // stroke on the straight edges.
    EXPECT_EQ(surface->pixelAt(px(55), px(10)), kBackground);
    EXPECT_EQ(surface->pixelAt(px(75), px(30)), kBackground);
    EXPECT_EQ(surface->pixelAt(px(75), int(std::lround(10 * s()))), kRule);
    EXPECT_EQ(surface->pixelAt(int(std::lround(55 * s())), px(30)), kRule);
}

// The header strip: the left column is the header fill, the right column the
// accent, each within the rounding of one gradient step.
TEST_P(RenderShapes, GradientEndsAreTheirColours) {
    constexpr Color left = Color::rgb(0x0D1D3D), right = Color::rgb(0x37C8F0);
    auto surface = render_test::render({100, 64}, dpi(), [&](ui::Canvas& c) {
        c.fillRectGradient({20, 0, 72, 64}, left, right);
    });
    int first = int(std::lround(20 * s())), last = int(std::lround(92 * s())) - 1;
    EXPECT_COLOR_NEAR(surface->pixelAt(first, px(30)), left, 2);
    EXPECT_COLOR_NEAR(surface->pixelAt(last, px(30)), right, 2);
    EXPECT_EQ(surface->pixelAt(first - 1, px(30)), kBackground);
    EXPECT_EQ(surface->pixelAt(last + 1, px(30)), kBackground);
    // Halfway is halfway (in the gamma-encoded values), within one step.
    Color mid = surface->pixelAt(int(std::lround(56 * s())), px(30));
    EXPECT_COLOR_NEAR(mid, Color::lerp(left, right, 0.5f), 4);
}

// What is drawn inside a rounded clip never reaches the cut corners; an
// opacity layer blends with what lies below.
TEST_P(RenderShapes, RoundedClipAndOpacity) {
    constexpr Color green = Color::rgb(0x2FBF71);
    auto surface = render_test::render({100, 100}, dpi(), [&](ui::Canvas& c) {
        {
            ui::ScopedClip clip(c, {10, 10, 60, 22}, 4);
            c.fillRect({0, 0, 100, 100}, green);  // a progress fill larger than its track
        }
        ui::ScopedOpacity fade(c, 0.3f);
        c.fillRect({10, 50, 40, 40}, Color::rgb(0xFFFFFF));
    });
    EXPECT_EQ(surface->pixelAt(px(10), px(10)), kBackground);
    EXPECT_EQ(surface->pixelAt(px(69.9f), px(31.9f)), kBackground);
    EXPECT_EQ(surface->pixelAt(px(40), px(20)), green);
    EXPECT_EQ(surface->pixelAt(px(40), px(9)), kBackground);
    EXPECT_EQ(surface->pixelAt(px(71), px(20)), kBackground);
    EXPECT_COLOR_NEAR(surface->pixelAt(px(30), px(70)), kBackground.blendedWith(Color::argb(0x4DFFFFFF)), 2);
}

// Translation moves drawing; save/restore brings the old offset back, and
// snapping still lands on whole physical pixels under an odd offset.
TEST_P(RenderShapes, TranslationAndRestore) {
    auto surface = render_test::render({100, 100}, dpi(), [&](ui::Canvas& c) {
        {
            ui::ScopedTranslate move(c, 30.5f, 20);
            c.fillRect({0, 0, 10, 10}, kRed);
        }
        c.fillRect({0, 0, 5, 5}, kRule);
    });
    EXPECT_EQ(surface->pixelAt(px(35), px(25)), kRed);
    EXPECT_EQ(surface->pixelAt(px(2), px(2)), kRule);
    EXPECT_EQ(surface->pixelAt(px(20), px(25)), kBackground);
    // Every pixel is either red, rule or background: no blurred edges.
    for (Color c : surface->pixels()) {
        ASSERT_TRUE(c == kRed || c == kRule || c == kBackground) << render_test::hex(c);
    }
}

INSTANTIATE_TEST_SUITE_P(Dpi, RenderShapes, testing::Values(96.0f, 144.0f),
                         [](const auto& info) { return std::to_string(int(info.param)); });

}  // namespace
