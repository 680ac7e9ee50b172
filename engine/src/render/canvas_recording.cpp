/*
 * Keeps parallel stacks of clips, exactly drawable pixels and hashed state in Impl, and turns them
 * into entries of the PaintRecord. The constructor lays down base entries for the whole surface,
 * recordPush and popRecorded grow and shrink the stacks together, and recordOperation reads their
 * tops. Each recordPush therefore needs one popRecorded, in nested order.
 */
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
    : _target(nullptr), _dpi(dpi), _targetId(0), _impl(std::make_unique<Impl>()) {
    _impl->record = &record;
    _impl->recordSize = logicalSize;
    // These base entries let back() be read before anything is pushed. `pushed` gets none, so it
    // stays one shorter than `clips`.
    _impl->clips.push_back(coveredPixels(logicalSize, scale()));
    _impl->drawable.push_back(_impl->clips.back());
    _impl->states.push_back(Hasher().value());
}

Canvas::KeyPoint Canvas::keyPoint(Point p) const {
    // Keys count in 64ths of a physical pixel: at a scale of 1.5, a logical 10 becomes 960. The
    // clamp keeps llround within 64 bits.
    double unit = 64.0 * scale();
    auto q = [unit](double v) { return std::int64_t(std::llround(std::clamp(v * unit, -1e15, 1e15))); };
    return {q(double(p.x) + _offset.x), q(double(p.y) + _offset.y + _impl->keyShift)};
}

Canvas::KeyRect Canvas::keyRect(Rect rect) const {
    KeyPoint from = keyPoint(rect.origin()), to = keyPoint({rect.right(), rect.bottom()});
    return {from[0], from[1], to[0], to[1]};
}

void Canvas::recordOperation(Rect bounds, std::uint64_t key, PixelRect untouched) {
    PixelRect device = deviceBounds(bounds);
    PixelRect touched = device.intersected(_impl->clips.back());
    if (touched.isEmpty()) return;
    int scroll = _impl->scrolls.empty() ? -1 : _impl->scrolls.front().index;
    PixelRect content;
    if (scroll >= 0) {
        content = device;
        // Starting at the depth of the outermost area leaves out its viewport's clip, so `content`
        // also covers what is scrolled out of view.
        for (std::size_t k = _impl->scrolls.front().depth; k < _impl->pushed.size(); ++k) {
            content = content.intersected(_impl->pushed[k]);
        }
    }
    _impl->record->ops.push_back({Hasher(_impl->states.back()).add(key).value(), touched, untouched, scroll, content});
}

void Canvas::recordPush(Rect bounds, std::uint64_t key, PixelRect drawable) {
    _impl->pushed.push_back(deviceBounds(bounds));
    _impl->clips.push_back(_impl->pushed.back().intersected(_impl->clips.back()));
    _impl->drawable.push_back(drawable.intersected(_impl->drawable.back()));
    // Chained onto the state below, so the same operation under different clips gets different
    // keys.
    _impl->states.push_back(Hasher(_impl->states.back()).add(key).value());
    _impl->stack.push_back({.kind = Impl::Entry::Kind::recorded});
}

void Canvas::popRecorded() {
    _impl->clips.pop_back();
    _impl->pushed.pop_back();
    _impl->drawable.pop_back();
    _impl->states.pop_back();
    _impl->stack.pop_back();
}

int Canvas::recordScroll(Rect viewport, double scrolled, Color background, PixelRect drawable) {
    float s = scale();
    PixelRect view = pixelsOf(render::snapRect(viewport, _offset, s));
    double shift = scrolled * s;
    int offset = int(std::lround(std::clamp(shift, -1e9, 1e9)));
    // Movable needs a whole-pixel shift: 10.5 scrolled at scale 2 gives 21, but at 1.5 it gives
    // 15.75, which is 0.25 from 16.
    bool movable =
        background.a() == 255 && std::abs(shift - offset) < 0.01 && !view.isEmpty() && drawable.contains(view);
    int index = int(_impl->record->scrolls.size());
    // The key leaves the scroll offset out, so scrolling alone does not change it.
    _impl->record->scrolls.push_back({.key = Hasher(_impl->states.back()).add(view).value(),
                                      .viewport = view,
                                      .offset = offset,
                                      .movable = movable,
                                      .end = _impl->record->ops.size()});
    return index;
}

}  // namespace ui
