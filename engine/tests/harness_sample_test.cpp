#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "sample_composition.h"
#include "ui/io/process.h"
#include "ui/testing/widget_tester.h"
#include "ui/text/utf8.h"

// The sample screen at two DPIs: saved as screenshots for people to look at,
// and checked at a few exact pixels (the header's 1-pixel rule, the ends of
// its gradient strip, the button bar's fill).

namespace {

using namespace ui;
using ui::testing::byKey;
using ui::testing::WidgetTester;

// Next to the test program: build/<preset>/tests/screenshots.
std::filesystem::path screenshotFolder() {
    return std::filesystem::path(ui::toWide(ui::executableFolder())) / "screenshots";
}

class SampleScreen : public ::testing::TestWithParam<float> {};

TEST_P(SampleScreen, DrawsEveryWidgetAndSavesAScreenshot) {
    sample::installSampleAssets();
    WidgetTester t({.dpi = GetParam()});
    t.mount(sample::composition());
    t.pump();
    t.saveScreenshot(screenshotFolder() / ("sample_" + std::to_string(int(GetParam())) + ".png"));

    float scale = GetParam() / 96;
    EXPECT_EQ(t.surface().pixelWidth(), int(760 * scale));
    EXPECT_EQ(t.rectOf(byKey("header")).height, 64);
    EXPECT_EQ(t.rectOf(byKey("bar")).y, 480);
    // Header: the rule is the last row inside its 64 pixels.
    EXPECT_EQ(t.physicalPixel(10, int(64 * scale) - 1), sample::palette::rule);
    EXPECT_EQ(t.physicalPixel(10, int(64 * scale) - 1 - int(std::lround(scale))), sample::palette::headerFill);
    // The strip: header fill at its left edge, accent at its right edge.
    Color left = t.physicalPixel(int(688 * scale), 10);
    Color right = t.physicalPixel(int(760 * scale) - 1, 10);
    EXPECT_LE(std::abs(left.b() - sample::palette::headerFill.b()), 3);
    EXPECT_LE(std::abs(right.b() - sample::palette::accent.b()), 3);
    EXPECT_LE(std::abs(right.g() - sample::palette::accent.g()), 3);
    // The bar: its top rule, then its fill.
    EXPECT_EQ(t.physicalPixel(10, int(480 * scale)), sample::palette::rule);
    EXPECT_EQ(t.physicalPixel(10, int(500 * scale)), sample::palette::barFill);
    // The disabled filled button keeps its disabled fill.
    Rect next = t.rectOf(byKey("next"));
    EXPECT_EQ(t.pixelAt(next.x + 5, next.y + next.height / 2), Color::argb(0xFF10203F));
}

INSTANTIATE_TEST_SUITE_P(Dpi, SampleScreen, ::testing::Values(96.0f, 144.0f));

}  // namespace
