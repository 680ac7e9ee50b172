#pragma once

#include <d2d1.h>

#include <span>
#include <vector>

#include "render/render_system.h"
#include "ui/render/geometry.h"

namespace ui::render {

// Moves pixels within a surface that draws into a WIC picture, as a frame
// that scrolls an area asks: the pixels are read from the picture, which
// holds the last frame, before the frame begins (the picture must not be
// locked while its target draws), and drawn at their new places once it
// has begun, before anything else.
class PixelMoves {
public:
    // Before BeginDraw; false when the pixels cannot be read.
    bool read(IWICBitmap* picture, ID2D1RenderTarget* target, std::span<const PixelMove> moves);
    // After BeginDraw.
    void draw(ID2D1RenderTarget* target);
    // The target is gone, and its bitmaps with it.
    void reset() {
        _pieces.clear();
        _count = 0;
    }

private:
    struct Piece {
        ComPtr<ID2D1Bitmap> bitmap;  // at least the size of `to`, kept for later frames
        PixelRect to;
    };
    std::vector<Piece> _pieces;
    std::size_t _count = 0;  // pieces read for this frame
};

}  // namespace ui::render
