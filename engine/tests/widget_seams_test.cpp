/*
 * Checks a few separate behaviours at their visible edge: sampled pixels, the focused element,
 * shown text, clipboard contents and recorded exit codes. The widget tests mount a themed tree and
 * send it taps, typing and keys through a WidgetTester. The exit test uses no widgets; it swaps a
 * handler in and back out around its calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_theme.h"
#include "ui/io/process.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text.h"
#include "ui/widgets/text_field.h"

// Small behaviours that pages rely on: text cut to one line, a field's own
// button leaving the focus in the field, selectable text reached from the
// keyboard, and the application's exit seam.

namespace {

using namespace ui;
using ui::testing::byKey;
using ui::testing::WidgetTester;

TEST(TextEllipsis, ALongTextStaysOnOneLineWithinItsWidthAndPaintsNothingBeyond) {
    const TextStyle style{.size = 13, .lineHeight = 1.5f, .color = Color::rgb(0xFFFFFF)};
    WidgetTester t;
    t.mount(test_theme::themed(Align{Alignment::topLeft(),
                                     Column{.crossAxis = CrossAxis::start,
                                            .children = {Keyed{"short", Text{"Copying files", style}},
                                                         SizedBox{.width = 200,
                                                                  .child = Keyed{"long", Text{std::string(300, 'W'), style,
                                                                                              TextAlign::start,
                                                                                              TextWrap::ellipsis}}}}}}));
    Rect shortLine = t.rectOf(byKey("short"));
    Rect longLine = t.rectOf(byKey("long"));
    // The short text serves as the measure of one line, so no height has to be written into the
    // test.
    EXPECT_EQ(longLine.height, shortLine.height);
    EXPECT_LE(longLine.width, 200);
    // The box starts at the left edge and ends at x = 200, so x = 400 gives a background reference
    // well outside it.
    Color background = t.pixelAt(400, longLine.y + longLine.height / 2);
    // Samples 29 points from x = 201 to 397 on the line's middle row. Three hundred wide letters
    // would run far past 400 if they were not cut.
    for (float x = 201; x < 400; x += 7) EXPECT_EQ(t.pixelAt(x, longLine.y + longLine.height / 2), background) << x;
}

TEST(TextField, ClickingItsOwnButtonLeavesTheFocusInTheFieldAndTabStillReachesTheButton) {
    int presses = 0;
    WidgetTester t;
    t.mount(test_theme::themed(Padding{EdgeInsets::all(20),
                                       Column{.crossAxis = CrossAxis::stretch,
                                              .children = {Keyed{"field", TextField{.suffix = Keyed{"eye", IconButton{
                                                                                                       .icon = IconKind::visibility,
                                                                                                       .onPressed = [&] { ++presses; }}}}},
                                                           Keyed{"after", OutlinedButton{"After", [] {}}}}}}));
    t.tap(byKey("field"));
    t.typeText("abc");
    t.tap(byKey("eye"));
    EXPECT_EQ(presses, 1);
    // The button did its work, yet the focus did not move to it.
    EXPECT_EQ(t.focused(), &t.find(byKey("field")));
    t.typeText("d");
    t.pump();
    // The "d" lands after "abc", so the click on the button kept the caret at the end as well as
    // the focus.
    EXPECT_EQ(t.find(byKey("field")).shownText(), "abcd");
    t.pressKey(KeyCode::tab);
    // The button inside the field comes before "after" in the Tab order, although clicking it does
    // not focus it.
    EXPECT_EQ(t.focused(), &t.find(byKey("eye")));
    // A button that is not inside another control takes the focus itself.
    t.tap(byKey("after"));
    EXPECT_EQ(t.focused(), &t.find(byKey("after")));
}

TEST(SelectableText, ReachedWithTabItShowsTheFocusRingAndCopiesWholeWithCtrlC) {
    WidgetTester t;
    t.mount(test_theme::themed(Padding{EdgeInsets::all(40),
                                       Column{.crossAxis = CrossAxis::start,
                                              .children = {Keyed{"path", SelectableText{"C:\\KavroProxy\\logs\\service.log"}}}}}));
    Rect r = t.rectOf(byKey("path"));
    // The ring lies 3 pixels outside the text's box, 2 pixels wide.
    auto ringPixel = [&] { return t.pixelAt(r.x - 3, r.y + r.height / 2); };
    // Taken while nothing is focused, as the reference for both later samples at the same point.
    Color before = ringPixel();
    t.pressKey(KeyCode::tab);
    t.pump();
    EXPECT_EQ(t.focused(), &t.find(byKey("path")));
    EXPECT_NE(ringPixel(), before);
    t.pressKey(KeyCode::c, Modifiers::control);
    // No selection was made beforehand, so the copy takes the whole string.
    EXPECT_EQ(t.clipboard(), std::optional<std::string>("C:\\KavroProxy\\logs\\service.log"));
    // Focused by a click: no ring.
    t.tap(byKey("path"));
    t.pump();
    // The same element is still there, but the ring seen after Tab has gone.
    EXPECT_EQ(ringPixel(), before);
}

TEST(ExitSeam, AnInstalledHandlerReceivesTheCodeInsteadOfTheProcessEnding) {
    std::vector<int> codes;
    // The handler captures codes by reference, so it has to be uninstalled before the vector goes
    // out of scope.
    auto previous = setExitHandler([&](int code) { codes.push_back(code); });
    requestExit(1);
    // Reached because requestExit returns to its caller when a handler is installed.
    requestExit(0);
    // Installing a handler hands back the one it replaces, so this both restores the earlier one
    // and returns the test's own, which is why mine must be non-empty.
    auto mine = setExitHandler(std::move(previous));
    EXPECT_EQ(codes, (std::vector<int>{1, 0}));
    EXPECT_TRUE(bool(mine));
}

}  // namespace
