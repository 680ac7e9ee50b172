#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ui/render/surface.h"
#include "ui/widgets/list_view.h"
#include "ui/widgets/text_field.h"
#include "wizard_test_support.h"

// A frame repaints only the areas whose drawing changed; the pixels it
// leaves alone must be the ones a repaint of everything would give. Each
// case changes one thing on a real page, lets the tester draw the partial
// frame, checks that the frame was indeed partial, and then compares every
// pixel with a repaint of the whole window in the same state.

namespace kavro {
namespace {

using namespace std::chrono_literals;
using ui::testing::byKey;

InstallState running(InstallLog log) {
    return {.phase = InstallPhase::running,
            .log = std::move(log),
            .progress = 0.3,
            .statusText = "Configuring Kavro Proxy and starting the service…"};
}

InstallLog lines(int count) {
    InstallLog log;
    for (int i = 0; i < count; ++i) {
        log = log.append(InstallLogLine::parse((i % 3 ? "[INFO] step " : "[OK] step ") + std::to_string(i)));
    }
    return log;
}

class PartialFrames : public testing::WizardTest, public ::testing::WithParamInterface<float> {
protected:
    PartialFrames() : WizardTest(GetParam()) {}

    long long windowArea() const {
        return (long long)tester.surface().pixelWidth() * tester.surface().pixelHeight();
    }
    long long repaintedArea() const {
        long long area = 0;
        for (ui::PixelRect r : tester.pipeline().lastFrameAreas()) area += r.area();
        return area;
    }

    // Makes a change and draws the frames it asks for (a log view jumps to
    // a new line in the frame after the line shows), at the same moment;
    // the last of them must repaint some but less than half the window.
    // `logMoves` -1 or 1: that frame must also have moved the log's rows up
    // or down instead of drawing them, and repainted far less than the log
    // shows. Then checks the pixels against a repaint of everything.
    void expectPartialFramesLikeFullRepaint(const std::string& what, const std::function<void()>& change,
                                            int logMoves = 0) {
        SCOPED_TRACE(what);
        long before = tester.framesDrawn();
        change();
        for (int i = 0; i < 5; ++i) tester.pump();
        ASSERT_GT(tester.framesDrawn(), before) << "the change drew no frame";
        EXPECT_GT(repaintedArea(), 0) << "the change repainted nothing";
        EXPECT_LT(repaintedArea(), windowArea() / 2) << "the frame repainted most of the window";
        if (logMoves) {
            const auto& moves = tester.pipeline().lastFrameMoves();
            EXPECT_EQ(moves.size(), 1u) << "the frame drew the log again";
            if (moves.size() == 1) {
                EXPECT_EQ(moves.front().dy > 0 ? 1 : -1, logMoves);
                ui::PixelMove move = moves.front();
                long long view = (long long)move.to.width() * (move.to.height() + std::abs(move.dy));
                EXPECT_LT(repaintedArea(), view / 2);
            }
        }
        expectLikeFullRepaint();
    }

