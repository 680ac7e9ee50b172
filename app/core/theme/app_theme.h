#pragma once

#include "ui/render/color.h"
#include "ui/widgets/theme.h"

namespace kavro {

// The wizard's look: colour roles, text styles, buttons and input fields.
struct KavroTheme {
    // The brand look, or while Windows' high-contrast mode is on the look
    // made from the system colours (highContrast below).
    static ui::ThemeData build();
    // The look of every page in the system colours: window colour behind
    // everything, window text for text and outlines, a border on every
    // button and field, and the focus ring in the highlight colour.
    static ui::ThemeData highContrast(const ui::SystemColors& system);
    // The outline of an input field: `color` (ARGB) at `width`, corner
    // radius 4.
    static ui::InputBorder _inputBorder(ui::Color color, float width);
};

// The brand palette, by role, that the frame, the artwork and the pages
// paint with.
namespace palette {
inline constexpr ui::Color headerFill = ui::Color::rgb(0x0D1D3D);
inline constexpr ui::Color accent = ui::Color::rgb(0x37C8F0);
inline constexpr ui::Color rule = ui::Color::rgb(0x22355C);
inline constexpr ui::Color buttonBarFill = ui::Color::rgb(0x10203F);
inline constexpr ui::Color panelFill = ui::Color::rgb(0x16294E);
inline constexpr ui::Color lightText = ui::Color::rgb(0xF2F6FC);
inline constexpr ui::Color mutedText = ui::Color::rgb(0x9FB0CC);
inline constexpr ui::Color success = ui::Color::rgb(0x2FBF71);
inline constexpr ui::Color error = ui::Color::rgb(0xE5484D);
inline constexpr ui::Color dim = ui::Color::rgb(0x5F7194);
inline constexpr ui::Color logFill = ui::Color::rgb(0x0C1A36);
}  // namespace palette

// The palette by role that a page paints with: the brand palette above, or
// the system colours in a high-contrast theme, which also leaves out the
// pictures and colour gradients (`highContrast`).
struct Palette {
    ui::Color headerFill = palette::headerFill;
    ui::Color accent = palette::accent;
    ui::Color rule = palette::rule;
    ui::Color buttonBarFill = palette::buttonBarFill;
    ui::Color panelFill = palette::panelFill;
    ui::Color lightText = palette::lightText;
    ui::Color mutedText = palette::mutedText;
    ui::Color success = palette::success;
    ui::Color error = palette::error;
    ui::Color dim = palette::dim;
    ui::Color logFill = palette::logFill;
    bool highContrast = false;
};

// The palette of `theme`.
Palette paletteOf(const ui::ResolvedTheme& theme);

}  // namespace kavro
