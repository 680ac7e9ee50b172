/*
 * Lays out children in a row or a column with one routine that works in main and cross extents,
 * which small helpers translate to widths and heights. FlexElement knows its axis from
 * construction and fetches the other settings from the Row or Column widget. Layout measures fixed
 * children first, because flexible ones share only what those leave, then settles its own extent
 * and turns leftover room into positions. Flex factors, fits and gap sizes are read by the parent
 * from the child widgets, so the child elements stay thin.
 */
#include "ui/layout/flex.h"

#include <algorithm>

namespace ui {
namespace {

enum class Axis { horizontal, vertical };

// A size of 30 by 10 has a main extent of 30 in a row and 10 in a column.
float mainOf(Axis axis, Size s) { return axis == Axis::horizontal ? s.width : s.height; }
float crossOf(Axis axis, Size s) { return axis == Axis::horizontal ? s.height : s.width; }
Size sizeOf(Axis axis, float main, float cross) {
    return axis == Axis::horizontal ? Size{main, cross} : Size{cross, main};
}
Point pointOf(Axis axis, float main, float cross) {
    return axis == Axis::horizontal ? Point{main, cross} : Point{cross, main};
}

// Constraints for a child: `minMain..maxMain` along the axis, and across it
// either exactly the cross extent (stretch) or anything up to it.
BoxConstraints childConstraints(Axis axis, float minMain, float maxMain, float maxCross, bool stretch) {
    // Stretching needs a finite extent; with an unbounded cross axis the minimum would be
    // infinite, so the child keeps its own size instead.
    float minCross = stretch && maxCross < kInfinity ? maxCross : 0;
    if (axis == Axis::horizontal) return {minMain, maxMain, minCross, maxCross};
    return {minCross, maxCross, minMain, maxMain};
}

// `children` points into the widget, so a FlexProps must not outlive it; it is fetched anew for
// each use.
struct FlexProps {
    MainAxis mainAxis;
    CrossAxis crossAxis;
    MainSize mainSize;
    float spacing;
    const std::vector<Widget>* children;
};

// Expanded and Spacer: one child sized by the flex layout. Their element is
// a plain pass-through; the Row or Column reads their factor from the widget.
class FlexChildElement final : public SingleChildElement {
protected:
    Widget childWidget() const override {
        if (auto* e = widget().as<Expanded>()) return e->child;
        // A Spacer has no child; it only takes up its share of the space.
        return {};
    }
};

class GapElement final : public Element {};

// Returns 0 for a child that is not flexible and then leaves *fit alone, so callers set a default
// first. A negative factor counts as 0, which makes the child a fixed one.
int flexOf(const Element& e, FlexFit* fit) {
    if (auto* x = e.widget().as<Expanded>()) {
        *fit = x->fit;
        return std::max(0, x->flex);
    }
    if (auto* s = e.widget().as<Spacer>()) {
        *fit = FlexFit::tight;
        return std::max(0, s->flex);
    }
    return 0;
}

// Row and Column: the classic flex algorithm. Fixed children first (with an
// unbounded main axis), then the free space split among flexible children by
// their factors, then positions from the main-axis alignment.
class FlexElement final : public MultiChildElement {
public:
    explicit FlexElement(Axis axis) : _axis(axis) {}

protected:
    // The FlexProps is a temporary, but the vector belongs to the widget, so the reference stays
    // valid after the call.
    const std::vector<Widget>& childWidgets() const override { return *props().children; }

