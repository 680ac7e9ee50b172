#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ui/render/geometry.h"

namespace ui {

// What one frame draws, without drawing it: every drawing operation with a
// key for everything that decides its pixels (what it draws, where, in which
// colour, under which clips and opacities) and the surface pixels it can
// touch. Two frames whose records hold the same operations in the same order
// show the same pixels; where they differ is what a frame must repaint.
//
// Operations drawn in a scrolling area (Canvas::pushScroll) are keyed by
// where they lie in the scrolled content, not on the surface: a later frame
// that shows the same content scrolled by whole pixels finds them again, and
// can move their pixels instead of drawing them.
struct PaintRecord {
    struct Op {
        std::uint64_t key = 0;
        PixelRect bounds;
        // Pixels inside `bounds` that the operation leaves alone (the inside
        // of a stroked outline).
        PixelRect untouched;
        // The scrolling area it was drawn in (an index into `scrolls`), or -1.
        int scroll = -1;
        // In a scrolling area: the bounds clipped only by what was pushed
        // inside the area, not by its viewport. Moved by the same whole
        // pixels, the operation draws the same pixels wherever the viewport
        // cuts it, so two frames compare it by these.
        PixelRect contentBounds;
    };
    struct Scroll {
        // Where the area lies and under which clips: the same area in two
        // frames has the same key.
        std::uint64_t key = 0;
        // The pixels it shows.
        PixelRect viewport;
        // How far its content is scrolled, in whole pixels.
        int offset = 0;
        // Whether its pixels can be moved: it paints an opaque background
        // over its whole viewport, nothing clips or fades it, and its offset
        // is a whole number of pixels.
        bool movable = false;
        // Its operations (those whose `scroll` names it) all come before
        // this index of `ops`.
        std::size_t end = 0;
    };
    std::vector<Op> ops;
    std::vector<Scroll> scrolls;
};

namespace render {

// A 64-bit FNV-1a hash over the bytes of plain values and strings.
class Hasher {
public:
    explicit Hasher(std::uint64_t seed = 0xcbf29ce484222325ull) : _value(seed) {}
    Hasher& bytes(const void* data, std::size_t size) {
        auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) _value = (_value ^ p[i]) * 0x100000001b3ull;
        return *this;
    }
    template <class T>
        requires std::is_trivially_copyable_v<T>
    Hasher& add(const T& v) {
        return bytes(&v, sizeof v);
    }
    Hasher& add(std::string_view text) {
        add(text.size());
        return bytes(text.data(), text.size());
    }
    std::uint64_t value() const { return _value; }

private:
    std::uint64_t _value;
};

// What a frame must do to turn the pixels of one record into those of the
// next: move `moves` (scrolled areas found in both, when the surface can
// move pixels), then repaint `areas`.
struct FrameChanges {
    std::vector<PixelMove> moves;
    std::vector<PixelRect> areas;
};

// The changes between two frames' records on `surface`, with the areas
// merged into a few rectangles. An operation found in both (same key and
// bounds, after the move of its scrolling area) needs no repaint unless its
// order against the others changed; one found in only one of them marks its
// bounds. Without `movePixels`, a scrolled area is repainted where it
// changed.
FrameChanges frameChanges(const PaintRecord& before, const PaintRecord& after, PixelRect surface, bool movePixels);

// Merges rectangles whose common bounds add only a narrow band of pixels
// around them, then the pairs that add the fewest until at most `maxCount`
// remain.
std::vector<PixelRect> mergeAreas(std::vector<PixelRect> areas, std::size_t maxCount);

}  // namespace render
}  // namespace ui
