#include <algorithm>
#include <cmath>

#include "render/canvas_impl.h"
#include "render/paint_record.h"

// The recording side of Canvas: instead of drawing, it notes what each
// operation would draw and where, so that two frames' records tell which
// pixels differ.

namespace ui {

using render::Hasher;

Canvas::Canvas(PaintRecord& record, Size logicalSize, float dpi)
    : target_(nullptr), dpi_(dpi), targetId_(0), impl_(std::make_unique<Impl>()) {
    impl_->record = &record;
    impl_->recordSize = logicalSize;
    float s = scale();
    impl_->clips.push_back({0, 0, int(std::ceil(logicalSize.width * s - 0.001f)),
                            int(std::ceil(logicalSize.height * s - 0.001f))});
    impl_->drawable.push_back(impl_->clips.back());
    impl_->states.push_back(Hasher().value());
}

Canvas::KeyPoint Canvas::keyPoint(Point p) const {
    double unit = 64.0 * scale();
    auto q = [unit](double v) { return std::int64_t(std::llround(std::clamp(v * unit, -1e15, 1e15))); };
    return {q(double(p.x) + offset_.x), q(double(p.y) + offset_.y + impl_->keyShift)};
}

Canvas::KeyRect Canvas::keyRect(Rect rect) const {
    KeyPoint from = keyPoint(rect.origin()), to = keyPoint({rect.right(), rect.bottom()});
    return {from[0], from[1], to[0], to[1]};
}

void Canvas::recordOperation(Rect bounds, std::uint64_t key, PixelRect untouched) {
    PixelRect device = deviceBounds(bounds);
    PixelRect touched = device.intersected(impl_->clips.back());
    if (touched.isEmpty()) return;
    int scroll = impl_->scrolls.empty() ? -1 : impl_->scrolls.front().index;
    PixelRect content;
    if (scroll >= 0) {
        content = device;
        for (std::size_t k = impl_->scrolls.front().depth; k < impl_->pushed.size(); ++k) {
            content = content.intersected(impl_->pushed[k]);
        }
    }
    impl_->record->ops.push_back({Hasher(impl_->states.back()).add(key).value(), touched, untouched, scroll, content});
}

void Canvas::recordPush(Rect bounds, std::uint64_t key, PixelRect drawable) {
    impl_->pushed.push_back(deviceBounds(bounds));
    impl_->clips.push_back(impl_->pushed.back().intersected(impl_->clips.back()));
    impl_->drawable.push_back(drawable.intersected(impl_->drawable.back()));
    impl_->states.push_back(Hasher(impl_->states.back()).add(key).value());
    impl_->stack.push_back({.kind = Impl::Entry::Kind::recorded});
}

void Canvas::popRecorded() {
    impl_->clips.pop_back();
    impl_->pushed.pop_back();
    impl_->drawable.pop_back();
    impl_->states.pop_back();
    impl_->stack.pop_back();
}

int Canvas::recordScroll(Rect viewport, double scrolled, Color background, PixelRect drawable) {
    float s = scale();
    PixelRect view = pixelsOf(render::snapRect(viewport, offset_, s));
    double shift = scrolled * s;
    int offset = int(std::lround(std::clamp(shift, -1e9, 1e9)));
    bool movable =
        background.a() == 255 && std::abs(shift - offset) < 0.01 && !view.isEmpty() && drawable.contains(view);
    int index = int(impl_->record->scrolls.size());
    impl_->record->scrolls.push_back({.key = Hasher(impl_->states.back()).add(view).value(),
                                      .viewport = view,
                                      .offset = offset,
                                      .movable = movable,
                                      .end = impl_->record->ops.size()});
    return index;
}

}  // namespace ui