    Size performLayout(const BoxConstraints& c) override {
        FlexProps p = props();
        float maxMain = _axis == Axis::horizontal ? c.maxWidth : c.maxHeight;
        float minMain = _axis == Axis::horizontal ? c.minWidth : c.minHeight;
        float maxCross = _axis == Axis::horizontal ? c.maxHeight : c.maxWidth;
        float minCross = _axis == Axis::horizontal ? c.minHeight : c.minWidth;
        bool stretch = p.crossAxis == CrossAxis::stretch;
        bool bounded = maxMain < kInfinity;

        std::size_t n = _children.size();
        std::vector<Size> sizes(n);
        float allocated = 0;
        int totalFlex = 0;
        float crossExtent = 0;
        // Spacing goes only between children. The test also keeps the unsigned n - 1 from wrapping
        // when there are none.
        std::size_t gaps = n > 1 ? n - 1 : 0;
        for (std::size_t i = 0; i < n; ++i) {
            Element& child = *_children[i];
            FlexFit fit = FlexFit::tight;
            int flex = flexOf(child, &fit);
            // An unbounded axis has no free space to split, so flexible children are then measured
            // like fixed ones and totalFlex stays 0, which skips the second pass.
            if (flex > 0 && bounded) {
                totalFlex += flex;
                continue;
            }
            if (auto* gap = child.widget().as<Gap>()) {
                // The zero cross extent keeps a gap from affecting how thick the row or column
                // becomes.
                sizes[i] = child.layout(BoxConstraints::tight(sizeOf(_axis, gap->size, 0)));
            } else {
                sizes[i] = child.layout(childConstraints(_axis, 0, kInfinity, maxCross, stretch));
            }
            allocated += mainOf(_axis, sizes[i]);
            crossExtent = std::max(crossExtent, crossOf(_axis, sizes[i]));
        }
        float spacingTotal = p.spacing * static_cast<float>(gaps);
        // With a maximum of 300, one fixed child of 100 and two flexible ones 10 apart, 180 is
        // free; factors 1 and 2 then get 60 and 120. If fixed children already overflow, flexible
        // ones get 0.
        float free = std::max(0.0f, (bounded ? maxMain : 0) - allocated - spacingTotal);
        if (totalFlex > 0) {
            float perFlex = free / static_cast<float>(totalFlex);
            for (std::size_t i = 0; i < n; ++i) {
                Element& child = *_children[i];
                FlexFit fit = FlexFit::tight;
                int flex = flexOf(child, &fit);
                if (flex == 0) continue;
                float share = perFlex * static_cast<float>(flex);
                // A loose child may take less than its share. The rest is not offered to other
                // flexible children but can turn up in `remaining` below.
                sizes[i] = child.layout(
                    childConstraints(_axis, fit == FlexFit::tight ? share : 0, share, maxCross, stretch));
                allocated += mainOf(_axis, sizes[i]);
                crossExtent = std::max(crossExtent, crossOf(_axis, sizes[i]));
            }
        }

        float used = allocated + spacingTotal;
        // MainSize::max cannot fill an unbounded axis, so there the extent shrinks to the content,
        // though not below the minimum.
        float mainExtent = p.mainSize == MainSize::max && bounded ? maxMain : std::max(minMain, used);
        if (stretch && maxCross < kInfinity) crossExtent = maxCross;
        // std::clamp needs its low bound not to exceed its high one, hence the inner max.
        crossExtent = std::clamp(crossExtent, minCross, std::max(minCross, maxCross));

        // On overflow this is 0, so every alignment packs from the start and the children run past
        // the end.
        float remaining = std::max(0.0f, mainExtent - used);
        float leading = 0, between = p.spacing;
        switch (p.mainAxis) {
            case MainAxis::start: break;
            case MainAxis::end: leading = remaining; break;
            case MainAxis::center: leading = remaining / 2; break;
            case MainAxis::spaceBetween:
                if (n > 1) between += remaining / static_cast<float>(n - 1);
                break;
            case MainAxis::spaceAround:
                if (n > 0) {
                    // Half a share at each end, a full one between, on top of the spacing: 60 left
                    // over for three children gives 10, 20, 20, 10.
                    leading = remaining / static_cast<float>(n) / 2;
                    between += remaining / static_cast<float>(n);
                }
                break;
            case MainAxis::spaceEvenly:
                if (n > 0) {
                    // The ends count as full gaps here: 60 left over for three children gives four
                    // gaps of 15.
                    leading = remaining / static_cast<float>(n + 1);
                    between += remaining / static_cast<float>(n + 1);
                }
                break;
        }
        float position = leading;
        for (std::size_t i = 0; i < n; ++i) {
            float childCross = crossOf(_axis, sizes[i]);
            float cross = 0;
            switch (p.crossAxis) {
                case CrossAxis::start:
                case CrossAxis::stretch: cross = 0; break;
                case CrossAxis::end: cross = crossExtent - childCross; break;
                case CrossAxis::center: cross = (crossExtent - childCross) / 2; break;
            }
            _children[i]->setOffset(pointOf(_axis, position, cross));
            position += mainOf(_axis, sizes[i]) + between;
        }
        return sizeOf(_axis, mainExtent, crossExtent);
    }

private:
    // Any widget other than a Column is taken to be a Row, so this element may serve only those
    // two.
    FlexProps props() const {
        if (auto* col = widget().as<Column>()) {
            return {col->mainAxis, col->crossAxis, col->mainSize, col->spacing, &col->children};
        }
        auto& row = widgetAs<Row>();
        return {row.mainAxis, row.crossAxis, row.mainSize, row.spacing, &row.children};
    }

    Axis _axis;
};

}  // namespace

std::unique_ptr<Element> makeElement(const Column&) { return std::make_unique<FlexElement>(Axis::vertical); }
std::unique_ptr<Element> makeElement(const Row&) { return std::make_unique<FlexElement>(Axis::horizontal); }
std::unique_ptr<Element> makeElement(const Expanded&) { return std::make_unique<FlexChildElement>(); }
std::unique_ptr<Element> makeElement(const Spacer&) { return std::make_unique<FlexChildElement>(); }
std::unique_ptr<Element> makeElement(const Gap&) { return std::make_unique<GapElement>(); }

}  // namespace ui
