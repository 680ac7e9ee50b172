#pragma once

#include <d2d1.h>

#include <cstdint>
#include <vector>

#include "render/render_system.h"
#include "ui/render/image.h"

namespace ui {

struct Image::Impl {
    render::ComPtr<IWICBitmap> source;  // 32bpp premultiplied BGRA
    int width = 0;
    int height = 0;
    // Different for every decoded picture, for telling pictures apart.
    std::uint64_t serial = 0;

    // Device copies, per render target and size: the full-size picture and
    // filtered down-scaled copies. A handful at most (window and off-screen
    // targets, one or two sizes each); the oldest is dropped first.
    struct DeviceCopy {
        std::uint64_t targetId = 0;
        int width = 0;
        int height = 0;
        render::ComPtr<ID2D1Bitmap> bitmap;
    };
    std::vector<DeviceCopy> copies;

    // The picture scaled to width × height (its own size for none), made for
    // `target`; nullptr on failure.
    ID2D1Bitmap* deviceCopy(ID2D1RenderTarget* target, std::uint64_t targetId, int width, int height);
};

}  // namespace ui
