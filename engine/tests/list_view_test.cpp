#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_theme.h"
#include "ui/core/component.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/routing/router.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/list_view.h"
#include "ui/widgets/text.h"

// The lazy list: rows are built only in and near view, the controller
// reads and moves the position, the wheel and the scrollbar scroll it.

namespace {

using namespace ui;
using ui::testing::byKey;
using ui::testing::byText;
using ui::testing::byTextContaining;
using ui::testing::WidgetTester;

// Rows of two colours, 20 pixels high; counts builder calls.
struct Rows {
    std::size_t count;
    int* built;
    ScrollController* controller = nullptr;
    Widget build(BuildContext&) const {
        int* calls = built;
        return Keyed{"list", ListView{.itemCount = count,
                                      .itemBuilder =
                                          [calls](std::size_t i) -> Widget {
                                              ++*calls;
                                              return SizedBox{.height = 20,
                                                              .child = DecoratedBox{
                                                                  .color = Color::rgb(i % 2 ? 0x203040 : 0x405060),
                                                                  .child = Text{"row " + std::to_string(i)}}};
                                          },
                                      .controller = controller}};
    }
};

TEST(ListView, BuildsOnlyTheRowsInAndNearViewOfAMillion) {
    int built = 0;
    ScrollController controller;
    WidgetTester t;
    t.mount(test_theme::themed(Rows{1'000'000, &built, &controller}));
    // 540 pixels of view and 250 below it at 20 pixels a row.
    EXPECT_GE(built, 27);
    EXPECT_LE(built, 45);
    EXPECT_TRUE(t.exists(byText("row 0")));
    EXPECT_FALSE(t.exists(byText("row 100")));
    EXPECT_TRUE(controller.hasClients());
    EXPECT_FLOAT_EQ(controller.maxScrollExtent(), 1'000'000 * 20.0f - 540);

    built = 0;
    controller.jumpTo(500'000 * 20.0f);
    t.pump();
    EXPECT_LE(built, 70);
    EXPECT_TRUE(t.exists(byText("row 500000")));
    EXPECT_FLOAT_EQ(t.rectOf(byText("row 500000")).y, 0);
    EXPECT_FALSE(t.exists(byText("row 0")));
}

// A component that follows the end of its list after every change of
// length, as a log view does.
struct Follower {
    std::vector<std::string> lines;
    std::unique_ptr<StateBase> createState() const;
};
struct FollowerState : State<Follower> {
    ScrollController controller;
    void didUpdateWidget(const Follower& old) override {
        if (old.lines.size() == widget().lines.size()) return;
        context().addPostFrameCallback([this] {
            if (controller.hasClients()) controller.jumpTo(controller.maxScrollExtent());
        });
    }
    Widget build(BuildContext&) override {
        const auto& lines = widget().lines;
        return SizedBox{.width = 300, .height = 200,
                        .child = Keyed{"log", ListView{.itemCount = lines.size(),
                                                       .itemBuilder = [lines](std::size_t i) -> Widget {
                                                           return Text{lines[i], TextStyle{.size = 12, .lineHeight = 1.55f}};
                                                       },
                                                       .controller = &controller}}};
    }
};
std::unique_ptr<StateBase> Follower::createState() const { return std::make_unique<FollowerState>(); }

TEST(ListView, PostFrameJumpToTheEndShowsTheLastRowEvenWhenRowsWrap) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) lines.push_back("[INFO] line " + std::to_string(i));
    WidgetTester t;
    t.mount(test_theme::themed(Align{Alignment::topLeft(), Follower{lines}}));
    // A long line that wraps to several lines, then one more short line.
    std::string longLine = "[FAIL]";
    for (int i = 0; i < 60; ++i) longLine += " word" + std::to_string(i);
    lines.push_back(longLine);
    lines.push_back("[OK] the last line");
    t.mount(test_theme::themed(Align{Alignment::topLeft(), Follower{lines}}));
    t.pump();
    Rect list = t.rectOf(byKey("log"));
    Rect last = t.rectOf(byText("[OK] the last line"));
    EXPECT_NEAR(last.bottom(), list.bottom(), 0.5);
    EXPECT_GT(t.rectOf(byTextContaining("[FAIL]")).height, 40);

