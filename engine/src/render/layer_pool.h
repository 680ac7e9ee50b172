#pragma once

#include <d2d1.h>

#include <cstdint>

#include "render/render_system.h"

namespace ui::render {

// Off-screen targets for the canvas's layers (rounded clips, opacity), kept
// between frames per surface target so a steady frame allocates none.
// All are made from the surface's own target, so their bitmaps can be drawn
// on it and on each other.

// A target of at least width × height physical pixels, at the DPI of
// `surfaceTarget`, not drawing: a pooled one of `targetId` when one is large
// enough, else a new one.
ComPtr<ID2D1BitmapRenderTarget> acquireLayerTarget(ID2D1RenderTarget* surfaceTarget, std::uint64_t targetId,
                                                   UINT32 width, UINT32 height);
void recycleLayerTarget(std::uint64_t targetId, ComPtr<ID2D1BitmapRenderTarget> target);
// When the surface target goes away.
void releaseLayerTargets(std::uint64_t targetId);

}  // namespace ui::render
