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
struct PaintRecord {
    struct Op {
        std::uint64_t key = 0;
        PixelRect bounds;
    };
    std::vector<Op> ops;
};

namespace render {

// A 64-bit FNV-1a hash over the bytes of plain values and strings.
class Hasher {
public:
    explicit Hasher(std::uint64_t seed = 0xcbf29ce484222325ull) : value_(seed) {}
    Hasher& bytes(const void* data, std::size_t size) {
        auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 0x100000001b3ull;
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
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_;
};

// The areas of `surface` that differ between two frames' records, merged
// into a few rectangles. An operation found in both (same key and bounds)
// needs no repaint unless its order against the others changed; one found
// in only one of them marks its bounds.
std::vector<PixelRect> changedAreas(const PaintRecord& before, const PaintRecord& after, PixelRect surface);

// Merges overlapping or nearly touching rectangles until at most
// `maxCount` remain (the last ones merged into their common bounds).
std::vector<PixelRect> mergeAreas(std::vector<PixelRect> areas, std::size_t maxCount);

}  // namespace render
}  // namespace ui
