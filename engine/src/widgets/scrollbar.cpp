/*
 * Turns a scroll position into a thumb rectangle, and pointer input back into a scroll position.
 * Hit testing, dragging and painting take their geometry from the same calculation, so the thumb
 * that is drawn is the one that can be grabbed. A press on the thumb records where the drag began,
 * and later moves are measured from there until the release.
 */
#include "widgets/scrollbar.h"

#include <algorithm>

#include "ui/render/canvas.h"

namespace ui {

Rect Scrollbar::thumbRect(const ScrollPosition& position, float viewWidth) {
    float view = position.viewportExtent();
    double maxExtent = position.maxScrollExtent();
    double total = maxExtent + view;
    // The thumb is to the view as the view is to the whole content: a view of 400 with a scroll
    // extent of 1200 gives 400 * 400 / 1600 = 100.
    float h = std::max(kMinThumb, float(view * view / std::max(1.0, total)));
    // Applied after the minimum, so a view shorter than kMinThumb gets a thumb of its own height.
    h = std::min(h, view);
    // The thumb travels view - h while the offset travels maxExtent: offset 600 of 1200 puts a
    // thumb of 100 at 150 in a view of 400. With nothing to scroll it stays at the top, without a
    // division by zero.
    float y = maxExtent > 0 ? float((view - h) * position.offset() / maxExtent) : 0;
    return {viewWidth - (kGutter + kThickness) / 2, y, kThickness, h};
}

bool Scrollbar::handlePointer(const PointerEvent& e, ScrollPosition& position, float viewWidth) {
    double maxExtent = position.maxScrollExtent();
    Rect thumb = thumbRect(position, viewWidth);
    if (e.phase == PointerPhase::down) {
        if (e.position.x < viewWidth - kGutter) return false;
        if (thumb.contains(e.position)) {
            _dragFrom = e.position.y;
            _dragOffset = position.offset();
            _dragging = true;
        } else {
            double step = e.position.y < thumb.y ? -pageStep(position) : pageStep(position);
            position.jumpTo(std::clamp(position.offset() + step, 0.0, maxExtent));
        }
    } else if (e.phase == PointerPhase::move && _dragging) {
        float track = position.viewportExtent() - thumb.height;
        if (track > 0) {
            // Measured from the press and not from the last move, so a pointer that overshoots an
            // end picks the thumb up again at the same spot. With a track of 300 and an extent of
            // 1200, 10 down scrolls by 40.
            position.jumpTo(std::clamp(_dragOffset + (e.position.y - _dragFrom) * maxExtent / track, 0.0, maxExtent));
        }
    } else if (e.phase == PointerPhase::up) {
        _dragging = false;
    }
    return true;
}

void Scrollbar::paint(Canvas& canvas, Point origin, const ScrollPosition& position, float viewWidth, Color color,
                      bool highlighted) const {
    Rect thumb = thumbRect(position, viewWidth).translated(origin.x, origin.y);
    if (_dragging || highlighted) color = color.withOpacity(1.6f);
    canvas.fillRoundRect(thumb, kThickness / 2, color);
}

}  // namespace ui
