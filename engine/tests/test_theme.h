/*
 * Supplies one fixed dark theme and a wrapper that puts a widget under it. The colours, paddings
 * and line heights are part of what the tests assert: they compare pixels with these exact values
 * and compute positions from these sizes. Changing a value here means changing the expectations
 * that repeat it.
 */
#pragma once

// A dark theme filled the way an application fills it, with the colours
// the widget tests sample.

#include "ui/widgets/theme.h"

namespace test_theme {

// The radius is the same for each outline, so the field's states differ only in colour and width.
// Tests that sample an edge pixel must stay clear of the rounded 4-pixel corners.
inline ui::InputBorder outline(std::uint32_t argb, float width) {
    return {.color = ui::Color::argb(argb), .width = width, .radius = 4};
}

inline ui::ThemeData data() {
    using ui::Color;
    // Designated initialisers have to follow the order in which the members are declared, and a
    // member left out keeps its default. The input's vertical padding of 11 and the 13-pixel text
    // at line height 1.5 give a field 11 + 19.5 + 11 = 41.5 high. Its horizontal padding of 12 is
    // the offset the text field tests add to reach the first letter.
    return {
        .colorScheme = {.primary = Color::argb(0xFF2D7FF9),
                        .onPrimary = Color::argb(0xFF000000),
                        .secondary = Color::argb(0xFF03DAC6),
                        .error = Color::argb(0xFFE5484D),
                        .surface = Color::argb(0xFF0A162E),
                        .onSurface = Color::argb(0xFFF2F6FC),
                        .background = Color::argb(0xFF121212)},
        .fontFamily = "Segoe UI",
        .textColor = Color::argb(0xFFF2F6FC),
        .pageBackground = Color::argb(0xFF0A162E),
        .textTheme = {.headlineMedium = {.size = 28, .weight = 300, .letterSpacing = -0.2f, .lineHeight = 1.2f},
                      .titleLarge = {.size = 20, .weight = 600, .lineHeight = 1.25f},
                      .titleMedium = {.size = 15, .weight = 600, .lineHeight = 1.3f},
                      .bodyMedium = {.size = 13, .lineHeight = 1.5f},
                      .bodySmall = {.size = 12, .lineHeight = 1.45f},
                      .labelLarge = {.size = 13, .weight = 600, .lineHeight = 1.3f}},
        .filledButton = {.background = {.normal = Color::argb(0xFF2D7FF9),
                                        .hovered = Color::argb(0xFF4A93FF),
                                        .pressed = Color::argb(0xFF1E63C9),
                                        .disabled = Color::argb(0xFF10203F)},
                         .foreground = {.normal = Color::argb(0xFFF2F6FC), .disabled = Color::argb(0xFF5F7194)},
                         .disabledOutline = Color::argb(0xFF22355C),
                         .padding = ui::EdgeInsets::symmetric(24, 10),
                         .minimumSize = ui::Size{88, 36},
                         .radius = 4,
                         .fontSize = 13,
                         .fontWeight = 600},
        .outlinedButton = {.background = {.normal = Color::argb(0xFF16294E)},
                           .foreground = {.normal = Color::argb(0xFFF2F6FC), .disabled = Color::argb(0xFF5F7194)},
                           .outline = Color::argb(0xFF22355C),
                           .outlineWidth = 1,
                           .padding = ui::EdgeInsets::symmetric(24, 10),
                           .minimumSize = ui::Size{88, 36},
                           .radius = 4,
                           .fontSize = 13,
                           .fontWeight = 600},
        .inputDecoration = {.fillColor = Color::argb(0xFF0C1A36),
                            .contentPadding = ui::EdgeInsets::symmetric(12, 11),
                            .hintStyle = ui::TextStyle{.size = 13, .color = Color::argb(0xFF5F7194)},
                            .errorStyle = ui::TextStyle{.size = 12, .color = Color::argb(0xFFE5484D)},
                            .enabledBorder = outline(0xFF22355C, 1),
                            .focusedBorder = outline(0xFF2D7FF9, 2),
                            .errorBorder = outline(0xFFE5484D, 1),
                            .focusedErrorBorder = outline(0xFFE5484D, 2)},
    };
}

// Builds the theme data anew on each call, so pages made by different tests share no theme object.
// The child is moved into the theme.
inline ui::Widget themed(ui::Widget child) { return ui::Theme{data(), std::move(child)}; }

}  // namespace test_theme
