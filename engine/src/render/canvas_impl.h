#pragma once

#include <d2d1.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "render/render_system.h"
#include "ui/render/canvas.h"

// What a canvas keeps while it draws or records, shared by the files that
// make up Canvas: the Direct2D drawing and the recording of a frame.

namespace ui {
namespace render {

// Thin shapes (rules, borders) keep their thickness when snapped; anything
// at least this many logical pixels across snaps each edge on its own.
constexpr float kThinLimit = 2.0f;

// Moves the edges of `r` onto whole physical pixels (in the current
// translation) so fills and rules have no blurred edges.
inline Rect snapRect(Rect r, Point offset, float s) {
    auto snapSpan = [s](float start, float length, float origin) {
        float a = (start + origin) * s, len = length * s;
        if (length > 0 && length < kThinLimit) {
            // Keep the thickness whole and place it around the same centre.
            float thick = std::max(1.0f, std::round(len));
            float from = std::round(a + len / 2 - thick / 2);
            return std::pair{from / s - origin, thick / s};
        }
        float from = std::round(a), to = std::round(a + len);
        return std::pair{from / s - origin, (to - from) / s};
    };
    auto [x, w] = snapSpan(r.x, r.width, offset.x);
    auto [y, h] = snapSpan(r.y, r.height, offset.y);
    return {x, y, w, h};
}

}  // namespace render

struct Canvas::Impl {
    // A pushed clip or layer.
    struct Entry {
        // `skip`: a clip or layer that misses the paint area, whose contents
        // are skipped; `recorded`: a clip or layer of a recording canvas.
        enum class Kind { clipRect, layer, passThrough, skip, recorded } kind;
        render::ComPtr<ID2D1BitmapRenderTarget> layer;
        ID2D1RenderTarget* parent = nullptr;
        UINT32 left = 0, top = 0, width = 0, height = 0;  // in the parent, physical pixels
        float opacity = 1;
        float radius = 0;
        Rect shape;  // the rounded clip, in the parent's untranslated logical pixels
        Point offset;  // the parent's translation
    };

    ID2D1RenderTarget* surfaceTarget = nullptr;
    render::ComPtr<ID2D1SolidColorBrush> brush;
    std::vector<Entry> stack;

    // Where the current target's top-left pixel lies on the surface (a
    // layer's target is a part of it).
    Point origin;
    // While painting only a part of the surface: that part, and how many of
    // the open clips and layers miss it.
    std::optional<PixelRect> area;
    int skipping = 0;

    // Recording: where operations are noted, the surface size, and for each
    // open clip or layer, the surface pixels still drawable and a key of
    // everything pushed so far.
    PaintRecord* record = nullptr;
    Size recordSize;
    std::vector<PixelRect> clips;
    std::vector<std::uint64_t> states;
    // For each open clip or layer, the surface pixels that show what is
    // drawn exactly as drawn.
    std::vector<PixelRect> drawable;
    // For each open clip or layer, the pixels it alone lets through.
    std::vector<PixelRect> pushed;

    // Open scrolling areas: how far each is scrolled, and its entry in the
    // record (-1 inside another one, whose content it then is, or when not
    // recording). Keys inside them add up their offsets.
    struct ScrollArea {
        double scrolled;
        int index;
        // The clips and layers open outside it (its viewport's included).
        std::size_t depth = 0;
    };
    std::vector<ScrollArea> scrolls;
    double keyShift = 0;

    // The one solid brush of the current target, in `color`.
    ID2D1SolidColorBrush* paint(ID2D1RenderTarget* target, Color color);
};

}  // namespace ui
