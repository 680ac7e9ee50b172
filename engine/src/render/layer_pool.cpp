/*
 * Keeps idle off-screen render targets in one list per surface target id. Acquiring takes a target
 * out of its list, or creates one when none is large enough, and recycling puts it back, so a
 * target in use is never in the pool. Releasing an id drops its whole list.
 */
#include "render/layer_pool.h"

#include <map>
#include <vector>

namespace ui::render {
namespace {

// Layers are rounded up to this many pixels so slightly different sizes
// (a growing progress bar, a fading page) reuse one target.
constexpr UINT32 kGranule = 64;
constexpr std::size_t kMaxPooled = 8;

std::map<std::uint64_t, std::vector<ComPtr<ID2D1BitmapRenderTarget>>>& pools() {
    // Kept past the end of main on purpose, like the factories behind it.
    static auto* p = new std::map<std::uint64_t, std::vector<ComPtr<ID2D1BitmapRenderTarget>>>;
    return *p;
}

}  // namespace

ComPtr<ID2D1BitmapRenderTarget> acquireLayerTarget(ID2D1RenderTarget* surfaceTarget, std::uint64_t targetId,
                                                   UINT32 width, UINT32 height) {
    auto& pool = pools()[targetId];
    for (auto it = pool.begin(); it != pool.end(); ++it) {
        D2D1_SIZE_U size = (*it)->GetPixelSize();
        // The first target that is large enough wins, not the closest fit, so callers may get one
        // much larger than they asked for.
        if (size.width >= width && size.height >= height) {
            auto target = *it;
            pool.erase(it);
            return target;
        }
    }
    // Rounds up to whole granules: 65 becomes 128, while 64 stays 64.
    UINT32 w = (width + kGranule - 1) / kGranule * kGranule, h = (height + kGranule - 1) / kGranule * kGranule;
    FLOAT dpiX = 96, dpiY = 96;
    surfaceTarget->GetDpi(&dpiX, &dpiY);
    ComPtr<ID2D1BitmapRenderTarget> target;
    D2D1_PIXEL_FORMAT format = D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED);
    // The first size is in DIPs, the second in pixels; at 192 dpi, 128 pixels are 64 DIPs. Giving
    // both so that they agree keeps the surface's dpi.
    if (FAILED(surfaceTarget->CreateCompatibleRenderTarget(D2D1::SizeF(w * 96.0f / dpiX, h * 96.0f / dpiY),
                                                           D2D1::SizeU(w, h), format,
                                                           D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_NONE,
                                                           target.GetAddressOf()))) {
        return nullptr;
    }
    return target;
}

void recycleLayerTarget(std::uint64_t targetId, ComPtr<ID2D1BitmapRenderTarget> target) {
    auto& pool = pools()[targetId];
    // With a full pool the target is simply let go when the parameter is destroyed.
    if (pool.size() < kMaxPooled) pool.push_back(std::move(target));
}

void releaseLayerTargets(std::uint64_t targetId) { pools().erase(targetId); }

}  // namespace ui::render
