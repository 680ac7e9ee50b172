/*
 * Drives a text field through a widget tester, with simulated keys, clicks and time, and then
 * looks at three kinds of result: the controller's text and selection, the clipboard, and the
 * pixels or frames drawn. Most pages come from one helper that places the field above a button,
 * which gives Tab somewhere to move the focus. Pixel checks rely on the colours and paddings of
 * the shared test theme. Frame counts are differences from a baseline, which has to be read after
 * the frames of mounting or of a focus change are drawn.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_theme.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/render/surface.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text.h"
#include "ui/widgets/text_field.h"

// The single-line text field: keyboard editing, clipboard, hidden text,
// validation on user interaction, outlines by state, mouse selection and
// the context menu.

namespace {

using namespace ui;
using ui::testing::byKey;
using ui::testing::byText;
using ui::testing::WidgetTester;

// Sums the differences of red, green and blue, from 0 for equal colours to 765 for black against
// white. Alpha is left out.
int distance(Color a, Color b) {
    return std::abs(a.r() - b.r()) + std::abs(a.g() - b.g()) + std::abs(a.b() - b.b());
}

// True as soon as one pixel in the rectangle differs from the background by more than 60 in total;
// slighter shades do not count. The right and bottom edges are exclusive, so an empty rectangle
// has no ink.
bool hasInk(WidgetTester& t, Rect r, Color background) {
    for (float y = r.y; y < r.bottom(); y += 1) {
        for (float x = r.x; x < r.right(); x += 1) {
            if (distance(t.pixelAt(x, y), background) > 60) return true;
        }
    }
    return false;
}

Widget fieldPage(TextField field) {
    return test_theme::themed(Padding{EdgeInsets::all(20), Column{.crossAxis = CrossAxis::stretch,
                                                                  .children = {Keyed{"field", std::move(field)},
                                                                               Keyed{"other", OutlinedButton{"Other", [] {}}}}}});
}

// --- editing sequences ---

struct Action {
    // Non-empty text takes precedence and the key is then ignored. With empty text the key is
    // pressed the given number of times.
    std::string typed;
    KeyCode key = KeyCode::escape;
    Modifiers modifiers = Modifiers::none;
    int times = 1;
};
Action type(std::string s) { return {std::move(s)}; }
Action key(KeyCode k, Modifiers m = Modifiers::none, int times = 1) { return {"", k, m, times}; }
constexpr Modifiers ctrl = Modifiers::control, shift = Modifiers::shift;

struct EditCase {
    const char* name;
    std::vector<Action> actions;
    std::string text;
    // Offsets count bytes of UTF-8, not characters. The first is the fixed end and the second the
    // moving one: selecting the last word of "one two" leftwards gives {7, 4}.
    TextSelection selection;
};
// GoogleTest finds this overload by argument-dependent lookup and names a failing case by it,
// instead of dumping the object's bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class Editing : public ::testing::TestWithParam<EditCase> {};

TEST_P(Editing, KeysGiveTheExpectedTextAndSelection) {
    const EditCase& c = GetParam();
    TextEditingController controller;
    WidgetTester t;
    // Autofocus lets the keys reach the field without a click, which would also move the caret.
    t.mount(fieldPage(TextField{.controller = &controller, .autofocus = true}));
    for (const Action& a : c.actions) {
        if (!a.typed.empty()) {
            t.typeText(a.typed);
        } else {
            for (int i = 0; i < a.times; ++i) t.pressKey(a.key, a.modifiers);
        }
    }
    EXPECT_EQ(controller.text(), c.text);
    EXPECT_EQ(controller.selection(), c.selection);
}

// In "word moves" the caret goes from 13 to 8 to 4, so X lands before "two" and leaves the caret
// at 5. In the multi-byte case Left passes the x and Backspace removes the three bytes of the euro
// sign, leaving the caret at 2, after the two-byte é. Typed line breaks are dropped, while a tab
// becomes a space.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Editing,
    ::testing::Values(
        EditCase{"backspace", {type("hello"), key(KeyCode::backspace)}, "hell", {4, 4}},
        EditCase{"ctrl backspace deletes a word", {type("one two"), key(KeyCode::backspace, ctrl)}, "one ", {4, 4}},
        EditCase{"word moves", {type("one two three"), key(KeyCode::left, ctrl, 2), type("X")}, "one Xtwo three", {5, 5}},
        EditCase{"word move right", {type("one two"), key(KeyCode::home), key(KeyCode::right, ctrl), type("X")}, "one Xtwo", {5, 5}},
        EditCase{"home and end", {type("abc"), key(KeyCode::home), type("1"), key(KeyCode::end), type("2")}, "1abc2", {5, 5}},
        EditCase{"shift selects, typing replaces", {type("abcdef"), key(KeyCode::left, shift, 3), type("X")}, "abcX", {4, 4}},
        EditCase{"ctrl shift left selects a word", {type("one two"), key(KeyCode::left, ctrl | shift)}, "one two", {7, 4}},
        EditCase{"shift home then delete", {type("one two"), key(KeyCode::home, shift), key(KeyCode::del)}, "", {0, 0}},
        EditCase{"select all then type", {type("abc"), key(KeyCode::a, ctrl), type("z")}, "z", {1, 1}},
        EditCase{"delete forward", {type("abc"), key(KeyCode::home), key(KeyCode::del)}, "bc", {0, 0}},
        EditCase{"ctrl delete removes to the next word", {type("one two"), key(KeyCode::home), key(KeyCode::del, ctrl)}, "two", {0, 0}},
        EditCase{"left collapses a selection", {type("abcd"), key(KeyCode::home, shift), key(KeyCode::left), type("X")}, "Xabcd", {1, 1}},
        EditCase{"multi-byte characters move whole",
                 {type("\xC3\xA9\xE2\x82\xAC" "x"), key(KeyCode::left), key(KeyCode::backspace)}, "\xC3\xA9x", {2, 2}},
        EditCase{"typed line breaks and tabs", {type("a\r\nb\tc")}, "ab c", {4, 4}},
        // Shown as U+FFFD, an overlong form of a space moves like the other
        // non-ASCII characters of a word.
        EditCase{"a malformed sequence is part of a word",
                 {type("ab\xC0\xA0" "cd"), key(KeyCode::left, ctrl), type("X")}, "Xab\xC0\xA0" "cd", {1, 1}}));

// --- clipboard ---

TEST(TextFieldClipboard, CopyCutAndPasteUseTheClipboard) {
    TextEditingController controller;
    WidgetTester t;
    t.mount(fieldPage(TextField{.controller = &controller, .autofocus = true}));
    t.typeText("pbx.example");
    t.pressKey(KeyCode::left, ctrl | shift);  // selects "example"
    t.pressKey(KeyCode::c, ctrl);
    EXPECT_EQ(t.clipboard(), "example");
    t.pressKey(KeyCode::x, ctrl);
    EXPECT_EQ(controller.text(), "pbx.");
    // The first paste leaves the caret behind the pasted word, so the second one appends to it.
    t.pressKey(KeyCode::v, ctrl);
    t.pressKey(KeyCode::v, ctrl);
    EXPECT_EQ(controller.text(), "pbx.exampleexample");
    // A key pasted from a mail, with its line break, arrives on one line.
    t.pressKey(KeyCode::a, ctrl);
    t.paste("K3y-part1\r\npart2\r\n");
    EXPECT_EQ(controller.text(), "K3y-part1part2");
}

TEST(TextFieldClipboard, HiddenTextIsDrawnAsBulletsAndCannotBeCopiedOrCut) {
    TextEditingController controller;
    WidgetTester t;
    t.mount(fieldPage(TextField{.controller = &controller, .obscureText = true, .autofocus = true}));
    t.typeText("s3cr\xC3\xA9t");
    // Seven bytes but six characters, so six bullets: é takes two bytes and is drawn as one.
    EXPECT_EQ(t.find(byKey("field")).shownText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    t.paste("on the clipboard");
    // The paste above put a known text on the clipboard. Replacing the field's text now makes the
    // two differ, so a copy or cut that got through would show in the clipboard or in the field.
    controller.setText("s3cret");
    t.pressKey(KeyCode::a, ctrl);
    t.pressKey(KeyCode::c, ctrl);
    t.pressKey(KeyCode::x, ctrl);
    // Ctrl+Insert is the second shortcut for copying and has to be refused as well.
    t.pressKey(KeyCode::insert, ctrl);
    EXPECT_EQ(t.clipboard(), "on the clipboard");
    EXPECT_EQ(controller.text(), "s3cret");

    // The context menu offers neither Cut nor Copy.
    t.answerContextMenus(1);
    // The prepared answer picks entry 1, Copy. As that entry is disabled, the clipboard must stay
    // as it was.
    t.tap(byKey("field"), MouseButton::right);
    // Stops the test here if the size is wrong, since the next lines index into the menu.
    ASSERT_EQ(t.lastContextMenu().size(), 4u);
    EXPECT_FALSE(t.lastContextMenu()[0].enabled);
    EXPECT_FALSE(t.lastContextMenu()[1].enabled);
    EXPECT_EQ(t.clipboard(), "on the clipboard");
    // Word moves do not reveal where the words of a hidden text are.
    t.pressKey(KeyCode::end);
    t.pressKey(KeyCode::left, ctrl);
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(0));
}

TEST(TextFieldMenu, RightClickOffersCutCopyPasteSelectAll) {
    TextEditingController controller;
    WidgetTester t;
    t.mount(fieldPage(TextField{.controller = &controller}));
    t.paste("");  // nothing focused yet: nothing happens
    t.answerContextMenus(2);  // Paste
    // The answer has to be set before the right click that opens the menu. The field was not
    // focused until now, so Paste also shows that the menu works on a field just clicked.
    t.tap(byKey("field"), MouseButton::right);
    std::vector<std::string> labels;
    for (auto& item : t.lastContextMenu()) labels.push_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Cut", "Copy", "Paste", "Select All"}));
    EXPECT_EQ(controller.text(), "");  // the clipboard held ""
    controller.setText("menu");
    t.answerContextMenus(3);  // Select All
    t.tap(byKey("field"), MouseButton::right);
    EXPECT_EQ(controller.selection(), (TextSelection{0, 4}));
    t.answerContextMenus(1);  // Copy
    // This click lands on the text selected by the previous menu. It must keep that selection, or
    // Copy would have nothing to take.
    t.tap(byKey("field"), MouseButton::right);
    EXPECT_EQ(t.clipboard(), "menu");
}

// --- validation and outlines ---

std::optional<std::string> required(const std::string& v) {
    // A returned string is the message to show; nullopt means the value is valid.
    if (v.empty()) return std::string("Enter the domain");
    return std::nullopt;
}

TEST(TextFieldValidation, MessageAndErrorOutlineAppearOnlyAfterTheFirstEdit) {
    WidgetTester t;
    t.mount(fieldPage(TextField{.hint = "pbx.example", .validator = required, .autofocus = true}));
    // Measured while no message is shown, so this is the box alone. The keyed field grows once the
    // message appears, and the later checks go on using this height for the box.
    Rect box = t.rectOf(byKey("field"));
    float boxHeight = box.height;
    float mid = box.x + box.width / 2;
    // Untouched and empty: no message, the focused outline (2 pixels).
    EXPECT_FALSE(t.exists(byText("Enter the domain")));
    EXPECT_EQ(t.pixelAt(mid, box.y), Color::argb(0xFF2D7FF9));
    EXPECT_EQ(t.pixelAt(mid, box.y + 1), Color::argb(0xFF2D7FF9));
    // Two rows of outline colour followed by fill show that the outline is exactly 2 pixels wide.
    EXPECT_EQ(t.pixelAt(mid, box.y + 2), Color::argb(0xFF0C1A36));
    // The hint is shown in its colour.
    EXPECT_TRUE(hasInk(t, {box.x + 12, box.y + 8, 60, boxHeight - 16}, Color::argb(0xFF0C1A36)));

    t.typeText("a");
    EXPECT_FALSE(t.exists(byText("Enter the domain")));
    // Typing and erasing leaves the field as empty as at the start. Only the fact that it has been
    // edited makes the message appear.
    t.pressKey(KeyCode::backspace);
    ASSERT_TRUE(t.exists(byText("Enter the domain")));
    EXPECT_GT(t.rectOf(byKey("field")).height, boxHeight);  // the message sits under the box
    EXPECT_EQ(t.pixelAt(mid, box.y + 1), Color::argb(0xFFE5484D));  // focused in error: 2 pixels

    t.pressKey(KeyCode::tab);  // focus leaves: error outline 1 pixel
    EXPECT_EQ(t.pixelAt(mid, box.y), Color::argb(0xFFE5484D));
    EXPECT_EQ(t.pixelAt(mid, box.y + 1), Color::argb(0xFF0C1A36));
    Rect message = t.rectOf(byText("Enter the domain"));
    EXPECT_GE(message.y, box.y + boxHeight);
    EXPECT_TRUE(hasInk(t, message, Color::argb(0xFF0A162E)));
}

TEST(TextFieldValidation, UnfocusedUntouchedFieldHasTheNormalOutline) {
    WidgetTester t;
    t.mount(fieldPage(TextField{.validator = required}));
    Rect box = t.rectOf(byKey("field"));
    // Sampled 30 pixels in, beyond the rounded corner. The next row is already fill, so the
    // outline is 1 pixel wide.
    EXPECT_EQ(t.pixelAt(box.x + 30, box.y), Color::argb(0xFF22355C));
    EXPECT_EQ(t.pixelAt(box.x + 30, box.y + 1), Color::argb(0xFF0C1A36));
    // 11 + 13 × 1.5 + 11
    EXPECT_FLOAT_EQ(box.height, 41.5f);
}

// --- mouse ---

TEST(TextFieldMouse, ClickPlacesTheCaretDoubleClickSelectsAWordDragSelects) {
    TextEditingController controller("alpha beta gamma");
    WidgetTester t;
    t.mount(fieldPage(TextField{.controller = &controller}));
    Rect box = t.rectOf(byKey("field"));
    float y = box.y + box.height / 2;
    // The text starts after 12 pixels of padding. One pixel further is in the left part of the
    // first letter, so the caret goes before it.
    t.tapAt({box.x + 12 + 1, y});
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(0));
    EXPECT_EQ(t.focused(), &t.find(byKey("field")));
    // A click to the right of the text puts the caret at its end, offset 16.
    t.tapAt({box.right() - 20, y});
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(16));

    // Double-click in the middle word.
    Point middle{box.x + 12 + 45, y};
    // The third argument is the click's place in a series, so a double-click is sent as click 1
    // and then click 2 at the same point.
    t.tapAt(middle, MouseButton::left, 1);
    t.tapAt(middle, MouseButton::left, 2);
    EXPECT_EQ(controller.selectedText(), "beta");

    t.drag({box.x + 12 + 1, y}, {box.right() - 20, y});
    EXPECT_EQ(controller.selection(), (TextSelection{0, 16}));
    // Shift+click extends.
    t.tapAt({box.x + 12 + 1, y});
    // The plain click before this one set the fixed end at 0; Shift keeps it there and moves only
    // the other end to 16.
    t.tapAt({box.right() - 20, y}, MouseButton::left, 1, Modifiers::shift);
    EXPECT_EQ(controller.selection(), (TextSelection{0, 16}));
}

TEST(TextFieldMouse, TripleClickSelectsAllAndAHiddenTextSelectsAllOnDoubleClick) {
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "plain");
        TextEditingController controller("alpha beta gamma");
        WidgetTester t;
        t.mount(fieldPage(TextField{.controller = &controller, .obscureText = hidden}));
        Rect box = t.rectOf(byKey("field"));
        Point middle{box.x + 12 + 45, box.y + box.height / 2};
        t.tapAt(middle, MouseButton::left, 1);
        t.tapAt(middle, MouseButton::left, 2);
        // In plain text the word under the pointer is "beta", bytes 6 to 10. A hidden text is
        // taken whole, so that its word boundaries do not show.
        EXPECT_EQ(controller.selection(), hidden ? (TextSelection{0, 16}) : (TextSelection{6, 10}));
        t.tapAt(middle, MouseButton::left, 3);
        EXPECT_EQ(controller.selection(), (TextSelection{0, 16}));
    }
}

TEST(TextFieldMouse, LongTextScrollsSidewaysToKeepTheCaretInView) {
    TextEditingController controller;
    WidgetTester t;
    // The 140-pixel width less 12 of padding on each side leaves 116 for text, far less than what
    // is typed below.
    t.mount(test_theme::themed(Center{SizedBox{.width = 140, .child = Keyed{"field", TextField{.controller = &controller, .autofocus = true}}}}));
    Rect box = t.rectOf(byKey("field"));
    Rect leftHalf{box.x + 12, box.y + 8, 50, box.height - 16};
    Color fill = Color::argb(0xFF0C1A36);
    // Spaces leave no ink, so once the view has followed the caret to the end, ink on the left
    // could only come from Ws that had not scrolled out.
    t.typeText("WWWWWWWWWWWW" + std::string(80, ' '));
    // The caret is at the end, among the spaces: the Ws have scrolled out.
    EXPECT_FALSE(hasInk(t, leftHalf, fill));
    t.pressKey(KeyCode::home);
    EXPECT_TRUE(hasInk(t, leftHalf, fill));
}

// The caret's half period as the system gives it (530 ms by default).
long blinksIn(std::chrono::milliseconds span) { return long(span.count() / GetCaretBlinkTime()); }

TEST(TextFieldCaret, BlinksOnlyWhileFocused) {
    WidgetTester t;
    t.mount(fieldPage(TextField{.autofocus = true}));
    long frames = t.framesDrawn();
    t.pump(std::chrono::seconds(2));
    // One frame each half period.
    EXPECT_EQ(t.framesDrawn() - frames, blinksIn(std::chrono::seconds(2)));
    t.pressKey(KeyCode::tab);
    // Read again after Tab, because losing the focus draws the field anew and those frames are not
    // blinks.
    frames = t.framesDrawn();
    t.pump(std::chrono::seconds(2));
    EXPECT_EQ(t.framesDrawn(), frames);
}

TEST(TextFieldCaret, StopsBlinkingWhileTheWindowIsInactive) {
    WidgetTester t;
    t.mount(fieldPage(TextField{.autofocus = true}));
    t.pipeline().setWindowFocused(false);
    // Lets the frame that follows the change of window focus be drawn before the baseline is read.
    t.pump();
    long frames = t.framesDrawn();
    t.pump(std::chrono::seconds(3));
    EXPECT_EQ(t.framesDrawn(), frames);

    // Active again: one frame shows the caret at once, then it blinks on.
    t.pipeline().setWindowFocused(true);
    t.pump();
    frames = t.framesDrawn();
    t.pump(std::chrono::seconds(2));
    EXPECT_EQ(t.framesDrawn() - frames, blinksIn(std::chrono::seconds(2)));
}

// As in the system's own fields, the caret stops blinking once the caret
// timeout has passed since the last key or click, shown, and no frame is
// drawn after that; a key starts the blinking again.
TEST(TextFieldCaret, StaysShownAfterTheCaretTimeoutUntilTheNextKey) {
    DWORD timeoutMs = 0;
    // Falls back to 5 seconds when the system does not report a timeout or reports 0.
    if (!SystemParametersInfoW(0x2022 /* SPI_GETCARETTIMEOUT */, 0, &timeoutMs, 0) || timeoutMs == 0) timeoutMs = 5000;
    auto timeout = std::chrono::milliseconds(timeoutMs);
    WidgetTester t;
    t.mount(fieldPage(TextField{.autofocus = true}));
    Rect field = t.rectOf(byKey("field"));
    // Valid only while the field is empty, since typed letters have the same colour. It skips 4
    // rows at the top and bottom to stay off the outline, and looks for an exact match in the
    // first 30 columns. The pixels are stored row by row, hence y × width + x.
    auto caretShown = [&] {
        // The caret is the only thing drawn in the text colour at the
        // field's left edge of text.
        std::vector<Color> pixels = t.surface().pixels();
        int width = t.surface().pixelWidth();
        for (int y = int(field.y) + 4; y < int(field.bottom()) - 4; ++y) {
            for (int x = int(field.x); x < int(field.x) + 30; ++x) {
                if (pixels[std::size_t(y) * width + x] == Color::argb(0xFFF2F6FC)) return true;
            }
        }
        return false;
    };
    long frames = t.framesDrawn();
    // Two half periods beyond the timeout, so that a blink already due when it expires falls
    // before the next baseline.
    t.pump(timeout + std::chrono::milliseconds(2 * GetCaretBlinkTime()));
    // A loose lower bound that does not depend on the exact moment of stopping: with 5000 and 530
    // ms, 9 / 2 gives 4, so at least 5 frames are needed.
    EXPECT_GT(t.framesDrawn() - frames, blinksIn(timeout) / 2) << "it blinked meanwhile";
    frames = t.framesDrawn();
    t.pump(std::chrono::seconds(10));
    EXPECT_EQ(t.framesDrawn(), frames) << "a frame after the caret timeout";
    // No frames alone would also fit a caret that stopped while hidden, so the pixels are checked
    // too.
    EXPECT_TRUE(caretShown());

    t.typeText("a");
    frames = t.framesDrawn();
    t.pump(std::chrono::seconds(2));
    EXPECT_EQ(t.framesDrawn() - frames, blinksIn(std::chrono::seconds(2)));
}

}  // namespace
