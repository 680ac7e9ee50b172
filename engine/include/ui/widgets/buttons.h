#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/core/element.h"
#include "ui/export.h"
#include "ui/render/color.h"
#include "ui/render/icons.h"

namespace ui {

// A button for the main action: filled background, label in the middle.
// It is disabled when `enabled` is false or it has no onPressed; a disabled
// button shows the theme's disabled look, ignores the pointer's hover and
// does nothing when clicked. Looks come from the theme (filledButton).
//
// Inside a DialogPage, `isDefault` makes it the page's default button
// (Enter presses it wherever the focus is but on another button or in a
// text field) and `isCancel` its cancel button (Escape presses it); one
// button may be both.
struct FilledButton {
    std::string label;
    std::function<void()> onPressed;
    bool enabled = true;
    bool isDefault = false;
    bool isCancel = false;
};

// A button for secondary actions: outlined (theme's outlinedButton).
struct OutlinedButton {
    std::string label;
    std::function<void()> onPressed;
    bool enabled = true;
    bool isDefault = false;
    bool isCancel = false;
};

// An icon that acts as a button; hover and press show a round highlight
// in the icon's colour.
struct IconButton {
    IconKind icon;
    std::function<void()> onPressed;
    float iconSize = 24;
    std::optional<Color> color;
    float padding = 8;
    bool enabled = true;
    // What a screen reader calls the button ("Show key"): an icon has no
    // text of its own to read.
    std::string accessibleName;
};

UI_API std::unique_ptr<Element> makeElement(const FilledButton&);
UI_API std::unique_ptr<Element> makeElement(const OutlinedButton&);
UI_API std::unique_ptr<Element> makeElement(const IconButton&);

}  // namespace ui
