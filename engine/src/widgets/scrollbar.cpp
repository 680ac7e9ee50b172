#include "widgets/scrollbar.h"

#include <algorithm>

#include "ui/render/canvas.h"

namespace ui {

Rect Scrollbar::thumbRect(const ScrollPosition& position, float viewWidth) {
    float view = position.viewportExtent();
    double maxExtent = position.maxScrollExtent();
    double total = maxExtent + view;
    float h = std::max(kMinThumb, float(view * view / std::max(1.0, total)));
    h = std::min(h, view);
    float y = maxExtent > 0 ? float((view - h) * position.offset() / maxExtent) : 0;
    return {viewWidth - (kGutter + kThickness) / 2, y, kThickness, h};
}

bool Scrollbar::handlePointer(const PointerEvent& e, ScrollPosition& position, float viewWidth) {
    double maxExtent = position.maxScrollExtent();
    Rect thumb = thumbRect(position, viewWidth);
    if (e.phase == PointerPhase::down) {
        if (e.position.x < viewWidth - kGutter) return false;
        if (thumb.contains(e.position)) {
            dragFrom_ = e.position.y;
            dragOffset_ = position.offset();
            dragging_ = true;
        } else {
            double step = e.position.y < thumb.y ? -pageStep(position) : pageStep(position);
            position.jumpTo(std::clamp(position.offset() + step, 0.0, maxExtent));
        }
    } else if (e.phase == PointerPhase::move && dragging_) {
        float track = position.viewportExtent() - thumb.height;
        if (track > 0) {
            position.jumpTo(std::clamp(dragOffset_ + (e.position.y - dragFrom_) * maxExtent / track, 0.0, maxExtent));
        }
    } else if (e.phase == PointerPhase::up) {
        dragging_ = false;
    }
    return true;
}

void Scrollbar::paint(Canvas& canvas, Point origin, const ScrollPosition& position, float viewWidth, Color color,
                      bool highlighted) const {
    Rect thumb = thumbRect(position, viewWidth).translated(origin.x, origin.y);
    if (dragging_ || highlighted) color = color.withOpacity(1.6f);
    canvas.fillRoundRect(thumb, kThickness / 2, color);
}

}  // namespace ui
