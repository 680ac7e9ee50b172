#include "ui/widgets/list_view.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "ui/accessibility/semantics.h"
#include "ui/core/pipeline.h"
#include "ui/layout/box.h"
#include "ui/render/canvas.h"
#include "ui/widgets/theme.h"
#include "widgets/extent_index.h"
#include "widgets/focus_ring.h"
#include "widgets/scrollbar.h"

namespace ui {

ScrollPosition::~ScrollPosition() = default;

ScrollController::~ScrollController() = default;

namespace {

// One wheel notch scrolls three lines of about 20 pixels, as Windows does
// by default.
constexpr float kWheelStep = 60;
// The arrow keys move by one such line.
constexpr float kLineStep = kWheelStep / 3;
constexpr float kFallbackRowHeight = 20;

// The text a row shows, for reading it out: the texts of its elements in
// reading order, one space apart.
void collectShownText(Element& element, std::string& out) {
    std::string own = element.shownText();
    if (!own.empty()) {
        if (!out.empty()) out += ' ';
        out += own;
    }
    element.visitChildren([&](Element& child) { collectShownText(child, out); });
}

class ListViewElement final : public Element, public ScrollPosition, public accessibility::AccessibleElement {
public:
    // --- accessibility ---
    // A named list is read as a list whose items are the rows in view, each
    // by its text (a log). Without a name it only scrolls content made of
    // widgets of their own (a page's column), which are read as they are.
    void describeSemantics(accessibility::Semantics& s) const override {
        if (list().accessibleName.empty()) return;
        s.role = accessibility::Role::list;
        s.name = list().accessibleName;
        s.states = accessibility::States::readOnly;
    }
    bool clipsChildren() const override { return true; }
    bool describeItems(std::vector<accessibility::Item>& items) const override {
        if (list().accessibleName.empty()) return false;
        Rect view = globalRect();
        for (auto& [index, row] : _rows) {
            Rect r = row->globalRect();
            // Rows kept in the margin above and below the view are not shown.
            if (r.bottom() <= view.y || r.y >= view.bottom() || r.height <= 0) continue;
            accessibility::Item item{.key = index};
            item.semantics.role = accessibility::Role::listItem;
            collectShownText(*row, item.semantics.name);
            item.semantics.states = accessibility::States::readOnly;
            float top = std::max(r.y, view.y), bottom = std::min(r.bottom(), view.bottom());
            item.semantics.bounds = {r.x, top, r.width, bottom - top};
            items.push_back(std::move(item));
        }
        return true;
    }

    // --- ScrollPosition ---
    double offset() const override { return _offset; }
    double maxScrollExtent() const override { return _maxExtent; }
    float viewportExtent() const override { return _viewport.height; }
    void jumpTo(double offset) override {
        if (offset == _offset) return;
        _offset = offset;
        markNeedsLayout();
    }

    // --- tree ---
    void visitChildren(const std::function<void(Element&)>& visit) override {
        for (auto& [index, row] : _rows) visit(*row);
    }
    bool wantsPointer() const override { return true; }
    bool wantsHover() const override { return list().scrollbar; }
    void hoverChanged(bool) override { markNeedsPaint(); }

    // A list with something to scroll takes the keyboard focus, so that
    // rows out of view can be read without a mouse; one whose rows all fit
    // is left out of the Tab order.
    bool isFocusable() const override { return _maxExtent > 0; }
    void focusChanged(bool) override { markNeedsPaint(); }

    bool handleKey(const KeyEvent& e) override {
        if (e.alt()) return false;
        double target;
        switch (e.key) {
            case KeyCode::up: target = _offset - kLineStep; break;
            case KeyCode::down: target = _offset + kLineStep; break;
            case KeyCode::pageUp: target = _offset - pageStep(); break;
            case KeyCode::pageDown: target = _offset + pageStep(); break;
            case KeyCode::home: target = 0; break;
            case KeyCode::end: target = _maxExtent; break;
            default: return false;
        }
        jumpTo(std::clamp(target, 0.0, _maxExtent));
        return true;
    }

    bool handleWheel(float notches) override {
        if (_maxExtent <= 0) return false;
        jumpTo(std::clamp(_offset - double(notches) * kWheelStep, 0.0, _maxExtent));
        return true;
    }

