#pragma once

#include "ui/core/input.h"
#include "ui/render/color.h"
#include "ui/render/geometry.h"
#include "ui/widgets/list_view.h"

namespace ui {

class Canvas;

// The scrollbar of a vertically scrolling view: a thumb in a gutter along the
// view's right edge that shows which part of the content is in view, moves
// with a drag and pages with a click on the track. The view hands it the
// pointer events it gets and paints it over its content; it keeps only the
// state of a drag, and reads and moves the view's position.
class Scrollbar {
public:
    // The width of the gutter, which the view's content leaves free.
    static constexpr float kGutter = 10;
    static constexpr float kThickness = 6;
    static constexpr float kMinThumb = 24;

    // A page keeps a tenth of the view in sight, for reading on.
    static double pageStep(const ScrollPosition& position) { return position.viewportExtent() * 0.9; }

    // The thumb, in the coordinates of a view `viewWidth` wide.
    static Rect thumbRect(const ScrollPosition& position, float viewWidth);

    // A left-button event in the view's coordinates, with something to
    // scroll. Returns whether it concerned the scrollbar (and so its look).
    bool handlePointer(const PointerEvent& event, ScrollPosition& position, float viewWidth);
    bool dragging() const { return _dragging; }

    // Paints the thumb for a view whose top-left corner is at `origin`;
    // brighter while dragged or `highlighted`.
    void paint(Canvas& canvas, Point origin, const ScrollPosition& position, float viewWidth, Color color,
               bool highlighted) const;

private:
    bool _dragging = false;
    float _dragFrom = 0;
    double _dragOffset = 0;
};

}  // namespace ui
