/*
 * Checks what a theme fills in for values an application leaves unset, and how selectable text
 * behaves. The first test resolves themes without any widget tree and compares text roles and
 * button colours directly. The other two mount widgets in a WidgetTester and judge the outcome
 * from drawn pixels, the clipboard and the frame count. In the last test the steps build on each
 * other: each copy must replace the clipboard text left by the one before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_theme.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/text.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/theme.h"

// The theme's defaults for what an application leaves unset, and selectable
// text.

namespace {

using namespace ui;
using ui::testing::byKey;
using ui::testing::byText;
using ui::testing::byType;
using ui::testing::WidgetTester;

// Sums the absolute differences of red, green and blue, so 0 means the same colour; alpha is not
// compared.
int distance(Color a, Color b) {
    return std::abs(a.r() - b.r()) + std::abs(a.g() - b.g()) + std::abs(a.b() - b.b());
}

TEST(Theme, UnsetValuesKeepTheDarkDefaultsAndRolesTakeTheThemesFamilyAndColour) {
    ResolvedTheme empty = ResolvedTheme::resolve(ThemeData{});
    EXPECT_EQ(empty.data.brightness, Brightness::dark);
    EXPECT_EQ(*empty.data.pageBackground, Color::argb(0xFF121212));
    EXPECT_EQ(empty.bodyMedium().color, Color::argb(0xFFFFFFFF));
    EXPECT_EQ(empty.headlineMedium().family, "Segoe UI");
    auto filled = empty.button(ResolvedTheme::ButtonKind::filled, WidgetStates::none);
    EXPECT_EQ(filled.background, empty.colors().primary);
    // Disabled is combined with hovered to show that it wins: the button must not light up under
    // the pointer.
    auto disabled = empty.button(ResolvedTheme::ButtonKind::filled, WidgetStates::disabled | WidgetStates::hovered);
    EXPECT_EQ(disabled.background, Color::argb(0xFFFFFFFF).withOpacity(0.12f));

    // An application sets a few things; the rest stays as it was.
    ResolvedTheme partial = ResolvedTheme::resolve(
        {.textColor = Color::argb(0xFFF2F6FC), .textTheme = {.bodyMedium = {.size = 13, .lineHeight = 1.5f}}});
    EXPECT_EQ(partial.bodyMedium().size, 13);
    EXPECT_EQ(partial.bodyMedium().color, Color::argb(0xFFF2F6FC));
    EXPECT_EQ(partial.titleLarge().color, Color::argb(0xFFF2F6FC));
    // Compared with a fresh ThemeData rather than a number, so a changed default size does not
    // break the test.
    EXPECT_EQ(partial.titleLarge().size, ThemeData{}.textTheme.titleLarge.size);
    EXPECT_EQ(partial.bodyMedium().family, "Segoe UI");

    // The application's button colours by state; hover derived from the
    // text where no hovered colour is given.
    ResolvedTheme app = ResolvedTheme::resolve(test_theme::data());
    // Both states are set at once, as in a real click; the pressed colour has to win over the
    // hovered one.
    auto pressedHovered = app.button(ResolvedTheme::ButtonKind::filled, WidgetStates::pressed | WidgetStates::hovered);
    EXPECT_EQ(pressedHovered.background, Color::argb(0xFF1E63C9));
    auto outlinedDisabled = app.button(ResolvedTheme::ButtonKind::outlined, WidgetStates::disabled);
    EXPECT_EQ(outlinedDisabled.background, Color::argb(0xFF16294E));
    EXPECT_EQ(outlinedDisabled.foreground, Color::argb(0xFF5F7194));
}

TEST(Theme, PagesWithoutABackgroundShowThePageColourAndTextInTheTextColour) {
    WidgetTester t;
    t.mount(test_theme::themed(Center{Keyed{"t", Text{"Setup"}}}));
    // A point near the corner, clear of the centred text, shows the bare page.
    EXPECT_EQ(t.pixelAt(5, 5), Color::argb(0xFF0A162E));
    Rect r = t.rectOf(byKey("t"));
    // Starts at the page colour, at distance 0, so the scan ends with the pixel that differs most
    // from the page, the most solid part of a glyph.
    Color ink = Color::argb(0xFF0A162E);
    for (float y = r.y; y < r.bottom(); ++y) {
        for (float x = r.x; x < r.right(); ++x) {
            Color c = t.pixelAt(x, y);
            if (distance(c, Color::argb(0xFF0A162E)) > distance(ink, Color::argb(0xFF0A162E))) ink = c;
        }
    }
    // Smoothed glyph edges blend with the page, so an exact match is not required. Page and text
    // colour are 232 + 224 + 206 = 662 apart, which makes 40 a narrow tolerance.
    EXPECT_LT(distance(ink, Color::argb(0xFFF2F6FC)), 40);
    // Without any theme: the dark defaults.
    t.mount(Center{Text{"Setup"}});
    EXPECT_EQ(t.pixelAt(5, 5), Color::argb(0xFF121212));
}

TEST(SelectableTextTest, SelectsWithTheMouseCopiesWithCtrlCAndShowsNoCaret) {
    const std::string path = "C:\\KavroProxy\\logs\\service.log";
    WidgetTester t;
    t.mount(test_theme::themed(Center{SelectableText{path, TextStyle{.family = "Cascadia Mono", .size = 12}}}));
    EXPECT_EQ(t.findAll(byType<SelectableText>()).size(), 1u);
    Rect r = t.rectOf(byText(path));

    t.drag({r.x + 1, r.center().y}, {r.right() - 1, r.center().y});
    t.pressKey(KeyCode::c, Modifiers::control);
    EXPECT_EQ(t.clipboard(), path);

    // A double-click on "logs" (characters 14 to 18 of a monospaced line).
    float charWidth = r.width / float(path.size());
    // 15.5 widths is the middle of character 15, the "o", well away from the word's edges.
    Point logs{r.x + charWidth * 15.5f, r.center().y};
    t.tapAt(logs, MouseButton::left, 1);
    t.tapAt(logs, MouseButton::left, 2);
    t.pressKey(KeyCode::c, Modifiers::control);
    EXPECT_EQ(t.clipboard(), "logs");

    // Select All from the context menu.
    t.answerContextMenus(1);
    t.tap(byText(path), MouseButton::right);
    // Also covers the second copy shortcut; the clipboard still held "logs" until here.
    t.pressKey(KeyCode::insert, Modifiers::control);
    EXPECT_EQ(t.clipboard(), path);

    // Focused, but nothing blinks: no frames while time passes.
    ASSERT_EQ(t.focused(), &t.find(byText(path)));
    long frames = t.framesDrawn();
    t.pump(std::chrono::seconds(2));
    EXPECT_EQ(t.framesDrawn(), frames);
}

}  // namespace