    void handlePointer(const PointerEvent& e) override {
        // A click into the list focuses it, as a list box does, without
        // showing the ring that keyboard focus shows.
        if (e.phase == PointerPhase::down && isFocusable()) pipelineRef().requestFocus(this, FocusRing::hidden);
        if (e.button != MouseButton::left || _maxExtent <= 0) return;
        if (_scrollbar.handlePointer(e, *this, _viewport.width)) markNeedsPaint();
    }

    void paint(Canvas& canvas, Point origin) override {
        Rect box = Rect::fromOriginSize(origin, size());
        paintRows(canvas, origin, box);
        paintFocusRing(*this, canvas, box, 0);
    }

private:
    void paintRowsIn(Canvas& canvas, Point origin, Rect box) {
        for (auto& [index, row] : _rows) {
            Point at = origin + row->offset();
            if (at.y + row->size().height <= box.y || at.y >= box.bottom()) continue;
            row->paint(canvas, at);
        }
    }

    double pageStep() const { return Scrollbar::pageStep(*this); }

    void paintRows(Canvas& canvas, Point origin, Rect box) {
        ScopedClip clip(canvas, box);
        if (auto background = list().background) {
            // Scrolled by whole physical pixels, the rows look the same
            // wherever the view stands, and a frame that scrolls can move
            // them instead of drawing them.
            double s = canvas.scale();
            double scrolled = std::round(_offset * s) / s;
            canvas.pushScroll(box, scrolled, *background);
            paintRowsIn(canvas, origin + Point{0, float(_offset - scrolled)}, box);
            canvas.popScroll();
        } else {
            paintRowsIn(canvas, origin, box);
        }
        if (list().scrollbar && _maxExtent > 0) {
            _scrollbar.paint(canvas, origin, *this, _viewport.width, *themeOf(*this).data.scrollbarThumb,
                             pipelineRef().isHovered(this));
        }
    }

protected:
    void didMount() override {
        if (auto* c = list().controller) {
            _offset = c->initialOffset();
            c->attach(this);
        }
    }
    void didUpdate(const Widget& oldWidget) override {
        auto* before = oldWidget.as<ListView>()->controller;
        if (before != list().controller) {
            if (before) before->detach(this);
            if (list().controller) list().controller->attach(this);
        }
        // The builder may show different rows now: rebuild the rows that
        // exist at the next layout (and only those).
        _refreshRows = true;
    }
    void willUnmount() override {
        if (list().controller) list().controller->detach(this);
        for (auto& [index, row] : _rows) row->unmount();
        _rows.clear();
    }

    Size performLayout(const BoxConstraints& c) override {
        const ListView& w = list();
        _viewport = c.biggest();
        if (!c.hasBoundedHeight()) _viewport.height = c.minHeight;
        float rowWidth = std::max(0.0f, _viewport.width - (w.scrollbar ? Scrollbar::kGutter : 0));

        if (rowWidth != _rowWidth || (w.itemExtent && *w.itemExtent != _extents.estimate())) {
            // Wrapped rows change height with the width: measure again.
            _rowWidth = rowWidth;
            _extents.reset(w.itemCount, w.itemExtent.value_or(_extents.size() ? _extents.estimate() : kFallbackRowHeight));
            _estimated = w.itemExtent.has_value();
        } else if (_extents.size() != w.itemCount) {
            _extents.resize(w.itemCount);
        }
        dropRowsFrom(w.itemCount);

        // Placing rows can change the heights above the view (rows measured
        // for the first time); keep the row at the top of the view where it
        // was, and a view that was at the end at the end. A round that
        // measures no new height ends it; three at most settle it, as the
        // later ones mostly see rows that are measured already.
        // (Rows added since the last layout do not count: a list that grows
        // keeps its offset unless its owner jumps to the new end.)
        bool atEnd = _offset >= _maxExtent && _maxExtent > 0 && w.itemCount == _laidOutCount;
        _laidOutCount = w.itemCount;
        for (int round = 0; round < 3; ++round) {
            double total = _extents.total();
            _maxExtent = std::max(0.0, total - _viewport.height);
            if (atEnd) _offset = _maxExtent;
            _offset = std::clamp(_offset, 0.0, _maxExtent);
            std::size_t anchor = _extents.rowAt(_offset);
            double anchorShift = w.itemCount ? _offset - _extents.prefix(anchor) : 0;
            bool changed = placeRows(rowWidth);
            if (!changed) break;
            if (!atEnd && w.itemCount) _offset = _extents.prefix(anchor) + anchorShift;
        }
        if (w.centerWhenFits) {
            double total = _extents.total();
            if (total < _viewport.height) {
                float shift = static_cast<float>((_viewport.height - total) / 2);
                for (auto& [index, row] : _rows) row->setOffset({row->offset().x, row->offset().y + shift});
            }
        }
        _refreshRows = false;
        _refreshed.clear();
        return _viewport;
    }

private:
    const ListView& list() const { return widgetAs<ListView>(); }

