#include "ui/widgets/theme.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "ui/render/canvas.h"

namespace ui {
namespace {

// Replaces family and colour even where the style had its own; size, weight and the remaining
// fields stay as they were.
void complete(TextStyle& style, const std::string& family, Color color) {
    style.family = family;
    style.color = color;
}

// The element of Theme: resolves the theme once per change and paints the
// page background under everything below it.
class ThemeElement final : public SingleChildElement {
public:
    const ResolvedTheme& resolved() const { return _resolved; }

    void paint(Canvas& canvas, Point origin) override {
        canvas.fillRect(Rect::fromOriginSize(origin, size()), *_resolved.data.pageBackground);
        SingleChildElement::paint(canvas, origin);
    }

protected:
    Widget childWidget() const override { return widgetAs<Theme>().child; }
    void didMount() override {
        _resolved = ResolvedTheme::resolve(widgetAs<Theme>().data);
        SingleChildElement::didMount();
    }
    void didUpdate(const Widget& old) override {
        _resolved = ResolvedTheme::resolve(widgetAs<Theme>().data);
        SingleChildElement::didUpdate(old);
    }

private:
    ResolvedTheme _resolved;
};

}  // namespace

namespace {

std::optional<SystemColors> systemHighContrastColors() {
    HIGHCONTRASTW setting{sizeof setting};
    if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof setting, &setting, 0)) return std::nullopt;
    if (!(setting.dwFlags & HCF_HIGHCONTRASTON)) return std::nullopt;
    auto system = [](int index) {
        COLORREF c = GetSysColor(index);
        return Color::rgb(std::uint32_t(GetRValue(c)) << 16 | std::uint32_t(GetGValue(c)) << 8 | GetBValue(c));
    };
    return SystemColors{.window = system(COLOR_WINDOW),
                        .windowText = system(COLOR_WINDOWTEXT),
                        .highlight = system(COLOR_HIGHLIGHT),
                        .highlightText = system(COLOR_HIGHLIGHTTEXT),
                        .buttonFace = system(COLOR_BTNFACE),
                        .buttonText = system(COLOR_BTNTEXT),
                        .grayText = system(COLOR_GRAYTEXT),
                        .hotlight = system(COLOR_HOTLIGHT)};
}

SystemColorsSource& colorsSource() {
    static SystemColorsSource source = systemHighContrastColors;
    return source;
}

}  // namespace

std::optional<SystemColors> highContrastColors() { return colorsSource()(); }

SystemColorsSource replaceSystemColorsSource(SystemColorsSource source) {
    return std::exchange(colorsSource(), source ? std::move(source) : SystemColorsSource(systemHighContrastColors));
}

// Works on a copy, so the source keeps its gaps. The order matters: font family and text colour
// must be settled before the text styles take them, and the hint style reads the body text size
// after that. With no text colour given, for example, onSurface becomes textColor and then the
// colour of all six styles.
ResolvedTheme ResolvedTheme::resolve(const ThemeData& source) {
    ResolvedTheme theme{source};
    ThemeData& d = theme.data;
    ColorScheme& c = d.colorScheme;
    if (!c.outline) c.outline = c.onSurface.withOpacity(0.12f);
    if (!c.selection) c.selection = c.primary.withOpacity(0.40f);
    if (d.fontFamily.empty()) d.fontFamily = "Segoe UI";
    if (!d.textColor) d.textColor = c.onSurface;
    if (!d.pageBackground) d.pageBackground = c.background;
    if (!d.focusColor) d.focusColor = c.onSurface.withOpacity(0.85f);
    if (!d.scrollbarThumb) d.scrollbarThumb = c.onSurface.withOpacity(0.30f);
    TextTheme& t = d.textTheme;
    for (TextStyle* s : {&t.headlineMedium, &t.titleLarge, &t.titleMedium, &t.bodyMedium, &t.bodySmall, &t.labelLarge}) {
        complete(*s, d.fontFamily, *d.textColor);
    }

    InputDecorationTheme& in = d.inputDecoration;
    if (!in.fillColor) in.fillColor = c.onSurface.withOpacity(0.04f);
    // A hint style that was given keeps its size and colour, and only its family is replaced. The
    // error style below follows the same rule.
    TextStyle hint = in.hintStyle.value_or(TextStyle{.size = t.bodyMedium.size, .color = c.onSurface.withOpacity(0.6f)});
    hint.family = d.fontFamily;
    in.hintStyle = hint;
    TextStyle error = in.errorStyle.value_or(TextStyle{.size = 12, .color = c.error});
    error.family = d.fontFamily;
    in.errorStyle = error;
    if (!in.enabledBorder) in.enabledBorder = InputBorder{.color = c.onSurface.withOpacity(0.38f), .width = 1};
    if (!in.focusedBorder) in.focusedBorder = InputBorder{.color = c.primary, .width = 2};
    if (!in.errorBorder) in.errorBorder = InputBorder{.color = c.error, .width = 1};
    if (!in.focusedErrorBorder) in.focusedErrorBorder = InputBorder{.color = c.error, .width = 2};
    return theme;
}

