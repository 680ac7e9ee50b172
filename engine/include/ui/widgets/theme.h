#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/core/element.h"
#include "ui/core/widget.h"
#include "ui/export.h"
#include "ui/render/color.h"
#include "ui/render/geometry.h"
#include "ui/render/text.h"

namespace ui {

enum class Brightness { dark, light };

// Interaction states of a control; combine with |.
enum class WidgetStates : std::uint8_t { none = 0, hovered = 1, pressed = 2, disabled = 4, focused = 8 };
constexpr WidgetStates operator|(WidgetStates a, WidgetStates b) {
    return WidgetStates(std::uint8_t(a) | std::uint8_t(b));
}
constexpr bool has(WidgetStates set, WidgetStates s) { return (std::uint8_t(set) & std::uint8_t(s)) != 0; }

// A colour that depends on the control's state. States are tested in the
// order disabled, pressed, hovered, and `normal` answers the rest: so a
// disabled control looks disabled whether or not the pointer is over it.
struct StateColors {
    std::optional<Color> normal;
    std::optional<Color> hovered;
    std::optional<Color> pressed;
    std::optional<Color> disabled;

    // The colour given for the first matching state, without falling back
    // to `normal`.
    constexpr std::optional<Color> resolveExact(WidgetStates s) const {
        if (has(s, WidgetStates::disabled)) return disabled;
        if (has(s, WidgetStates::pressed) && pressed) return pressed;
        if (has(s, WidgetStates::hovered) && hovered) return hovered;
        return std::nullopt;
    }
    constexpr std::optional<Color> resolve(WidgetStates s) const {
        if (auto exact = resolveExact(s)) return exact;
        if (has(s, WidgetStates::disabled)) return std::nullopt;
        return normal;
    }
};

// The colour roles. Unset members keep the dark defaults below.
struct ColorScheme {
    Color primary = Color::argb(0xFF90CAF9);
    Color onPrimary = Color::argb(0xFF000000);
    Color secondary = Color::argb(0xFF03DAC6);
    Color onSecondary = Color::argb(0xFF000000);
    Color error = Color::argb(0xFFCF6679);
    Color onError = Color::argb(0xFF000000);
    Color surface = Color::argb(0xFF121212);
    Color onSurface = Color::argb(0xFFFFFFFF);
    Color background = Color::argb(0xFF121212);
    Color onBackground = Color::argb(0xFFFFFFFF);
    // Derived when unset: onSurface at 12 % (outlines) and primary at 40 %
    // (text selection).
    std::optional<Color> outline;
    std::optional<Color> selection;
};

// The named text styles. Their family and colour come from the theme's
// fontFamily and textColor; set the rest per role.
struct TextTheme {
    TextStyle headlineMedium{.size = 28, .weight = 400, .lineHeight = 1.29f};
    TextStyle titleLarge{.size = 22, .weight = 400, .lineHeight = 1.27f};
    TextStyle titleMedium{.size = 16, .weight = 500, .lineHeight = 1.5f};
    TextStyle bodyMedium{.size = 14, .weight = 400, .lineHeight = 1.43f};
    TextStyle bodySmall{.size = 12, .weight = 400, .lineHeight = 1.33f};
    TextStyle labelLarge{.size = 14, .weight = 500, .lineHeight = 1.43f};
};

// The look of one kind of button. Unset members take the defaults of that
// kind, derived from the colour scheme.
struct ButtonStyle {
    StateColors background;
    StateColors foreground;
    // Laid over the background when hovered or pressed, for states whose
    // background is not given exactly; derived from the foreground (8 %
    // hovered, 12 % pressed) when unset.
    StateColors overlay;
    std::optional<Color> outline;
    // The outline while disabled, at least 1 pixel wide; `outline` when
    // unset. It gives a disabled button whose fill matches what lies around
    // it its shape.
    std::optional<Color> disabledOutline;
    float outlineWidth = 1;
    std::optional<EdgeInsets> padding;
    std::optional<Size> minimumSize;
    std::optional<float> radius;
    std::optional<float> fontSize;
    std::optional<int> fontWeight;
};

// One outline of a text field.
struct InputBorder {
    Color color = Color::argb(0xFF22355C);
    float width = 1;
    float radius = 4;
};

// How text fields look.
struct InputDecorationTheme {
    bool filled = true;
    std::optional<Color> fillColor;
    EdgeInsets contentPadding = EdgeInsets::symmetric(12, 12);
    // Only size, weight and colour are used; the family is the theme's.
    std::optional<TextStyle> hintStyle;
    std::optional<TextStyle> errorStyle;
    std::optional<InputBorder> enabledBorder;
    std::optional<InputBorder> focusedBorder;
    std::optional<InputBorder> errorBorder;
    std::optional<InputBorder> focusedErrorBorder;
    // Space between the field and its error message.
    float errorGap = 6;
};

// The colours Windows gives each role while its high-contrast mode is on
// (GetSysColor), which a high-contrast theme draws with and nothing else.
struct SystemColors {
    Color window;
    Color windowText;
    Color highlight;
    Color highlightText;
    Color buttonFace;
    Color buttonText;
    Color grayText;
    Color hotlight;