    // Builds and lays out the rows in and near view; returns whether a
    // measured height changed.
    bool placeRows(float rowWidth) {
        const ListView& w = list();
        std::size_t count = w.itemCount;
        if (count == 0 || !w.itemBuilder) {
            dropRowsOutside(1, 0);
            return false;
        }
        double top = std::max(0.0, _offset - w.cacheExtent);
        double bottom = _offset + _viewport.height + w.cacheExtent;
        std::size_t first = _extents.rowAt(top);
        bool changed = false;
        double y = _extents.prefix(first);
        std::size_t i = first;
        BoxConstraints rowConstraints{rowWidth, rowWidth, 0, kInfinity};
        for (; i < count && (y < bottom || i == first); ++i) {
            Element& row = rowFor(i);
            Size s = row.layout(w.itemExtent ? BoxConstraints::tightFor(rowWidth, *w.itemExtent) : rowConstraints);
            if (!_estimated) {
                // The first measured row sets the estimate of every row not
                // measured yet.
                _estimated = true;
                _extents.reset(count, s.height > 0 ? s.height : kFallbackRowHeight);
                y = _extents.prefix(first);
                // Every height so far was a guess: the range must be worked
                // out again, also when this row is the only one.
                changed = true;
            }
            if (_extents.height(i) != s.height) {
                changed = true;
                _extents.set(i, s.height);
            }
            row.setOffset({0, static_cast<float>(y - _offset)});
            y += s.height;
        }
        dropRowsOutside(first, i);
        return changed;
    }

    Element& rowFor(std::size_t i) {
        auto found = _rows.find(i);
        if (found != _rows.end()) {
            if (_refreshRows && !_refreshed.contains(i)) {
                Widget widget = list().itemBuilder(i);
                _refreshed.insert(i);
                updateRow(found->second, widget);
            }
            return *found->second;
        }
        Widget widget = list().itemBuilder(i);
        std::unique_ptr<Element> row;
        updateRow(row, widget);
        _refreshed.insert(i);
        return *_rows.emplace(i, std::move(row)).first->second;
    }

    void updateRow(std::unique_ptr<Element>& slot, const Widget& widget) {
        // An empty row widget still needs an element to measure.
        updateChild(slot, widget ? widget : Widget(SizedBox{}));
    }

    void dropRowsOutside(std::size_t first, std::size_t end) {
        for (auto it = _rows.begin(); it != _rows.end();) {
            if (it->first < first || it->first >= end) {
                it->second->unmount();
                it = _rows.erase(it);
            } else {
                ++it;
            }
        }
    }
    void dropRowsFrom(std::size_t count) {
        for (auto it = _rows.lower_bound(count); it != _rows.end();) {
            it->second->unmount();
            it = _rows.erase(it);
        }
    }

    std::map<std::size_t, std::unique_ptr<Element>> _rows;
    std::set<std::size_t> _refreshed;
    ExtentIndex _extents;
    bool _estimated = false;
    bool _refreshRows = false;
    float _rowWidth = -1;
    std::size_t _laidOutCount = 0;
    Size _viewport{};
    double _offset = 0;
    double _maxExtent = 0;
    Scrollbar _scrollbar;
};

}  // namespace

std::unique_ptr<Element> makeElement(const ListView&) { return std::make_unique<ListViewElement>(); }

}  // namespace ui
