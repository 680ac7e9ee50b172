/*
 * Sizes, places and paints the basic box widgets around a single child, plus a stack that overlaps
 * several children. makeElement picks the element class by widget type, and the element reads its
 * settings back from the widget on every layout or paint instead of keeping a copy. In layout,
 * constraints go down to the child first, because the child's returned size decides both its
 * offset and the size handed to the parent. Fill, border, clip and opacity act only in paint,
 * around the base class call that draws the child.
 */
#include "ui/layout/box.h"

#include <algorithm>

#include "ui/render/canvas.h"

namespace ui {
namespace {

// Lays the only child out inside the `inset` insets and places it there.
Size layoutInset(Element* child, const BoxConstraints& c, EdgeInsets inset) {
    // With no child the insets alone make the size: 8 on every side asks for 16 by 16, which the
    // constraints may still change.
    if (!child) return c.constrain({inset.horizontal(), inset.vertical()});
    // The child gets only the room left inside the insets, and they are added back below: a 50 by
    // 20 child with insets of 8 asks for 66 by 36.
    Size s = child->layout(c.deflate(inset));
    child->setOffset({inset.left, inset.top});
    return c.constrain({s.width + inset.horizontal(), s.height + inset.vertical()});
}

class PaddingElement final : public SingleChildElement {
protected:
    Widget childWidget() const override { return widgetAs<Padding>().child; }
    Size performLayout(const BoxConstraints& c) override {
        return layoutInset(child(), c, widgetAs<Padding>().padding);
    }
};

class SizedBoxElement final : public SingleChildElement {
protected:
    Widget childWidget() const override { return widgetAs<SizedBox>().child; }
    Size performLayout(const BoxConstraints& c) override {
        auto& w = widgetAs<SizedBox>();
        // A missing width or height is passed as -1, so that 0 stays a real size a caller can ask
        // for.
        BoxConstraints inner = c.tighten(w.width.value_or(-1), w.height.value_or(-1));
        // Without a child a missing dimension counts as 0 here, so a box with only a width of 10
        // asks for 10 by 0.
        if (!child()) return inner.constrain({w.width.value_or(0), w.height.value_or(0)});
        Size s = child()->layout(inner);
        child()->setOffset({0, 0});
        return inner.constrain(s);
    }
};

class ConstrainedBoxElement final : public SingleChildElement {
protected:
    Widget childWidget() const override { return widgetAs<ConstrainedBox>().child; }
    Size performLayout(const BoxConstraints& c) override {
        // The widget's limits are combined with the parent's before the child sees them, which is
        // why the child's size is returned below without another constrain.
        BoxConstraints inner = widgetAs<ConstrainedBox>().constraints.enforce(c);
        if (!child()) return inner.smallest();
        Size s = child()->layout(inner);
        child()->setOffset({0, 0});
        return s;
    }
};

// Serves both Align and Center, which share child, widthFactor and heightFactor.
template <class W>
class AlignElement final : public SingleChildElement {
protected:
    Widget childWidget() const override { return widgetAs<W>().child; }
    Size performLayout(const BoxConstraints& c) override {
        auto& w = widgetAs<W>();
        Alignment alignment = Alignment::center();
        // `if constexpr` discards this assignment for Center, so that widget needs no alignment
        // member and stays centred.
        if constexpr (std::is_same_v<W, Align>) alignment = w.alignment;
        Size childSize{};
        // Loosened, so a child may be smaller than the box; under tight constraints there would be
        // no spare room to align it in.
        if (child()) childSize = child()->layout(c.loosen());
        // Without a factor a bounded axis is filled; with one, or with no bound to fill, the size
        // follows the child. For a 40 wide child and a maximum of 200: no factor gives 200, a
        // factor of 1.5 gives 60, and an unbounded axis without a factor gives 40.
        float width = w.widthFactor || !c.hasBoundedWidth() ? childSize.width * w.widthFactor.value_or(1) : c.maxWidth;
        float height =
            w.heightFactor || !c.hasBoundedHeight() ? childSize.height * w.heightFactor.value_or(1) : c.maxHeight;
        Size size = c.constrain({width, height});
        if (child()) child()->setOffset(alignment.place(size, childSize));
        return size;
    }
};

class OverflowBoxElement final : public SingleChildElement {
protected:
    Widget childWidget() const override { return widgetAs<OverflowBox>().child; }
    Size performLayout(const BoxConstraints& c) override {
        auto& w = widgetAs<OverflowBox>();
        // The child is measured against these limits instead of the parent's, so it may come out
        // larger than this box. An axis without a given size stays unbounded.
        BoxConstraints own{0, kInfinity, 0, kInfinity};
        if (w.width) own.minWidth = own.maxWidth = *w.width;
        if (w.height) own.minHeight = own.maxHeight = *w.height;
        Size childSize{};
        if (child()) childSize = child()->layout(own);
        // The box itself still obeys the parent: it fills each bounded axis and takes the child's
        // extent only where there is no maximum.
        Size size = c.constrain({c.hasBoundedWidth() ? c.maxWidth : childSize.width,
                                 c.hasBoundedHeight() ? c.maxHeight : childSize.height});
        if (child()) child()->setOffset(w.alignment.place(size, childSize));
        return size;
    }
};

// Does no placing itself: StackElement reads the edges and sizes from the widget and sets the
// offset.
class PositionedElement final : public SingleChildElement {
protected:
    Widget childWidget() const override { return widgetAs<Positioned>().child; }
};

// Works in two passes, because the edges of Positioned children are measured against a size that
// only the plain children can settle.
class StackElement final : public MultiChildElement {
protected:
    const std::vector<Widget>& childWidgets() const override { return widgetAs<Stack>().children; }