ResolvedButtonLook ResolvedTheme::button(ButtonKind kind, WidgetStates states) const {
    const ColorScheme& c = data.colorScheme;
    const ButtonStyle& style = kind == ButtonKind::filled ? data.filledButton : data.outlinedButton;
    bool filled = kind == ButtonKind::filled;

    // The defaults of each kind for a dark scheme.
    Color defaultBackground = filled ? c.primary : Color::transparent();
    Color defaultForeground = filled ? c.onPrimary : c.primary;
    Color disabledBackground = filled ? c.onSurface.withOpacity(0.12f) : Color::transparent();
    Color disabledForeground = c.onSurface.withOpacity(0.38f);

    bool disabled = has(states, WidgetStates::disabled);
    Color foreground = disabled ? style.foreground.disabled.value_or(disabledForeground)
                                : style.foreground.resolve(states).value_or(defaultForeground);
    Color background;
    if (disabled) {
        // An outlined button keeps its plain background when disabled; a
        // filled one turns grey unless told otherwise.
        background = style.background.disabled.value_or(
            filled ? disabledBackground : style.background.normal.value_or(Color::transparent()));
    } else if (auto exact = style.background.resolveExact(states)) {
        // A background given for this very state is shown as given.
        background = *exact;
    } else {
        background = style.background.normal.value_or(defaultBackground);
        Color overlay = Color::transparent();
        if (auto o = style.overlay.resolveExact(states)) {
            overlay = *o;
        } else if (has(states, WidgetStates::pressed)) {
            overlay = foreground.withOpacity(0.12f);
        } else if (has(states, WidgetStates::hovered)) {
            overlay = foreground.withOpacity(0.08f);
        }
        background = background.blendedWith(overlay);
    }

    std::optional<Color> outline = style.outline;
    if (!outline && !filled) outline = *c.outline;
    float outlineWidth = style.outlineWidth;
    if (disabled && style.disabledOutline) {
        outline = style.disabledOutline;
        outlineWidth = std::max(outlineWidth, 1.0f);
    }

    TextStyle text = data.textTheme.labelLarge;
    if (style.fontSize) text.size = *style.fontSize;
    if (style.fontWeight) text.weight = *style.fontWeight;
    text.color = foreground;

    return {.background = background,
            .foreground = foreground,
            .outline = outline,
            .outlineWidth = outlineWidth,
            .padding = style.padding.value_or(EdgeInsets::symmetric(24, 10)),
            .minimumSize = style.minimumSize.value_or(Size{64, 40}),
            .radius = style.radius.value_or(20),
            .textStyle = text};
}

std::unique_ptr<Element> makeElement(const Theme&) { return std::make_unique<ThemeElement>(); }

// The walk starts at the context's own element, so a Theme's element finds itself, and the
// innermost theme wins. The reference points into that element: its contents change when the theme
// is resolved again, and it must not outlive the element.
const ResolvedTheme& themeOf(const BuildContext& context) {
    for (const Element* e = &static_cast<const Element&>(context); e; e = e->parent()) {
        if (auto* theme = dynamic_cast<const ThemeElement*>(e)) return theme->resolved();
    }
    // Built on the first call that finds no theme and then kept, so the returned reference stays
    // valid.
    static const ResolvedTheme fallback = ResolvedTheme::resolve(ThemeData{});
    return fallback;
}

// The style comes in by value, so the caller's copy is untouched. A change that sets only the
// weight leaves a size of 14 at 14.
TextStyle merge(TextStyle style, const TextStyleChange& change) {
    if (change.family) style.family = *change.family;
    if (change.size) style.size = *change.size;
    if (change.weight) style.weight = *change.weight;
    if (change.letterSpacing) style.letterSpacing = *change.letterSpacing;
    if (change.lineHeight) style.lineHeight = *change.lineHeight;
    if (change.color) style.color = *change.color;
    return style;
}

}  // namespace ui