    // Scrolled up by the user, the next line brings the end back.
    t.scroll(byKey("log"), 3);
    EXPECT_GT(t.rectOf(byText("[OK] the last line")).y, list.bottom() - 1);
    lines.push_back("[INFO] newest");
    t.mount(test_theme::themed(Align{Alignment::topLeft(), Follower{lines}}));
    t.pump();
    EXPECT_NEAR(t.rectOf(byText("[INFO] newest")).bottom(), list.bottom(), 0.5);
}

TEST(ListView, WheelAndScrollbarMoveTheViewWithinItsRange) {
    int built = 0;
    ScrollController controller;
    WidgetTester t;
    t.mount(test_theme::themed(Rows{100, &built, &controller}));
    t.scroll(byKey("list"), 1);  // towards the top: already there
    EXPECT_EQ(controller.offset(), 0);
    t.scroll(byKey("list"), -2);
    EXPECT_EQ(controller.offset(), 120);
    t.scroll(byKey("list"), -1000);
    EXPECT_EQ(controller.offset(), controller.maxScrollExtent());
    EXPECT_EQ(controller.maxScrollExtent(), 2000 - 540);

    // Drag the thumb from the bottom to the top of the track.
    Rect list = t.rectOf(byKey("list"));
    float x = list.right() - 5;
    t.drag({x, list.bottom() - 10}, {x, list.y - 600});
    EXPECT_EQ(controller.offset(), 0);
    // A click on the track below the thumb pages down.
    t.tapAt({x, list.bottom() - 5});
    EXPECT_NEAR(controller.offset(), 540 * 0.9f, 0.01);
}

TEST(ListView, KeyboardScrollsTheFocusedListWhenThereIsSomethingToScroll) {
    int built = 0;
    ScrollController controller;
    WidgetTester t;
    t.mount(test_theme::themed(Padding{.padding = EdgeInsets::all(20), .child = Rows{100, &built, &controller}}));
    Rect list = t.rectOf(byKey("list"));
    Color background = t.pixelAt(list.x - 3, list.y + 100);

    t.pressKey(KeyCode::tab);
    ASSERT_EQ(t.focused(), &t.find(byKey("list")));
    EXPECT_NE(t.pixelAt(list.x - 3, list.y + 100), background) << "keyboard focus shows a ring";

    const float max = controller.maxScrollExtent();
    ASSERT_EQ(max, 2000 - 500);
    struct Step {
        KeyCode key;
        float offset;
    };
    const Step steps[] = {
        {KeyCode::down, 20},           {KeyCode::pageDown, 20 + 450}, {KeyCode::end, max},
        {KeyCode::down, max},          {KeyCode::up, max - 20},       {KeyCode::pageUp, max - 20 - 450},
        {KeyCode::home, 0},            {KeyCode::up, 0},
    };
    for (const Step& step : steps) {
        t.pressKey(step.key);
        EXPECT_NEAR(controller.offset(), step.offset, 0.01) << "key " << int(step.key);
    }
    t.pump();
    EXPECT_TRUE(t.exists(byText("row 0")));

    // A click focuses it too, without the ring.
    t.pressKey(KeyCode::tab);
    t.tapAt({list.x + 50, list.y + 50});
    EXPECT_EQ(t.focused(), &t.find(byKey("list")));
    EXPECT_EQ(t.pixelAt(list.x - 3, list.y + 100), background);

    // Rows that all fit leave the list out of the Tab order.
    WidgetTester fitting;
    fitting.mount(test_theme::themed(Padding{.padding = EdgeInsets::all(20), .child = Rows{5, &built}}));
    fitting.pressKey(KeyCode::tab);
    EXPECT_EQ(fitting.focused(), nullptr);
}

