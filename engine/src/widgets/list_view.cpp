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
        for (auto& [index, row] : rows_) {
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
    double offset() const override { return offset_; }
    double maxScrollExtent() const override { return maxExtent_; }
    float viewportExtent() const override { return viewport_.height; }
    void jumpTo(double offset) override {
        if (offset == offset_) return;
        offset_ = offset;
        markNeedsLayout();
    }

    // --- tree ---
    void visitChildren(const std::function<void(Element&)>& visit) override {
        for (auto& [index, row] : rows_) visit(*row);
    }
    bool wantsPointer() const override { return true; }
    bool wantsHover() const override { return list().scrollbar; }
    void hoverChanged(bool) override { markNeedsPaint(); }

    // A list with something to scroll takes the keyboard focus, so that
    // rows out of view can be read without a mouse; one whose rows all fit
    // is left out of the Tab order.
    bool isFocusable() const override { return maxExtent_ > 0; }
    void focusChanged(bool) override { markNeedsPaint(); }

    bool handleKey(const KeyEvent& e) override {
        if (e.alt()) return false;
        double target;
        switch (e.key) {
            case KeyCode::up: target = offset_ - kLineStep; break;
            case KeyCode::down: target = offset_ + kLineStep; break;
            case KeyCode::pageUp: target = offset_ - pageStep(); break;
            case KeyCode::pageDown: target = offset_ + pageStep(); break;
            case KeyCode::home: target = 0; break;
            case KeyCode::end: target = maxExtent_; break;
            default: return false;
        }
        jumpTo(std::clamp(target, 0.0, maxExtent_));
        return true;
    }

    bool handleWheel(float notches) override {
        if (maxExtent_ <= 0) return false;
        jumpTo(std::clamp(offset_ - double(notches) * kWheelStep, 0.0, maxExtent_));
        return true;
    }

    void handlePointer(const PointerEvent& e) override {
        // A click into the list focuses it, as a list box does, without
        // showing the ring that keyboard focus shows.
        if (e.phase == PointerPhase::down && isFocusable()) pipelineRef().requestFocus(this, FocusRing::hidden);
        if (e.button != MouseButton::left || maxExtent_ <= 0) return;
        if (scrollbar_.handlePointer(e, *this, viewport_.width)) markNeedsPaint();
    }

    void paint(Canvas& canvas, Point origin) override {
        Rect box = Rect::fromOriginSize(origin, size());
        paintRows(canvas, origin, box);
        paintFocusRing(*this, canvas, box, 0);
    }

private:
    void paintRowsIn(Canvas& canvas, Point origin, Rect box) {
        for (auto& [index, row] : rows_) {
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
            double scrolled = std::round(offset_ * s) / s;
            canvas.pushScroll(box, scrolled, *background);
            paintRowsIn(canvas, origin + Point{0, float(offset_ - scrolled)}, box);
            canvas.popScroll();
        } else {
            paintRowsIn(canvas, origin, box);
        }
        if (list().scrollbar && maxExtent_ > 0) {
            scrollbar_.paint(canvas, origin, *this, viewport_.width, *theme().data.scrollbarThumb,
                             pipelineRef().isHovered(this));
        }
    }

protected:
    void didMount() override {
        if (auto* c = list().controller) {
            offset_ = c->initialOffset();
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
        refreshRows_ = true;
    }
    void willUnmount() override {
        if (list().controller) list().controller->detach(this);
        for (auto& [index, row] : rows_) row->unmount();
        rows_.clear();
    }

    Size performLayout(const BoxConstraints& c) override {
        const ListView& w = list();
        viewport_ = c.biggest();
        if (!c.hasBoundedHeight()) viewport_.height = c.minHeight;
        float rowWidth = std::max(0.0f, viewport_.width - (w.scrollbar ? Scrollbar::kGutter : 0));

        if (rowWidth != rowWidth_ || (w.itemExtent && *w.itemExtent != extents_.estimate())) {
            // Wrapped rows change height with the width: measure again.
            rowWidth_ = rowWidth;
            extents_.reset(w.itemCount, w.itemExtent.value_or(extents_.size() ? extents_.estimate() : kFallbackRowHeight));
            estimated_ = w.itemExtent.has_value();
        } else if (extents_.size() != w.itemCount) {
            extents_.resize(w.itemCount);
        }
        dropRowsFrom(w.itemCount);

        // Placing rows can change the heights above the view (rows measured
        // for the first time); keep the row at the top of the view where it
        // was, and a view that was at the end at the end. A round that
        // measures no new height ends it; three at most settle it, as the
        // later ones mostly see rows that are measured already.
        // (Rows added since the last layout do not count: a list that grows
        // keeps its offset unless its owner jumps to the new end.)
        bool atEnd = offset_ >= maxExtent_ && maxExtent_ > 0 && w.itemCount == laidOutCount_;
        laidOutCount_ = w.itemCount;
        for (int round = 0; round < 3; ++round) {
            double total = extents_.total();
            maxExtent_ = std::max(0.0, total - viewport_.height);
            if (atEnd) offset_ = maxExtent_;
            offset_ = std::clamp(offset_, 0.0, maxExtent_);
            std::size_t anchor = extents_.rowAt(offset_);
            double anchorShift = w.itemCount ? offset_ - extents_.prefix(anchor) : 0;
            bool changed = placeRows(rowWidth);
            if (!changed) break;
            if (!atEnd && w.itemCount) offset_ = extents_.prefix(anchor) + anchorShift;
        }
        if (w.centerWhenFits) {
            double total = extents_.total();
            if (total < viewport_.height) {
                float shift = static_cast<float>((viewport_.height - total) / 2);
                for (auto& [index, row] : rows_) row->setOffset({row->offset().x, row->offset().y + shift});
            }
        }
        refreshRows_ = false;
        refreshed_.clear();
        return viewport_;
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
        double top = std::max(0.0, offset_ - w.cacheExtent);
        double bottom = offset_ + viewport_.height + w.cacheExtent;
        std::size_t first = extents_.rowAt(top);
        bool changed = false;
        double y = extents_.prefix(first);
        std::size_t i = first;
        BoxConstraints rowConstraints{rowWidth, rowWidth, 0, kInfinity};
        for (; i < count && (y < bottom || i == first); ++i) {
            Element& row = rowFor(i);
            Size s = row.layout(w.itemExtent ? BoxConstraints::tightFor(rowWidth, *w.itemExtent) : rowConstraints);
            if (!estimated_) {
                // The first measured row sets the estimate of every row not
                // measured yet.
                estimated_ = true;
                extents_.reset(count, s.height > 0 ? s.height : kFallbackRowHeight);
                y = extents_.prefix(first);
                // Every height so far was a guess: the range must be worked
                // out again, also when this row is the only one.
                changed = true;
            }
            if (extents_.height(i) != s.height) {
                changed = true;
                extents_.set(i, s.height);
            }
            row.setOffset({0, static_cast<float>(y - offset_)});
            y += s.height;
        }
        dropRowsOutside(first, i);
        return changed;
    }

    Element& rowFor(std::size_t i) {
        auto found = rows_.find(i);
        if (found != rows_.end()) {
            if (refreshRows_ && !refreshed_.contains(i)) {
                Widget widget = list().itemBuilder(i);
                refreshed_.insert(i);
                updateRow(found->second, widget);
            }
            return *found->second;
        }
        Widget widget = list().itemBuilder(i);
        std::unique_ptr<Element> row;
        updateRow(row, widget);
        refreshed_.insert(i);
        return *rows_.emplace(i, std::move(row)).first->second;
    }

    void updateRow(std::unique_ptr<Element>& slot, const Widget& widget) {
        // An empty row widget still needs an element to measure.
        updateChild(slot, widget ? widget : Widget(SizedBox{}));
    }

    void dropRowsOutside(std::size_t first, std::size_t end) {
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (it->first < first || it->first >= end) {
                it->second->unmount();
                it = rows_.erase(it);
            } else {
                ++it;
            }
        }
    }
    void dropRowsFrom(std::size_t count) {
        for (auto it = rows_.lower_bound(count); it != rows_.end();) {
            it->second->unmount();
            it = rows_.erase(it);
        }
    }

    std::map<std::size_t, std::unique_ptr<Element>> rows_;
    std::set<std::size_t> refreshed_;
    ExtentIndex extents_;
    bool estimated_ = false;
    bool refreshRows_ = false;
    float rowWidth_ = -1;
    std::size_t laidOutCount_ = 0;
    Size viewport_{};
    double offset_ = 0;
    double maxExtent_ = 0;
    Scrollbar scrollbar_;
};

}  // namespace

std::unique_ptr<Element> makeElement(const ListView&) { return std::make_unique<ListViewElement>(); }

}  // namespace ui