    void expectLikeFullRepaint() {
        ui::testing::WidgetTester::RepaintDifference difference = tester.compareWithFullRepaint();
        ASSERT_EQ(repaintedArea(), windowArea());
        EXPECT_EQ(difference.count, 0u) << "first at (" << difference.x << ", " << difference.y << ")";
    }
};

TEST_P(PartialFrames, ProgressPageLogStatusAndBar) {
    InstallState state = running(lines(5));
    auto& installer = mountWizardWith(state);
    go(kProgressPath);
    expectLikeFullRepaint();

    expectPartialFramesLikeFullRepaint("a line added to a short log", [&] {
        state = state.copyWith(state.statusText, {.log = state.log.append(InstallLogLine::parse("[OK] one more"))});
        installer.publish(state);
    });

    // A log longer than its view: new lines scroll it.
    state = state.copyWith(state.statusText, {.log = lines(200)});
    installer.publish(state);
    tester.pump();
    tester.pump();
    // The rows already shown move up; only the new one is drawn.
    expectPartialFramesLikeFullRepaint(
        "a line added to a scrolled log",
        [&] {
            state =
                state.copyWith(state.statusText, {.log = state.log.append(InstallLogLine::parse("[FAIL] newest"))});
            installer.publish(state);
        },
        -1);
    // The wheel scrolls back and forth by whole rows and parts of rows.
    for (float notches : {1.0f, 0.5f, -0.25f}) {
        expectPartialFramesLikeFullRepaint(
            "the wheel turned the log " + std::to_string(notches),
            [&] { tester.scroll(ui::testing::byType<ui::ListView>(), notches); }, notches > 0 ? 1 : -1);
    }
    expectPartialFramesLikeFullRepaint("the status text changed",
                                       [&] { installer.publish(state.copyWith("Registering the service…")); });
    expectPartialFramesLikeFullRepaint("the progress bar moved", [&] {
        installer.publish(state.copyWith("Registering the service…", {.progress = 0.55}));
    });
}

TEST_P(PartialFrames, DetailsPageCaretAndHover) {
    mountWizard();
    go(kDetailsPath);
    tester.tap(byKey("domain"));
    tester.typeText("acme.pbx.kavro.example");
    tester.pump();
    expectLikeFullRepaint();

    // The caret's half period is half a second; step to the next toggle.
    for (int blink = 0; blink < 2; ++blink) {
        expectPartialFramesLikeFullRepaint("the caret blinked", [&] { tester.clock().advance(530ms); });
    }
    expectPartialFramesLikeFullRepaint("the pointer entered a button", [&] { tester.hover(byKey("back")); });
    expectPartialFramesLikeFullRepaint("the pointer left it", [&] { tester.moveOut(); });
}

// A page transition fades the whole window: every frame of it repaints
// everything that fades, and ends like a repaint of the new page.
TEST_P(PartialFrames, PageFade) {
    mountWizard();
    router.go(kDetailsPath);
    for (int frame = 0; frame < 4; ++frame) {
        tester.pump(16ms);
        expectLikeFullRepaint();
    }
    tester.pumpAndSettle();
    expectLikeFullRepaint();
}

// Nothing that shows changed: the frame repaints nothing at all.
TEST_P(PartialFrames, AFrameWithoutVisibleChangesRepaintsNothing) {
    InstallState state = running(lines(50));
    auto& installer = mountWizardWith(state);
    go(kProgressPath);
    installer.publish(state.copyWith(state.statusText));
    tester.pipeline().scheduleFrame();
    tester.pump();
    EXPECT_TRUE(tester.pipeline().lastFrameAreas().empty());
}

// The caret's blink repaints the caret and nothing else.
TEST_P(PartialFrames, TheCaretBlinkRepaintsOnlyTheCaret) {
    mountWizard();
    go(kDetailsPath);
    tester.tap(byKey("domain"));
    tester.typeText("acme");
    tester.pump();
    ui::Rect field = tester.rectOf(byKey("domain"));
    float s = GetParam() / 96;
    tester.clock().advance(530ms);
    tester.pump();
    const auto& areas = tester.pipeline().lastFrameAreas();
    ASSERT_EQ(areas.size(), 1u);
    ui::PixelRect caret = areas.front();
    // The caret is a bar a pixel or two wide; its area keeps a pixel of
    // margin each side for anti-aliasing.
    EXPECT_LE(caret.width(), int(2 * s) + 4);
    EXPECT_LE(caret.height(), int(field.height * s));
    EXPECT_GE(caret.left, int(field.x * s));
    EXPECT_LE(caret.right, int(field.right() * s) + 1);
}

// A change of DPI repaints everything.
TEST_P(PartialFrames, ADifferentSizeOrDpiRepaintsEverything) {
    mountWizard();
    go(kDetailsPath);
    std::vector<ui::PixelRect> none = tester.pipeline().prepareFrame({760, 540}, GetParam());
    tester.pipeline().finishFrame();
    EXPECT_TRUE(none.empty());
    float other = GetParam() == 96 ? 144 : 96;
    std::vector<ui::PixelRect> all = tester.pipeline().prepareFrame({760, 540}, other);
    tester.pipeline().finishFrame();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front(), (ui::PixelRect{0, 0, int(760 * other / 96), int(540 * other / 96)}));
    all = tester.pipeline().prepareFrame({700, 540}, other);
    tester.pipeline().finishFrame();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front(), (ui::PixelRect{0, 0, int(700 * other / 96), int(540 * other / 96)}));
    // Back to the tester's own DPI and size, for its next frame.
    tester.pipeline().prepareFrame({760, 540}, GetParam());
    tester.pipeline().finishFrame();
}

INSTANTIATE_TEST_SUITE_P(Dpi, PartialFrames, ::testing::Values(96.0f, 144.0f),
                         [](const auto& info) { return std::to_string(int(info.param)) + "dpi"; });

}  // namespace
}  // namespace kavro
