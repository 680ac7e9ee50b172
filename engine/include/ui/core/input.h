#pragma once

#include <cstdint>

#include "ui/render/geometry.h"

namespace ui {

enum class MouseButton { none, left, right, middle };

// Modifier keys held during an event; combine with |.
enum class Modifiers : std::uint8_t { none = 0, shift = 1, control = 2, alt = 4 };
constexpr Modifiers operator|(Modifiers a, Modifiers b) { return Modifiers(std::uint8_t(a) | std::uint8_t(b)); }
constexpr bool has(Modifiers set, Modifiers m) { return (std::uint8_t(set) & std::uint8_t(m)) != 0; }

// Keys by their Windows virtual-key code, so the view passes wParam through.
// Letters and digits are their upper-case ASCII codes.
enum class KeyCode : int {
    backspace = 0x08,
    tab = 0x09,
    enter = 0x0D,
    escape = 0x1B,
    space = 0x20,
    pageUp = 0x21,
    pageDown = 0x22,
    end = 0x23,
    home = 0x24,
    left = 0x25,
    up = 0x26,
    right = 0x27,
    down = 0x28,
    insert = 0x2D,
    del = 0x2E,
    a = 'A',
    c = 'C',
    v = 'V',
    x = 'X',
    contextMenu = 0x5D,
    f10 = 0x79,
};

struct KeyEvent {
    KeyCode key;
    Modifiers modifiers = Modifiers::none;

    bool shift() const { return has(modifiers, Modifiers::shift); }
    bool control() const { return has(modifiers, Modifiers::control); }
    bool alt() const { return has(modifiers, Modifiers::alt); }
};

enum class PointerPhase { down, move, up };

// A mouse event as an element receives it: `position` is in the element's
// own coordinates (0, 0 at its top-left corner), `global` in the view's.
struct PointerEvent {
    PointerPhase phase = PointerPhase::move;
    Point position;
    Point global;
    MouseButton button = MouseButton::none;
    // 1 for a single click, 2 for a double click, 3 for a triple click.
    int clickCount = 1;
    Modifiers modifiers = Modifiers::none;
};

// The mouse pointer shape over an element.
enum class CursorKind { inherit, arrow, text, hand };

}  // namespace ui