    bool operator==(const SystemColors&) const = default;
};

// The system colours while the user has high contrast on
// (SPI_GETHIGHCONTRAST with HCF_HIGHCONTRASTON), nothing otherwise.
UI_API std::optional<SystemColors> highContrastColors();
// Where highContrastColors reads from: the system unless replaced. Tests put
// their own source in place where the system's setting cannot be turned on
// (Wine keeps it off); the previous source is returned.
using SystemColorsSource = std::function<std::optional<SystemColors>()>;
UI_API SystemColorsSource replaceSystemColorsSource(SystemColorsSource source);

// Everything the widgets take their look from. An application fills what
// it cares about with designated initializers; the rest keeps the dark
// defaults.
struct ThemeData {
    Brightness brightness = Brightness::dark;
    ColorScheme colorScheme;
    // The family of every text style of the theme.
    std::string fontFamily = "Segoe UI";
    // The colour of every text style of the theme; colorScheme.onSurface
    // when unset.
    std::optional<Color> textColor;
    // Behind every page.
    std::optional<Color> pageBackground;
    TextTheme textTheme;
    ButtonStyle filledButton;
    ButtonStyle outlinedButton;
    InputDecorationTheme inputDecoration;
    // The ring drawn around a control focused from the keyboard.
    std::optional<Color> focusColor;
    std::optional<Color> scrollbarThumb;
    // Set in a theme made for Windows' high-contrast mode, with the system
    // colours it was made from: controls that otherwise show their shape by
    // a fill alone (icon buttons) then draw an outline as well.
    std::optional<SystemColors> highContrast;
};

// A theme with every optional member resolved and the text styles completed
// (family and colour applied). Widgets read this.
struct ResolvedButtonLook {
    Color background;
    Color foreground;
    std::optional<Color> outline;
    float outlineWidth;
    EdgeInsets padding;
    Size minimumSize;
    float radius;
    TextStyle textStyle;
};

struct UI_API ResolvedTheme {
    ThemeData data;  // with all optionals filled
    const ColorScheme& colors() const { return data.colorScheme; }

    const TextStyle& headlineMedium() const { return data.textTheme.headlineMedium; }
    const TextStyle& titleLarge() const { return data.textTheme.titleLarge; }
    const TextStyle& titleMedium() const { return data.textTheme.titleMedium; }
    const TextStyle& bodyMedium() const { return data.textTheme.bodyMedium; }
    const TextStyle& bodySmall() const { return data.textTheme.bodySmall; }
    const TextStyle& labelLarge() const { return data.textTheme.labelLarge; }

    enum class ButtonKind { filled, outlined };
    ResolvedButtonLook button(ButtonKind kind, WidgetStates states) const;

    static ResolvedTheme resolve(const ThemeData& data);
};

// Gives the widgets below it a theme.
struct Theme {
    ThemeData data;
    Widget child;
};
UI_API std::unique_ptr<Element> makeElement(const Theme&);

// The theme that applies at `context`.
UI_API const ResolvedTheme& themeOf(const BuildContext& context);

// Copies of a style with one thing changed, for use inside a build:
// ui::withColor(theme.bodyMedium(), palette.muted).
inline TextStyle withColor(TextStyle style, Color color) {
    style.color = color;
    return style;
}

// What to change in a style; unset members keep the style's.
struct TextStyleChange {
    std::optional<std::string> family;
    std::optional<float> size;
    std::optional<int> weight;
    std::optional<float> letterSpacing;
    std::optional<float> lineHeight;
    std::optional<Color> color;
};
UI_API TextStyle merge(TextStyle style, const TextStyleChange& change);

}  // namespace ui
