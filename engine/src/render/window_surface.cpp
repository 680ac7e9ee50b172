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
    : _hwnd(hwnd),
      _dpi(dpi > 0 ? dpi : static_cast<float>(ui::windowDpi(hwnd))),
      _impl(std::make_unique<Impl>()) {}

WindowSurface::~WindowSurface() {
    _impl->canvas.reset();  // pops what is open, into the pool released next
    render::releaseLayerTargets(_impl->targetId);
}

void WindowSurface::setDpi(float dpi) {
    _dpi = dpi > 0 ? dpi : static_cast<float>(ui::windowDpi(_hwnd));
    if (_impl->target) _impl->target->SetDpi(_dpi, _dpi);
}

void WindowSurface::resize(int physicalWidth, int physicalHeight) {
    // The next frame makes a picture of the new size.
    if (physicalWidth != _impl->width || physicalHeight != _impl->height) _impl->kept = false;
}

Size WindowSurface::logicalSize() const {
    D2D1_SIZE_U px = clientSize(_hwnd);
    return {px.width * 96.0f / _dpi, px.height * 96.0f / _dpi};
}

bool WindowSurface::keepsPixels() const {
    D2D1_SIZE_U size = clientSize(_hwnd);
    return _impl->kept && _impl->target && int(size.width) == _impl->width && int(size.height) == _impl->height;
}

Canvas* WindowSurface::beginFrame(std::span<const PixelMove> moves) {
    if (_impl->canvas) return nullptr;  // a frame is already open
    D2D1_SIZE_U size = clientSize(_hwnd);
    if (size.width == 0 || size.height == 0) return nullptr;
    if (!_impl->target || int(size.width) != _impl->width || int(size.height) != _impl->height) {
        _impl->reset(_impl->targetId);
        auto* system = render::RenderSystem::get();
        if (!system) return nullptr;
        if (FAILED(system->wic->CreateBitmap(size.width, size.height, GUID_WICPixelFormat32bppPBGRA,
                                             WICBitmapCacheOnLoad, _impl->bitmap.GetAddressOf()))) {
            return nullptr;
        }
        // Opaque: every frame starts by filling its area with the
        // background, and text may then use sub-pixel anti-aliasing.
        auto props = D2D1::RenderTargetProperties(D2D1_RENDER_TARGET_TYPE_DEFAULT,
                                                  D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE),
                                                  _dpi, _dpi);
        if (FAILED(system->d2d->CreateWicBitmapRenderTarget(_impl->bitmap.Get(), props, _impl->target.GetAddressOf()))) {
            props.pixelFormat.alphaMode = D2D1_ALPHA_MODE_PREMULTIPLIED;
            if (FAILED(system->d2d->CreateWicBitmapRenderTarget(_impl->bitmap.Get(), props,
                                                                _impl->target.GetAddressOf()))) {
                _impl->bitmap.Reset();
                return nullptr;
            }
        }
        _impl->width = int(size.width);
        _impl->height = int(size.height);
        _impl->targetId = render::RenderSystem::nextTargetId();
    }
    // Pixels to move come from the last frame, read before the target draws.
    if (!moves.empty() && (!_impl->kept || !_impl->moves.read(_impl->bitmap.Get(), _impl->target.Get(), moves))) {
        return nullptr;
    }
    _impl->target->BeginDraw();
    if (!moves.empty()) _impl->moves.draw(_impl->target.Get());
    _impl->canvas.emplace(_impl->target.Get(), _dpi, _impl->targetId);
    return &*_impl->canvas;
}

FrameResult WindowSurface::endFrame(std::span<const PixelRect> areas) {
    if (!_impl->canvas) return FrameResult::failed;
    _impl->canvas.reset();
    HRESULT hr = _impl->target->EndDraw();
    if (hr == HRESULT(D2DERR_RECREATE_TARGET)) {
        // Device resources (brushes, bitmaps) die with the target; the
        // caches keyed by its id simply stop matching.
        _impl->reset(_impl->targetId);
        return FrameResult::targetLost;
    }
    if (FAILED(hr)) {
        _impl->kept = false;
        return FrameResult::failed;
    }
    _impl->kept = true;
    PixelRect whole{0, 0, _impl->width, _impl->height};
    if (HDC dc = GetDC(_hwnd)) {
        _impl->present(dc, areas.empty() ? std::span<const PixelRect>(&whole, 1) : areas);
        ReleaseDC(_hwnd, dc);
    }
    return FrameResult::presented;
}

bool WindowSurface::repaint(HDC dc, PixelRect area) {
    if (!keepsPixels() || _impl->canvas) return false;
    _impl->present(dc, std::span<const PixelRect>(&area, 1));
    return true;
}

}  // namespace ui
