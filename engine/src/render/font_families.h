#pragma once

#include <string>

namespace ui::render {

// Ascent and descent of a font, as fractions of its size.
struct VerticalMetrics {
    float ascent = 0.9f;
    float descent = 0.25f;
};

// For an installed family (as resolveFontFamily returns) at `weight`;
// remembered, since every text layout with a line height asks.
VerticalMetrics fontVerticalMetrics(const std::string& family, int weight);

}  // namespace ui::render
