#pragma once

#include "ui/render/color.h"
#include "ui/widgets/theme.h"

namespace kavro {

// The wizard's look: colour roles, text styles, buttons and input fields.
struct KavroTheme {
    static ui::ThemeData build();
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

}  // namespace kavro