// Two routes: one with a scrolled list and a counter that rebuilds it.
struct ScrolledPage {
    std::unique_ptr<StateBase> createState() const;
};
struct ScrolledPageState : State<ScrolledPage> {
    int rebuilds = 0;
    Widget build(BuildContext&) override {
        return Column{.children = {Text{"rebuilt " + std::to_string(rebuilds)},
                                   Expanded{Keyed{"list", ListView{.itemCount = 1000,
                                                                   .itemBuilder = [](std::size_t i) -> Widget {
                                                                       return SizedBox{.height = 20, .child = Text{"item " + std::to_string(i)}};
                                                                   }}}}}};
    }
};
std::unique_ptr<StateBase> ScrolledPage::createState() const { return std::make_unique<ScrolledPageState>(); }

TEST(ListView, OffsetSurvivesRebuildsButNotALeaveOfThePage) {
    Router router({{"/list", [] { return Widget(ScrolledPage{}); }}, {"/other", [] { return Widget(Text{"other"}); }}});
    WidgetTester t;
    t.mount(test_theme::themed(RouterView{&router}));
    t.scroll(byKey("list"), -5);  // 300 pixels: item 15 at the top
    float top = t.rectOf(byKey("list")).y;
    ASSERT_NEAR(t.rectOf(byText("item 15")).y, top, 0.01);
    auto& page = t.stateOf<ScrolledPageState>(byText("rebuilt 0"));
    page.setState([&] { ++page.rebuilds; });
    t.pump();
    ASSERT_TRUE(t.exists(byText("rebuilt 1")));
    EXPECT_NEAR(t.rectOf(byText("item 15")).y, top, 0.01);

    router.go("/other");
    t.pumpAndSettle();
    router.go("/list");
    t.pumpAndSettle();
    EXPECT_TRUE(t.exists(byText("rebuilt 0")));
    EXPECT_NEAR(t.rectOf(byText("item 0")).y, top, 0.01);
}

// A block of content in a one-row list: centred while it fits, scrollable
// as soon as it does not, from the first layout on.
TEST(ListView, ALoneRowIsMeasuredAtOnceAndCentredWhileItFits) {
    for (float height : {200.0f, 800.0f}) {
        SCOPED_TRACE(height);
        ScrollController controller;
        WidgetTester t;
        t.mount(test_theme::themed(ListView{.itemCount = 1,
                                            .itemBuilder = [height](std::size_t) -> Widget {
                                                return Keyed{"block", SizedBox{.height = height}};
                                            },
                                            .controller = &controller,
                                            .centerWhenFits = true}));
        if (height < 540) {
            EXPECT_EQ(t.rectOf(byKey("block")).y, (540 - height) / 2);
            EXPECT_EQ(controller.maxScrollExtent(), 0);
        } else {
            EXPECT_EQ(t.rectOf(byKey("block")).y, 0);
            EXPECT_EQ(controller.maxScrollExtent(), height - 540);
        }
    }
}

}  // namespace

// Every pixel of the tester's surface equals a repaint of everything.
void expectLikeFullRepaint(WidgetTester& t) {
    WidgetTester::RepaintDifference difference = t.compareWithFullRepaint();
    EXPECT_EQ(difference.count, 0u) << "first at (" << difference.x << ", " << difference.y << ")";
}

