#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ui/core/constraints.h"
#include "ui/core/element.h"
#include "ui/core/widget.h"
#include "ui/export.h"
#include "ui/render/color.h"
#include "ui/render/geometry.h"

namespace ui {

// Empty space around the child.
struct Padding {
    EdgeInsets padding;
    Widget child;
};

// A fixed width and/or height (unset: the child's own); without a child an
// empty box of that size.
struct SizedBox {
    std::optional<float> width;
    std::optional<float> height;
    Widget child;
};

// Extra limits on the child's size.
struct ConstrainedBox {
    BoxConstraints constraints;
    Widget child;
};

// Places the child (at its own size) inside all the space it is given; with
// a factor, the box is that many times the child's size instead.
struct Align {
    Alignment alignment = Alignment::center();
    Widget child;
    std::optional<float> widthFactor;
    std::optional<float> heightFactor;
};

struct Center {
    Widget child;
    std::optional<float> widthFactor;
    std::optional<float> heightFactor;
};

// How a Stack sizes the children that are not Positioned.
enum class StackFit {
    // As small as they like, up to the stack's size.
    loose,
    // Exactly the stack's size (as large as it may be).
    expand,
};

// Children painted on top of one another, the first at the bottom. The stack
// is as large as its largest non-positioned child (all the space it may take
// with StackFit::expand); Positioned children are placed against its edges.
struct Stack {
    Alignment alignment = Alignment::topLeft();
    StackFit fit = StackFit::loose;
    std::vector<Widget> children;
};

// A Stack child placed by distances from the stack's edges and/or a size.
struct Positioned {
    std::optional<float> left;
    std::optional<float> top;
    std::optional<float> right;
    std::optional<float> bottom;
    std::optional<float> width;
    std::optional<float> height;
    Widget child;

    static Positioned fill(Widget child) { return {0, 0, 0, 0, std::nullopt, std::nullopt, std::move(child)}; }
};

// Takes all the space it is given and places the child in it by
// `alignment`, but does not pass its limits on: a set width or height is the
// child's, whatever the space around it, and along an unset one the child
// takes what it likes. A child larger than the box overflows it on the sides
// the alignment leaves (it is not clipped).
struct OverflowBox {
    Alignment alignment = Alignment::center();
    std::optional<float> width;
    std::optional<float> height;
    Widget child;
};

// A horizontal linear gradient from `left` at the left edge to `right` at
// the right edge.
struct HorizontalGradient {
    Color left;
    Color right;
};

struct Border {
    Color color;
    float width = 1;
};

// A box painted behind its child: fill or gradient, a border inside its
// edges, rounded corners, and padding around the child.
struct DecoratedBox {
    std::optional<Color> color;
    std::optional<HorizontalGradient> gradient;
    std::optional<Border> border;
    float radius = 0;
    EdgeInsets padding;
    Widget child;
};

// Clips the child to its box, with rounded corners when radius > 0.
struct Clip {
    float radius = 0;
    Widget child;
};

// Paints the child with the given opacity (0 invisible .. 1 opaque).
struct Opacity {
    float opacity = 1;
    Widget child;
};

UI_API std::unique_ptr<Element> makeElement(const Padding&);
UI_API std::unique_ptr<Element> makeElement(const SizedBox&);
UI_API std::unique_ptr<Element> makeElement(const ConstrainedBox&);
UI_API std::unique_ptr<Element> makeElement(const Align&);
UI_API std::unique_ptr<Element> makeElement(const OverflowBox&);
UI_API std::unique_ptr<Element> makeElement(const Center&);
UI_API std::unique_ptr<Element> makeElement(const Stack&);
UI_API std::unique_ptr<Element> makeElement(const Positioned&);
UI_API std::unique_ptr<Element> makeElement(const DecoratedBox&);
UI_API std::unique_ptr<Element> makeElement(const Clip&);
UI_API std::unique_ptr<Element> makeElement(const Opacity&);

}  // namespace ui
