#include "core/theme/app_theme.h"

namespace kavro {

namespace {

using ui::Color;

// The leading byte is the alpha: 0xFF0A162E is opaque with red 0A, green 16 and blue 2E. The
// surface role below repeats this value as a literal, so the two have to be changed together.
constexpr Color pageBackground = Color::argb(0xFF0A162E);
// Also written out as onSurface below and as lightText in the header's palette.
constexpr Color text = Color::argb(0xFFF2F6FC);
constexpr Color disabledText = Color::argb(0xFF5F7194);

// Works on its own copy and overwrites just these five fields, so the colours and outline a caller
// sets survive, while a padding, size, radius or font passed in is lost.
ui::ButtonStyle buttonShape(ui::ButtonStyle style) {
    style.padding = ui::EdgeInsets::symmetric(24, 10);
    style.minimumSize = ui::Size{88, 36};
    style.radius = 4;
    style.fontSize = 13;
    style.fontWeight = 600;
    return style;
}

ui::ThemeData brandTheme();

}  // namespace

// Width and colour carry separate signals: focus widens the outline from 1 to 2, an error turns it
// red, and a focused field with an error shows both.
ui::InputBorder KavroTheme::_inputBorder(Color color, float width) {
    return ui::InputBorder{.color = color, .width = width, .radius = 4};
}

Palette paletteOf(const ui::ResolvedTheme& theme) {
    if (!theme.data.highContrast) return {};
    const ui::SystemColors& c = *theme.data.highContrast;
    // Colour alone tells nothing in high contrast: the levels of log lines
    // keep their tags, the outcomes their icons and words.
    return Palette{.headerFill = c.window,
                   .accent = c.hotlight,
                   .rule = c.windowText,
                   .buttonBarFill = c.window,
                   .panelFill = c.window,
                   .lightText = c.windowText,
                   .mutedText = c.windowText,
                   .success = c.windowText,
                   .error = c.windowText,
                   .dim = c.windowText,
                   .logFill = c.window,
                   .highContrast = true};
}

ui::ThemeData KavroTheme::highContrast(const ui::SystemColors& c) {
    // Both kinds of button look the same, as the system's own buttons do:
    // button face and text with an outline, the highlight colours while
    // pointed at or pressed, and grey text and outline while disabled.
    ui::ButtonStyle button = buttonShape({
        .background = {.normal = c.buttonFace, .hovered = c.highlight, .pressed = c.highlight, .disabled = c.buttonFace},
        .foreground = {.normal = c.buttonText,
                       .hovered = c.highlightText,
                       .pressed = c.highlightText,
                       .disabled = c.grayText},
        .outline = c.buttonText,
        .disabledOutline = c.grayText,
        .outlineWidth = 1,
    });
    return ui::ThemeData{
        .brightness = ui::Brightness::dark,
        .colorScheme =
            {
                .primary = c.highlight,
                .onPrimary = c.highlightText,
                .secondary = c.highlight,
                .onSecondary = c.highlightText,
                .error = c.windowText,
                .onError = c.window,
                .surface = c.window,
                .onSurface = c.windowText,
                .background = c.window,
                .onBackground = c.windowText,
                .outline = c.windowText,
                .selection = c.highlight,
            },
        .fontFamily = "Segoe UI",
        .textColor = c.windowText,
        .pageBackground = c.window,
        .textTheme = brandTheme().textTheme,
        .filledButton = button,
        .outlinedButton = button,
        .inputDecoration =
            {
                .filled = true,
                .fillColor = c.window,
                .contentPadding = ui::EdgeInsets::symmetric(12, 11),
                .hintStyle = ui::TextStyle{.size = 13, .color = c.grayText},
                .errorStyle = ui::TextStyle{.size = 12, .color = c.windowText},
                .enabledBorder = _inputBorder(c.windowText, 1),
                .focusedBorder = _inputBorder(c.highlight, 2),
                .errorBorder = _inputBorder(c.windowText, 1),
                .focusedErrorBorder = _inputBorder(c.highlight, 2),
            },
        .focusColor = c.highlight,
        .scrollbarThumb = c.windowText,
        .highContrast = c,
    };
}

ui::ThemeData KavroTheme::build() {
    if (auto system = ui::highContrastColors()) return highContrast(*system);
    return brandTheme();
}

namespace {

ui::ThemeData brandTheme() {
    return ui::ThemeData{
        .brightness = ui::Brightness::dark,
        .colorScheme =
            {
                .primary = Color::argb(0xFF2D7FF9),
                .onPrimary = Color::argb(0xFF000000),
                .secondary = Color::argb(0xFF03DAC6),
                .onSecondary = Color::argb(0xFF000000),
                .error = Color::argb(0xFFE5484D),
                .onError = Color::argb(0xFF000000),
                .surface = Color::argb(0xFF0A162E),
                .onSurface = Color::argb(0xFFF2F6FC),
                .background = Color::argb(0xFF121212),
                .onBackground = Color::argb(0xFFFFFFFF),
            },
        .fontFamily = "Segoe UI",
        .textColor = text,
        .pageBackground = pageBackground,
        .textTheme =
            {
                .headlineMedium = {.size = 28, .weight = 300, .letterSpacing = -0.2f, .lineHeight = 1.2f},
                .titleLarge = {.size = 20, .weight = 600, .lineHeight = 1.25f},
                .titleMedium = {.size = 15, .weight = 600, .lineHeight = 1.3f},
                .bodyMedium = {.size = 13, .weight = 400, .lineHeight = 1.5f},
                .bodySmall = {.size = 12, .weight = 400, .lineHeight = 1.45f},
                .labelLarge = {.size = 13, .weight = 600, .lineHeight = 1.3f},
            },
        // The engine tests a button's states in the order disabled, pressed,
        // hovered, then normal.
        .filledButton = buttonShape({
            .background = {.normal = Color::argb(0xFF2D7FF9),
                           .hovered = Color::argb(0xFF4A93FF),
                           .pressed = Color::argb(0xFF1E63C9),
                           .disabled = Color::argb(0xFF10203F)},
            .foreground = {.normal = text, .disabled = disabledText},
            // The disabled fill is the button bar's own colour: a rule-coloured
            // edge keeps the disabled button's shape, as the outlined buttons
            // beside it have theirs.
            .disabledOutline = Color::argb(0xFF22355C),
            .outlineWidth = 0,
        }),
        // The hover and press highlight is left to the engine, which derives
        // it from the text colour.
        .outlinedButton = buttonShape({
            .background = {.normal = Color::argb(0xFF16294E)},
            .foreground = {.normal = text, .disabled = disabledText},
            .outline = Color::argb(0xFF22355C),
            .outlineWidth = 1,
        }),
        .inputDecoration =
            {
                .filled = true,
                .fillColor = Color::argb(0xFF0C1A36),
                .contentPadding = ui::EdgeInsets::symmetric(12, 11),
                .hintStyle = ui::TextStyle{.size = 13, .color = Color::argb(0xFF5F7194)},
                .errorStyle = ui::TextStyle{.size = 12, .color = Color::argb(0xFFE5484D)},
                .enabledBorder = KavroTheme::_inputBorder(Color::argb(0xFF22355C), 1),
                .focusedBorder = KavroTheme::_inputBorder(Color::argb(0xFF2D7FF9), 2),
                .errorBorder = KavroTheme::_inputBorder(Color::argb(0xFFE5484D), 1),
                .focusedErrorBorder = KavroTheme::_inputBorder(Color::argb(0xFFE5484D), 2),
            },
    };
}

}  // namespace

}  // namespace kavro