    Size performLayout(const BoxConstraints& c) override {
        auto& w = widgetAs<Stack>();
        BoxConstraints forChildren = w.fit == StackFit::expand ? BoxConstraints::tight(c.biggest()) : c.loosen();
        bool anyPlain = false;
        Size size{};
        for (auto& child : _children) {
            if (child->widget().is<Positioned>()) continue;
            anyPlain = true;
            Size s = child->layout(forChildren);
            size.width = std::max(size.width, s.width);
            size.height = std::max(size.height, s.height);
        }
        // With no plain child, which includes an empty stack, nothing gives a size, so the stack
        // takes the largest one allowed.
        size = anyPlain ? c.constrain(size) : c.biggest();
        for (auto& child : _children) {
            auto* p = child->widget().as<Positioned>();
            if (!p) {
                child->setOffset(w.alignment.place(size, child->size()));
                continue;
            }
            BoxConstraints cc{};
            // Two opposite edges win over an explicit width: in a stack 300 wide, left 10 and
            // right 20 force 270. The floor of 0 covers edges that together exceed the stack.
            if (p->left && p->right) {
                cc.minWidth = cc.maxWidth = std::max(0.0f, size.width - *p->left - *p->right);
            } else if (p->width) {
                cc.minWidth = cc.maxWidth = *p->width;
            }
            if (p->top && p->bottom) {
                cc.minHeight = cc.maxHeight = std::max(0.0f, size.height - *p->top - *p->bottom);
            } else if (p->height) {
                cc.minHeight = cc.maxHeight = *p->height;
            }
            Size s = child->layout(cc);
            // Left wins over right, and the alignment decides only an axis with neither edge set.
            // With right 20, a 50 wide child in a 300 wide stack lands at x = 230.
            float x = p->left ? *p->left : p->right ? size.width - *p->right - s.width : w.alignment.place(size, s).x;
            float y = p->top ? *p->top : p->bottom ? size.height - *p->bottom - s.height : w.alignment.place(size, s).y;
            child->setOffset({x, y});
        }
        return size;
    }
};

class DecoratedBoxElement final : public SingleChildElement {
public:
    void paint(Canvas& canvas, Point origin) override {
        auto& w = widgetAs<DecoratedBox>();
        Rect box = Rect::fromOriginSize(origin, size());
        // A gradient replaces the plain colour; the two are not blended.
        if (w.gradient) {
            canvas.fillRectGradient(box, w.gradient->left, w.gradient->right, w.radius);
        } else if (w.color) {
            if (w.radius > 0) {
                canvas.fillRoundRect(box, w.radius, *w.color);
            } else {
                canvas.fillRect(box, *w.color);
            }
        }
        SingleChildElement::paint(canvas, origin);
        // The border goes on top, so content that reaches the edge cannot
        // cover it.
        if (w.border && w.border->width > 0) canvas.strokeRoundRect(box, w.radius, w.border->color, w.border->width);
    }

