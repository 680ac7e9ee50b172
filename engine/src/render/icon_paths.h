#pragma once

#include <d2d1.h>

#include "ui/render/icons.h"

namespace ui::render {

// Icons are designed on a square grid of this many units.
inline constexpr float kIconGrid = 24.0f;

// Draws `kind` in grid units with `brush`; the caller's transform maps the
// grid onto the icon's box.
void drawIconPaths(ID2D1RenderTarget* target, IconKind kind, ID2D1Brush* brush);

}  // namespace ui::render
