#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/core/element.h"
#include "ui/export.h"
#include "ui/render/color.h"
#include "ui/render/icons.h"

namespace ui {

// One icon of the engine's set, `size` logical pixels square, in `color`
// (the theme's text colour when unset).
struct Icon {
    IconKind icon;
    float size = 24;
    std::optional<Color> color;
    // Set for an icon that carries meaning of its own ("Success", "Error"):
    // screen readers read it as a graphic of that name. Icons without one
    // are decoration and left out.
    std::string accessibleName;
};

// A determinate horizontal progress bar as wide as it may be: `value` from
// 0 (empty) to 1 (full), the filled part over the track, clipped to a
// rectangle with rounded corners.
struct ProgressBar {
    float value = 0;
    float height = 4;
    std::optional<Color> track;
    std::optional<Color> fill;
    float radius = 0;
    // What a screen reader calls the bar; its value is read as a percentage.
    std::string accessibleName;
};

UI_API std::unique_ptr<Element> makeElement(const Icon&);
UI_API std::unique_ptr<Element> makeElement(const ProgressBar&);

}  // namespace ui
