#pragma once

#include <algorithm>
#include <cmath>

namespace ui {

// Positions and sizes are in logical pixels (1/96 inch) unless a name says
// physical. The surfaces scale logical pixels to the target's DPI.

struct Point {
    float x = 0;
    float y = 0;

    friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr bool operator==(Point, Point) = default;
};

struct Size {
    float width = 0;
    float height = 0;

    friend constexpr bool operator==(Size, Size) = default;
};

// Distances from the four edges of a box, inwards.
struct EdgeInsets {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    static constexpr EdgeInsets all(float v) { return {v, v, v, v}; }
    static constexpr EdgeInsets symmetric(float horizontal, float vertical) {
        return {horizontal, vertical, horizontal, vertical};
    }
    constexpr float horizontal() const { return left + right; }
    constexpr float vertical() const { return top + bottom; }
    friend constexpr bool operator==(EdgeInsets, EdgeInsets) = default;
};

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    static constexpr Rect fromLTRB(float l, float t, float r, float b) { return {l, t, r - l, b - t}; }
    static constexpr Rect fromOriginSize(Point o, Size s) { return {o.x, o.y, s.width, s.height}; }

    constexpr float left() const { return x; }
    constexpr float top() const { return y; }
    constexpr float right() const { return x + width; }
    constexpr float bottom() const { return y + height; }
    constexpr Point origin() const { return {x, y}; }
    constexpr Size size() const { return {width, height}; }
    constexpr Point center() const { return {x + width / 2, y + height / 2}; }
    constexpr bool isEmpty() const { return width <= 0 || height <= 0; }

    // Half-open: the right and bottom edges belong to the neighbour.
    constexpr bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
    constexpr Rect translated(float dx, float dy) const { return {x + dx, y + dy, width, height}; }
    constexpr Rect deflated(EdgeInsets e) const {
        return {x + e.left, y + e.top, std::max(0.0f, width - e.horizontal()), std::max(0.0f, height - e.vertical())};
    }
    constexpr Rect inflated(float d) const { return {x - d, y - d, width + 2 * d, height + 2 * d}; }
    // The overlap of two rectangles; empty (zero size) when they do not meet.
    constexpr Rect intersected(Rect o) const {
        float l = std::max(x, o.x), t = std::max(y, o.y);
        float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return r > l && b > t ? fromLTRB(l, t, r, b) : Rect{l, t, 0, 0};
    }
    friend constexpr bool operator==(Rect, Rect) = default;
};

// A rectangle of whole physical pixels of a surface, half-open like Rect.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr long long area() const { return isEmpty() ? 0 : (long long)width() * height(); }
    constexpr bool intersects(PixelRect o) const {
        return !isEmpty() && !o.isEmpty() && left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    constexpr PixelRect intersected(PixelRect o) const {
        PixelRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
        return r.isEmpty() ? PixelRect{} : r;
    }
    // The smallest rectangle holding both; an empty one adds nothing.
    constexpr PixelRect united(PixelRect o) const {
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    constexpr bool contains(PixelRect o) const {
        return o.isEmpty() || (left <= o.left && top <= o.top && right >= o.right && bottom >= o.bottom);
    }
    constexpr PixelRect translated(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    friend constexpr bool operator==(PixelRect, PixelRect) = default;
};

// The physical pixels that a `logical` size from the origin covers at
// `scale` (DPI / 96): a partly covered pixel counts, a float's rounding
// error above an exact size does not.
inline PixelRect coveredPixels(Size logical, float scale) {
    return {0, 0, int(std::ceil(logical.width * scale - 0.001f)), int(std::ceil(logical.height * scale - 0.001f))};
}

// Pixels a frame moves within its surface before it paints: those of
// from() move `dy` rows down (up when negative) and land in `to`. A scrolled
// view moves what it showed instead of drawing it again.
struct PixelMove {
    PixelRect to;
    int dy = 0;
    constexpr PixelRect from() const { return to.translated(0, -dy); }
    friend constexpr bool operator==(PixelMove, PixelMove) = default;
};

}  // namespace ui
