#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_theme.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text_field.h"

// Button looks sampled from rendered pixels in every state, and keyboard
// focus: traversal order, activation, the focus ring.

namespace {

using namespace ui;
using ui::testing::byKey;
using ui::testing::WidgetTester;

// Sum of the absolute red, green and blue differences; alpha is ignored. For example 0xFF16294E
// against 0xFF0A162E gives 12 + 19 + 32 = 63.
int distance(Color a, Color b) {
    return std::abs(a.r() - b.r()) + std::abs(a.g() - b.g()) + std::abs(a.b() - b.b());
}

// The pixel of the label area that differs most from the background: the
// core of a glyph stroke, which has the text colour.
Color inkOf(WidgetTester& t, Rect r, Color background) {
    // Starting from the background means that an area with no label returns the background itself,
    // which then fails the caller's comparison with the text colour.
    Color best = background;
    float scale = t.dpi() / 96;
    // The inset of 4 physical pixels keeps a button's edge from being taken for ink. At 144 DPI a
    // rectangle with y = 100 and height 36 is scanned from row 154 to row 199.
    for (int y = int(r.y * scale) + 4; y < int(r.bottom() * scale) - 4; ++y) {
        for (int x = int(r.x * scale) + 4; x < int(r.right() * scale) - 4; ++x) {
            Color c = t.physicalPixel(x, y);
            if (distance(c, background) > distance(best, background)) best = c;
        }
    }
    return best;
}

// Inside the button, clear of its label and its rounded corners.
Color backgroundOf(WidgetTester& t, Rect r) { return t.pixelAt(r.x + 6, r.y + r.height / 2); }

// The parameter is the DPI the tester renders at.
class ButtonLooks : public ::testing::TestWithParam<float> {};

// The pointer moves on, presses and releases without leaving the button, so each step adds or
// removes one state on top of the hover.
TEST_P(ButtonLooks, FilledButtonTakesItsColourFromTheStateInOrderDisabledPressedHovered) {
    WidgetTester t({.dpi = GetParam()});
    int presses = 0, disabledPresses = 0;
    t.mount(test_theme::themed(Center{Row{
        .mainSize = MainSize::min,
        .spacing = 12,
        .children = {Keyed{"on", FilledButton{"Next", [&] { ++presses; }}},
                     Keyed{"off", FilledButton{.label = "Next", .onPressed = [&] { ++disabledPresses; }, .enabled = false}}}}}));
    // Both rectangles are read once and reused, which relies on hover and press changing colours
    // but not the layout.
    Rect on = t.rectOf(byKey("on")), off = t.rectOf(byKey("off"));
    // Lower bounds in logical units, so they hold at both DPI values.
    EXPECT_GE(on.width, 88);
    EXPECT_GE(on.height, 36);

    EXPECT_EQ(backgroundOf(t, on), Color::argb(0xFF2D7FF9));
    // Antialiased strokes may contain no pixel of the exact text colour, hence a tolerance instead
    // of equality.
    EXPECT_LT(distance(inkOf(t, on, Color::argb(0xFF2D7FF9)), Color::argb(0xFFF2F6FC)), 24);
    t.hover(byKey("on"));
    EXPECT_EQ(backgroundOf(t, on), Color::argb(0xFF4A93FF));
    t.pointerDown(on.center());
    // The pointer is still over the button here, so this also shows that pressed wins over
    // hovered.
    EXPECT_EQ(backgroundOf(t, on), Color::argb(0xFF1E63C9));
    t.pointerUp(on.center());
    EXPECT_EQ(presses, 1);
    // The release does not move the pointer away, so the button returns to its hovered colour and
    // not to the resting one.
    EXPECT_EQ(backgroundOf(t, on), Color::argb(0xFF4A93FF));

    EXPECT_EQ(backgroundOf(t, off), Color::argb(0xFF10203F));
    EXPECT_LT(distance(inkOf(t, off, Color::argb(0xFF10203F)), Color::argb(0xFF5F7194)), 24);
    t.hover(byKey("off"));
    // The disabled button has a callback too, so the unchanged colour and the zero count below
    // come from enabled = false and not from a missing handler.
    EXPECT_EQ(backgroundOf(t, off), Color::argb(0xFF10203F));
    t.pointerDown(off.center());
    EXPECT_EQ(backgroundOf(t, off), Color::argb(0xFF10203F));
    t.pointerUp(off.center());
    EXPECT_EQ(disabledPresses, 0);
}

TEST_P(ButtonLooks, OutlinedButtonHasARuleAndAHighlightFromItsTextColour) {
    WidgetTester t({.dpi = GetParam()});
    t.mount(test_theme::themed(Center{Keyed{"cancel", OutlinedButton{"Cancel", [] {}}}}));
    Rect r = t.rectOf(byKey("cancel"));
    EXPECT_EQ(backgroundOf(t, r), Color::argb(0xFF16294E));
    // Down through the top edge: page, then a crisp rule (whole physical
    // pixels, no blended row), then the button's fill.
    float scale = t.dpi() / 96;
    // The middle column stays clear of the rounded corners, where the edge is not a straight
    // horizontal line.
    int x = int((r.x + r.width / 2) * scale);
    // Starts 3 logical pixels above the button, on the page, so that the first loop walks down to
    // the edge whatever row it falls on.
    int y = int((r.y - 3) * scale);
    while (t.physicalPixel(x, y) == Color::argb(0xFF0A162E)) ++y;
    int rule = 0;
    while (t.physicalPixel(x, y + rule) == Color::argb(0xFF22355C)) ++rule;
    // lround rounds halves away from zero: scale 1 expects 1 row and scale 1.5 expects 2. A
    // blended row above the rule would leave the count at 0, and one below it would fail the next
    // check.
    EXPECT_EQ(rule, int(std::lround(scale)));
    EXPECT_EQ(t.physicalPixel(x, y + rule), Color::argb(0xFF16294E));
    t.hover(byKey("cancel"));
    // The highlight is the text colour at 8% over the fill: red goes from 22 to about 22 + 0.08 *
    // 220 = 39.6. The whole shift is a distance of about 48, so a tolerance below 4 absorbs
    // rounding without hiding a missing highlight.
    Color hovered = Color::argb(0xFF16294E).blendedWith(Color::argb(0xFFF2F6FC).withOpacity(0.08f));
    EXPECT_LT(distance(backgroundOf(t, r), hovered), 4);
    EXPECT_NE(backgroundOf(t, r), Color::argb(0xFF16294E));
}

TEST_P(ButtonLooks, ADisabledFilledButtonKeepsItsShapeWithARuleColouredEdgeOnlyWhileDisabled) {
    // On the button bar, whose fill is the disabled button's own.
    const Color bar = Color::argb(0xFF10203F), rule = Color::argb(0xFF22355C);
    auto mount = [&](WidgetTester& t, bool enabled) {
        t.mount(test_theme::themed(DecoratedBox{
            .color = bar,
            .child = Center{Keyed{"next", FilledButton{.label = "Next", .onPressed = [] {}, .enabled = enabled}}}}));
    };
    // Down through the top edge at the middle, and across the left edge:
    // bar, a crisp rule of one logical pixel, then the button's fill.
    auto edges = [&](WidgetTester& t, Color fill) {
        Rect r = t.rectOf(byKey("next"));
        float scale = t.dpi() / 96;
        std::vector<int> rules;
        for (bool down : {true, false}) {
            int x = down ? int((r.x + r.width / 2) * scale) : int((r.x - 3) * scale);
            int y = down ? int((r.y - 3) * scale) : int((r.y + r.height / 2) * scale);
            auto at = [&](int step) { return down ? t.physicalPixel(x, y + step) : t.physicalPixel(x + step, y); };
            int step = 0;
            while (at(step) == bar && step < 20) ++step;
            int width = 0;
            while (at(step + width) == rule) ++width;
            rules.push_back(width);
            EXPECT_EQ(at(step + width), fill) << (down ? "top" : "left") << " edge";
        }
        return rules;
    };
    int one = int(std::lround(GetParam() / 96));
    WidgetTester off({.dpi = GetParam()});
    mount(off, false);
    EXPECT_EQ(edges(off, bar), (std::vector<int>{one, one}));
    EXPECT_EQ(backgroundOf(off, off.rectOf(byKey("next"))), bar);

    WidgetTester on({.dpi = GetParam()});
    mount(on, true);
    EXPECT_EQ(edges(on, Color::argb(0xFF2D7FF9)), (std::vector<int>{0, 0}));
}

// 144 DPI gives the fractional scale 1.5, where edges and rules have to be rounded to whole
// pixels.
INSTANTIATE_TEST_SUITE_P(Dpi, ButtonLooks, ::testing::Values(96.0f, 144.0f));

// Makes button callbacks that append a name to a shared log, so one string records both which
// buttons fired and in what order.
struct Pressed {
    std::string* log;
    std::function<void()> operator()(const char* name) const {
        // Copies the two pointers instead of capturing this, so the callback does not depend on
        // the Pressed object. The log and the name's characters must still be alive when it runs;
        // the callers pass string literals.
        return [log = log, name] { *log += name; };
    }
};

TEST(Focus, TabVisitsEnabledControlsInReadingOrderAndEnterOrSpaceActivates) {
    WidgetTester t;
    std::string log;
    Pressed press{&log};
    t.mount(test_theme::themed(Column{
        .crossAxis = CrossAxis::stretch,
        .children = {Keyed{"field", TextField{.hint = "domain"}},
                     Row{.mainAxis = MainAxis::end,
                         .spacing = 12,
                         .children = {Keyed{"back", OutlinedButton{"Back", press("B")}},
                                      Keyed{"next", FilledButton{.label = "Next", .onPressed = press("N"), .enabled = false}},
                                      Keyed{"cancel", OutlinedButton{"Cancel", press("C")}}}}}}));
    EXPECT_EQ(t.focused(), nullptr);
    t.pressKey(KeyCode::tab);
    EXPECT_EQ(t.focused(), &t.find(byKey("field")));
    t.pressKey(KeyCode::tab);
    EXPECT_EQ(t.focused(), &t.find(byKey("back")));
    t.pressKey(KeyCode::tab);  // "Next" is disabled: skipped
    EXPECT_EQ(t.focused(), &t.find(byKey("cancel")));
    t.pressKey(KeyCode::tab);  // wraps around
    EXPECT_EQ(t.focused(), &t.find(byKey("field")));
    t.pressKey(KeyCode::tab, Modifiers::shift);
    EXPECT_EQ(t.focused(), &t.find(byKey("cancel")));

    // The focus is on "cancel", so Space logs C. Shift+Tab then skips the disabled button back to
    // "back", where Enter logs B.
    t.pressKey(KeyCode::space);
    t.pressKey(KeyCode::tab, Modifiers::shift);
    t.pressKey(KeyCode::enter);
    EXPECT_EQ(log, "CB");
}

TEST(Focus, KeyboardFocusShowsARingAroundTheButton) {
    WidgetTester t;
    t.mount(test_theme::themed(Center{Keyed{"ok", FilledButton{"OK", [] {}}}}));
    Rect r = t.rectOf(byKey("ok"));
    Point ring{r.center().x, r.y - 2};  // 1 to 3 pixels above the top edge
    Color page = Color::argb(0xFF0A162E);
    EXPECT_EQ(t.pixelAt(ring.x, ring.y), page);
    t.pressKey(KeyCode::tab);
    // The ring's exact colour is not pinned down; it only has to stand out clearly from the page.
    EXPECT_GT(distance(t.pixelAt(ring.x, ring.y), page), 200);
    // Focus given by a click shows no ring.
    t.tap(byKey("ok"));
    EXPECT_EQ(t.pixelAt(ring.x, ring.y), page);
}

TEST(Focus, AutofocusTakesTheFocusOnMount) {
    WidgetTester t;
    t.mount(test_theme::themed(Column{.children = {Keyed{"first", TextField{}},
                                                   Keyed{"second", TextField{.autofocus = true}}}}));
    // The second field is the one marked, so simply focusing the first control on mount would fail
    // here.
    EXPECT_EQ(t.focused(), &t.find(byKey("second")));
    t.typeText("typed");
    EXPECT_EQ(t.find(byKey("second")).shownText(), "typed");
}

// Where buttons overlap, the one painted last takes the click; where only
// the one under it is, that one does.
TEST(PointerTarget, TheTopmostOfOverlappingButtonsTakesTheClick) {
    std::vector<std::string> pressed;
    // The label is captured by value because the callback outlives this call; the result vector is
    // captured by reference and belongs to the test.
    auto button = [&](std::string label, float left) -> Widget {
        return Positioned{.left = left, .top = 0, .width = 200, .height = 60,
                          .child = FilledButton{.label = label, .onPressed = [&pressed, label] { pressed.push_back(label); }}};
    };
    WidgetTester t;
    // "under" spans x from 0 to 200 and "over" from 100 to 300. The taps at 150, 50 and 250
    // therefore hit the overlap, "under" alone and "over" alone.
    t.mount(test_theme::themed(Stack{.fit = StackFit::expand, .children = {button("under", 0), button("over", 100)}}));
    t.tapAt({150, 30});
    t.tapAt({50, 30});
    t.tapAt({250, 30});
    EXPECT_EQ(pressed, (std::vector<std::string>{"over", "under", "over"}));
}

// The view asks the system to say when the pointer leaves only while
// leaving would change a look: a hover look under the pointer, or a button
// held down. Over anything else nothing is asked for (Wine polls the
// pointer for as long as it is).
TEST(PointerTarget, ALeaveNoticeIsWantedOnlyWhileAHoverLookOrAHeldButtonWouldChange) {
    auto page = [](float left) -> Widget {
        return test_theme::themed(Stack{.fit = StackFit::expand,
                                        .children = {Positioned{.left = left, .top = 0, .width = 200, .height = 60,
                                                                .child = Keyed{"b", FilledButton{"Next", [] {}}}}}});
    };
    WidgetTester t;
    t.mount(page(0));
    const Point onButton{100, 30}, onNothing{400, 30};
    EXPECT_FALSE(t.pipeline().wantsPointerLeave());
    t.hoverAt(onNothing);
    EXPECT_FALSE(t.pipeline().wantsPointerLeave());
    t.hoverAt(onButton);
    EXPECT_TRUE(t.pipeline().wantsPointerLeave());
    t.hoverAt(onNothing);
    EXPECT_FALSE(t.pipeline().wantsPointerLeave());

    // Held down and dragged off the button: the release still belongs to it.
    t.pointerDown(onButton);
    t.hoverAt(onNothing);
    EXPECT_TRUE(t.pipeline().wantsPointerLeave());
    t.pointerUp(onNothing);
    EXPECT_FALSE(t.pipeline().wantsPointerLeave());

    t.hoverAt(onButton);
    t.moveOut();
    EXPECT_FALSE(t.pipeline().wantsPointerLeave());
    EXPECT_FALSE(t.pipeline().pointerInside());

    // A layout that puts a button under the resting pointer gives it the
    // hover look, and with it the need to hear of leaving.
    t.hoverAt(onNothing);
    t.mount(page(300));
    EXPECT_TRUE(t.pipeline().wantsPointerLeave());
}

}  // namespace