    // A filled box hides what lies under it from the pointer too.
    bool hitTestSelf(Point) const override {
        auto& w = widgetAs<DecoratedBox>();
        // A border alone or a fully transparent colour does not catch the pointer, while a
        // gradient does whatever its colours are.
        return (w.color && w.color->a() > 0) || w.gradient;
    }

protected:
    Widget childWidget() const override { return widgetAs<DecoratedBox>().child; }
    Size performLayout(const BoxConstraints& c) override {
        auto& w = widgetAs<DecoratedBox>();
        // Only the padding takes up room. The border's width is not added, so a wide border covers
        // the child's edge unless the padding leaves space for it.
        return layoutInset(child(), c, w.padding);
    }
};

class ClipElement final : public SingleChildElement {
public:
    void paint(Canvas& canvas, Point origin) override {
        // Must stay a named local: the clip has to last until the child has been painted.
        ScopedClip clip(canvas, Rect::fromOriginSize(origin, size()), widgetAs<Clip>().radius);
        SingleChildElement::paint(canvas, origin);
    }

protected:
    Widget childWidget() const override { return widgetAs<Clip>().child; }
};

class OpacityElement final : public SingleChildElement {
public:
    void paint(Canvas& canvas, Point origin) override {
        float opacity = std::clamp(widgetAs<Opacity>().opacity, 0.0f, 1.0f);
        // Skips painting the whole subtree, but layout is untouched, so an invisible child still
        // takes up its space.
        if (opacity <= 0) return;
        // Full opacity is painted directly, which saves the off-screen layer that fading needs.
        if (opacity >= 1) {
            SingleChildElement::paint(canvas, origin);
            return;
        }
        ScopedOpacity layer(canvas, opacity);
        SingleChildElement::paint(canvas, origin);
    }

protected:
    Widget childWidget() const override { return widgetAs<Opacity>().child; }
};

}  // namespace

// The argument only selects the overload by its type; the new element reads the widget's values
// later, through widgetAs.
std::unique_ptr<Element> makeElement(const Padding&) { return std::make_unique<PaddingElement>(); }
std::unique_ptr<Element> makeElement(const SizedBox&) { return std::make_unique<SizedBoxElement>(); }
std::unique_ptr<Element> makeElement(const ConstrainedBox&) { return std::make_unique<ConstrainedBoxElement>(); }
std::unique_ptr<Element> makeElement(const Align&) { return std::make_unique<AlignElement<Align>>(); }
std::unique_ptr<Element> makeElement(const OverflowBox&) { return std::make_unique<OverflowBoxElement>(); }
std::unique_ptr<Element> makeElement(const Center&) { return std::make_unique<AlignElement<Center>>(); }
std::unique_ptr<Element> makeElement(const Stack&) { return std::make_unique<StackElement>(); }
std::unique_ptr<Element> makeElement(const Positioned&) { return std::make_unique<PositionedElement>(); }
std::unique_ptr<Element> makeElement(const DecoratedBox&) { return std::make_unique<DecoratedBoxElement>(); }
std::unique_ptr<Element> makeElement(const Clip&) { return std::make_unique<ClipElement>(); }
std::unique_ptr<Element> makeElement(const Opacity&) { return std::make_unique<OpacityElement>(); }

}  // namespace ui
