#pragma once

#include <algorithm>
#include <limits>

#include "ui/render/geometry.h"

namespace ui {

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// What a parent allows a child to be: a range of widths and heights. The
// child picks a size inside it and the parent places the child. A maximum of
// kInfinity means "unbounded" (a column's children along its main axis).
struct BoxConstraints {
    float minWidth = 0;
    float maxWidth = kInfinity;
    float minHeight = 0;
    float maxHeight = kInfinity;

    static constexpr BoxConstraints tight(Size s) { return {s.width, s.width, s.height, s.height}; }
    static constexpr BoxConstraints loose(Size s) { return {0, s.width, 0, s.height}; }
    static constexpr BoxConstraints tightFor(float width, float height) { return {width, width, height, height}; }

    constexpr bool hasBoundedWidth() const { return maxWidth < kInfinity; }
    constexpr bool hasBoundedHeight() const { return maxHeight < kInfinity; }
    constexpr bool isTight() const { return minWidth >= maxWidth && minHeight >= maxHeight; }

    constexpr float constrainWidth(float w) const { return std::clamp(w, minWidth, std::max(minWidth, maxWidth)); }
    constexpr float constrainHeight(float h) const { return std::clamp(h, minHeight, std::max(minHeight, maxHeight)); }
    constexpr Size constrain(Size s) const { return {constrainWidth(s.width), constrainHeight(s.height)}; }
    // The smallest size allowed.
    constexpr Size smallest() const { return {minWidth, minHeight}; }
    // The largest size allowed, where it is bounded; the smallest elsewhere.
    constexpr Size biggest() const {
        return {hasBoundedWidth() ? maxWidth : minWidth, hasBoundedHeight() ? maxHeight : minHeight};
    }

    // Same maxima, no minima.
    constexpr BoxConstraints loosen() const { return {0, maxWidth, 0, maxHeight}; }
    // Shrunk by insets on every side (never below zero).
    constexpr BoxConstraints deflate(EdgeInsets e) const {
        float h = e.horizontal(), v = e.vertical();
        float minW = std::max(0.0f, minWidth - h), minH = std::max(0.0f, minHeight - v);
        return {minW, std::max(minW, maxWidth - h), minH, std::max(minH, maxHeight - v)};
    }
    // These constraints kept inside `outer`.
    constexpr BoxConstraints enforce(const BoxConstraints& outer) const {
        return {std::clamp(minWidth, outer.minWidth, outer.maxWidth), std::clamp(maxWidth, outer.minWidth, outer.maxWidth),
                std::clamp(minHeight, outer.minHeight, outer.maxHeight),
                std::clamp(maxHeight, outer.minHeight, outer.maxHeight)};
    }
    // The same but with a fixed width or height where given.
    constexpr BoxConstraints tighten(float width, float height) const {
        BoxConstraints c = *this;
        if (width >= 0) c.minWidth = c.maxWidth = constrainWidth(width);
        if (height >= 0) c.minHeight = c.maxHeight = constrainHeight(height);
        return c;
    }

    friend constexpr bool operator==(const BoxConstraints&, const BoxConstraints&) = default;
};

// A point inside a box, from (-1, -1) at the top-left corner through (0, 0)
// at the centre to (1, 1) at the bottom-right corner.
struct Alignment {
    float x = 0;
    float y = 0;

    static constexpr Alignment topLeft() { return {-1, -1}; }
    static constexpr Alignment topCenter() { return {0, -1}; }
    static constexpr Alignment topRight() { return {1, -1}; }
    static constexpr Alignment centerLeft() { return {-1, 0}; }
    static constexpr Alignment center() { return {0, 0}; }
    static constexpr Alignment centerRight() { return {1, 0}; }
    static constexpr Alignment bottomLeft() { return {-1, 1}; }
    static constexpr Alignment bottomCenter() { return {0, 1}; }
    static constexpr Alignment bottomRight() { return {1, 1}; }

    // Where a child of size `inner` goes inside `outer`.
    constexpr Point place(Size outer, Size inner) const {
        return {(outer.width - inner.width) * (x + 1) / 2, (outer.height - inner.height) * (y + 1) / 2};
    }
    friend constexpr bool operator==(Alignment, Alignment) = default;
};

}  // namespace ui