// A list with an opaque background scrolls by moving the pixels of the rows
// it shows, and only where that gives what drawing them would: not with a
// translucent background or while the list fades. What lies over the list
// is drawn again, not moved with it. Rows 18.6 pixels high put the rows at
// fractions of a pixel, and the wheel moves by whole and partial notches.
// Of the rows, only those that the move uncovers are drawn.
TEST(ListView, ScrollingMovesTheShownRowsOnlyWhereThatGivesWhatDrawingThemWould) {
    const Color fill = Color::rgb(0x0C1A36);
    struct Case {
        const char* what;
        Color background;
        float opacity;
        bool badge;
        bool moves;
        std::size_t rows = 500;
    };
    const Case cases[] = {
        {"an opaque background", fill, 1, false, true},
        {"a badge drawn over the list", fill, 1, true, true},
        {"a translucent background", fill.withOpacity(0.5f), 1, false, false},
        {"the list fading", fill, 0.6f, false, false},
        // Far down a long list, where a float could not tell one pixel
        // from the next.
        {"18 million pixels down a million rows", fill, 1, false, true, 1'000'000},
    };
    for (float dpi : {96.0f, 144.0f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(int(dpi)) + " DPI");
            WidgetTester t({.size = {400, 300}, .dpi = dpi});
            ScrollController controller;
            std::vector<Widget> layers;
            layers.push_back(Padding{
                .padding = EdgeInsets::all(13.3f),
                .child = Opacity{
                    .opacity = c.opacity,
                    .child = Keyed{"list", ListView{.itemCount = c.rows,
                                                    .itemBuilder = [](std::size_t i) -> Widget {
                                                        return SizedBox{.height = 18.6f,
                                                                        .child = Text{"row " + std::to_string(i)}};
                                                    },
                                                    .controller = &controller,
                                                    .background = c.background}}}});
            if (c.badge) {
                layers.push_back(Positioned{.left = 300, .top = 20, .width = 60, .height = 30,
                                            .child = DecoratedBox{.color = Color::rgb(0xE5484D), .radius = 6}});
            }
            t.mount(test_theme::themed(Stack{.fit = StackFit::expand, .children = std::move(layers)}));
            if (c.rows > 500) {
                controller.jumpTo(controller.maxScrollExtent() - 5000);
                t.pump();
                ASSERT_GT(controller.offset(), 18e6);
            }
            expectLikeFullRepaint(t);
            for (float notches : {-1.0f, -0.3f, -2.0f, 0.5f, -0.05f}) {
                SCOPED_TRACE(notches);
                t.scroll(byKey("list"), notches);
                ASSERT_GT(t.pipeline().lastFrameAreas().size() + t.pipeline().lastFrameMoves().size(), 0u);
                // (Two notches uncover most of this small window: it is
                // drawn again whole, with nothing moved.)
                if (std::abs(notches) <= 1) {
                    EXPECT_EQ(t.pipeline().lastFrameMoves().size(), c.moves ? 1u : 0u);
                }
                if (c.moves && !c.badge && t.pipeline().lastFrameMoves().size() == 1) {
                    // Only the rows the move uncovers are drawn, and the
                    // ink that a row may spill past its box (a line's
                    // height) where rows came in or went out; not the rows
                    // in between, which the viewport cut differently.
                    PixelMove move = t.pipeline().lastFrameMoves().front();
                    // (A line's height of spilled ink, and the few pixels
                    // more of the scrollbar's thumb merged with it.)
                    int margin = int(std::ceil(28 * dpi / 96)) + 2;
                    PixelRect view{move.to.left, move.to.top - std::max(move.dy, 0), move.to.right,
                                   move.to.bottom - std::min(move.dy, 0)};
                    PixelRect top{view.left, view.top, view.right, view.top + margin};
                    PixelRect bottom{view.left, view.bottom - margin, view.right, view.bottom};
                    if (move.dy > 0) top.bottom = move.to.top + margin;
                    else bottom.top = move.to.bottom - margin;
                    auto px = [&](float v) { return int(std::lround(v * dpi / 96)); };
                    // The scrollbar lies over the list: drawn again where
                    // it was and is. (The badge's areas merge with the
                    // rows'; its case is only compared pixel by pixel.)
                    PixelRect scrollbar{view.right - px(10) - 2, view.top, view.right, view.bottom};
                    for (PixelRect area : t.pipeline().lastFrameAreas()) {
                        PixelRect shown = area.intersected(view);
                        if (shown.isEmpty() || top.contains(shown) || bottom.contains(shown) ||
                            scrollbar.contains(shown)) {
                            continue;
                        }
                        ADD_FAILURE() << "repainted rows at " << shown.left << "," << shown.top << " "
                                      << shown.width() << "x" << shown.height() << " after a move of " << move.dy;
                    }
                }
                expectLikeFullRepaint(t);
            }
        }
    }
}
