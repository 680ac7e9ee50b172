#include <d2d1.h>

#include <optional>

#include "render/layer_pool.h"
#include "render/pixel_moves.h"
#include "render/render_system.h"
#include "ui/render/dpi.h"
#include "ui/render/surface.h"

namespace ui {

using render::ComPtr;

// Frames are drawn into a picture in memory that outlives them, and only the
// parts a frame changed are copied to the window with GDI. Keeping the last
// frame lets a frame repaint only what changed and lets an uncovered window
// be shown again without drawing; copying with GDI works the same for
// top-level and child windows (under Wine, Direct2D's own window targets of
// child windows are drawn off-screen and never shown).
struct WindowSurface::Impl {
    ComPtr<IWICBitmap> bitmap;
    ComPtr<ID2D1RenderTarget> target;
    std::uint64_t targetId = 0;
    int width = 0;
    int height = 0;
    // Whether the picture holds the last frame drawn.
    bool kept = false;
    std::optional<Canvas> canvas;
    render::PixelMoves moves;

    void reset(std::uint64_t oldId) {
        moves.reset();
        target.Reset();
        bitmap.Reset();
        kept = false;
        render::releaseLayerTargets(oldId);
    }

    // Copies `areas` of the picture into `dc`.
    void present(HDC dc, std::span<const PixelRect> areas) const {
        WICRect all{0, 0, width, height};
        ComPtr<IWICBitmapLock> lock;
        if (FAILED(bitmap->Lock(&all, WICBitmapLockRead, lock.GetAddressOf()))) return;
        UINT stride = 0, size = 0;
        BYTE* data = nullptr;
        if (FAILED(lock->GetStride(&stride)) || FAILED(lock->GetDataPointer(&size, &data)) || stride % 4) return;
        PixelRect picture{0, 0, width, height};
        for (PixelRect area : areas) {
            PixelRect r = area.intersected(picture);
            if (r.isEmpty()) continue;
            // The rows of the area as a top-down picture of their own, so
            // that every row handed over is drawn.
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = LONG(stride / 4);
            info.bmiHeader.biHeight = -r.height();
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            SetDIBitsToDevice(dc, r.left, r.top, DWORD(r.width()), DWORD(r.height()), r.left, 0, 0, UINT(r.height()),
                              data + std::size_t(r.top) * stride, &info, DIB_RGB_COLORS);
        }
    }
};

namespace {

D2D1_SIZE_U clientSize(HWND hwnd) {
    RECT rc{};
    GetClientRect(hwnd, &rc);
    return {UINT32(std::max<LONG>(0, rc.right - rc.left)), UINT32(std::max<LONG>(0, rc.bottom - rc.top))};
}

}  // namespace

WindowSurface::WindowSurface(HWND hwnd, float dpi)
    : hwnd_(hwnd),
      dpi_(dpi > 0 ? dpi : static_cast<float>(ui::windowDpi(hwnd))),
      impl_(std::make_unique<Impl>()) {}

WindowSurface::~WindowSurface() {
    impl_->canvas.reset();  // pops what is open, into the pool released next
    render::releaseLayerTargets(impl_->targetId);
}

void WindowSurface::setDpi(float dpi) {
    dpi_ = dpi > 0 ? dpi : static_cast<float>(ui::windowDpi(hwnd_));
    if (impl_->target) impl_->target->SetDpi(dpi_, dpi_);
}

void WindowSurface::resize(int physicalWidth, int physicalHeight) {
    // The next frame makes a picture of the new size.
    if (physicalWidth != impl_->width || physicalHeight != impl_->height) impl_->kept = false;
}

Size WindowSurface::logicalSize() const {
    D2D1_SIZE_U px = clientSize(hwnd_);
    return {px.width * 96.0f / dpi_, px.height * 96.0f / dpi_};
}

bool WindowSurface::keepsPixels() const {
    D2D1_SIZE_U size = clientSize(hwnd_);
    return impl_->kept && impl_->target && int(size.width) == impl_->width && int(size.height) == impl_->height;
}

Canvas* WindowSurface::beginFrame(std::span<const PixelMove> moves) {
    if (impl_->canvas) return nullptr;  // a frame is already open
    D2D1_SIZE_U size = clientSize(hwnd_);
    if (size.width == 0 || size.height == 0) return nullptr;
    if (!impl_->target || int(size.width) != impl_->width || int(size.height) != impl_->height) {
        impl_->reset(impl_->targetId);
        auto* system = render::RenderSystem::get();
        if (!system) return nullptr;
        if (FAILED(system->wic->CreateBitmap(size.width, size.height, GUID_WICPixelFormat32bppPBGRA,
                                             WICBitmapCacheOnLoad, impl_->bitmap.GetAddressOf()))) {
            return nullptr;
        }
        // Opaque: every frame starts by filling its area with the
        // background, and text may then use sub-pixel anti-aliasing.
        auto props = D2D1::RenderTargetProperties(D2D1_RENDER_TARGET_TYPE_DEFAULT,
                                                  D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE),
                                                  dpi_, dpi_);
        if (FAILED(system->d2d->CreateWicBitmapRenderTarget(impl_->bitmap.Get(), props, impl_->target.GetAddressOf()))) {
            props.pixelFormat.alphaMode = D2D1_ALPHA_MODE_PREMULTIPLIED;
            if (FAILED(system->d2d->CreateWicBitmapRenderTarget(impl_->bitmap.Get(), props,
                                                                impl_->target.GetAddressOf()))) {
                impl_->bitmap.Reset();
                return nullptr;
            }
        }
        impl_->width = int(size.width);
        impl_->height = int(size.height);
        impl_->targetId = render::RenderSystem::nextTargetId();
    }
    // Pixels to move come from the last frame, read before the target draws.
    if (!moves.empty() && (!impl_->kept || !impl_->moves.read(impl_->bitmap.Get(), impl_->target.Get(), moves))) {
        return nullptr;
    }
    impl_->target->BeginDraw();
    if (!moves.empty()) impl_->moves.draw(impl_->target.Get());
    impl_->canvas.emplace(impl_->target.Get(), dpi_, impl_->targetId);
    return &*impl_->canvas;
}

FrameResult WindowSurface::endFrame(std::span<const PixelRect> areas) {
    if (!impl_->canvas) return FrameResult::failed;
    impl_->canvas.reset();
    HRESULT hr = impl_->target->EndDraw();
    if (hr == HRESULT(D2DERR_RECREATE_TARGET)) {
        // Device resources (brushes, bitmaps) die with the target; the
        // caches keyed by its id simply stop matching.
        impl_->reset(impl_->targetId);
        return FrameResult::targetLost;
    }
    if (FAILED(hr)) {
        impl_->kept = false;
        return FrameResult::failed;
    }
    impl_->kept = true;
    PixelRect whole{0, 0, impl_->width, impl_->height};
    if (HDC dc = GetDC(hwnd_)) {
        impl_->present(dc, areas.empty() ? std::span<const PixelRect>(&whole, 1) : areas);
        ReleaseDC(hwnd_, dc);
    }
    return FrameResult::presented;
}

bool WindowSurface::repaint(HDC dc, PixelRect area) {
    if (!keepsPixels() || impl_->canvas) return false;
    impl_->present(dc, std::span<const PixelRect>(&area, 1));
    return true;
}

}  // namespace ui
