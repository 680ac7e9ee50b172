#include <d2d1.h>

#include <optional>

#include "render/layer_pool.h"
#include "render/render_system.h"
#include "ui/embedding.h"
#include "ui/render/surface.h"

namespace ui {

using render::ComPtr;

// A top-level window gets a window render target. A child window (the
// engine's view inside the host's window) gets a DC render target bound to
// the window's device context for each frame: Wine draws window render
// targets of child windows off-screen and never shows them, while drawing
// through the window's DC shows on every system.
struct WindowSurface::Impl {
    ComPtr<ID2D1HwndRenderTarget> target;
    ComPtr<ID2D1DCRenderTarget> dcTarget;
    HDC frameDc = nullptr;
    std::uint64_t targetId = 0;
    std::optional<Canvas> canvas;

    ID2D1RenderTarget* current() const {
        return dcTarget ? static_cast<ID2D1RenderTarget*>(dcTarget.Get()) : target.Get();
    }
    void reset() {
        target.Reset();
        dcTarget.Reset();
    }
};

namespace {

bool isChildWindow(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) != 0; }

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
    if (auto* target = impl_->current()) target->SetDpi(dpi_, dpi_);
}

void WindowSurface::resize(int physicalWidth, int physicalHeight) {
    if (impl_->target) {
        impl_->target->Resize({UINT32(std::max(0, physicalWidth)), UINT32(std::max(0, physicalHeight))});
    }
}

Size WindowSurface::logicalSize() const {
    D2D1_SIZE_U px = clientSize(hwnd_);
    return {px.width * 96.0f / dpi_, px.height * 96.0f / dpi_};
}

Canvas* WindowSurface::beginFrame() {
    if (impl_->canvas) return nullptr;  // a frame is already open
    bool child = isChildWindow(hwnd_);
    // A window re-parented since the last frame needs the other kind.
    if (impl_->current() && child != bool(impl_->dcTarget)) {
        impl_->reset();
        render::releaseLayerTargets(impl_->targetId);
    }
    D2D1_SIZE_U size = clientSize(hwnd_);
    if (!impl_->current()) {
        auto* system = render::RenderSystem::get();
        if (!system || size.width == 0 || size.height == 0) return nullptr;
        auto props = D2D1::RenderTargetProperties(D2D1_RENDER_TARGET_TYPE_DEFAULT,
                                                  D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE),
                                                  dpi_, dpi_);
        if (child) {
            if (FAILED(system->d2d->CreateDCRenderTarget(&props, impl_->dcTarget.GetAddressOf()))) return nullptr;
        } else {
            // Presenting without waiting for the vertical blank keeps the UI
            // thread free; frames are paced by the engine's own scheduling.
            auto hwndProps = D2D1::HwndRenderTargetProperties(hwnd_, size, D2D1_PRESENT_OPTIONS_IMMEDIATELY);
            if (FAILED(system->d2d->CreateHwndRenderTarget(props, hwndProps, impl_->target.GetAddressOf()))) {
                return nullptr;
            }
        }
        impl_->targetId = render::RenderSystem::nextTargetId();
    }
    if (impl_->dcTarget) {
        if (size.width == 0 || size.height == 0) return nullptr;
        RECT area{0, 0, LONG(size.width), LONG(size.height)};
        impl_->frameDc = GetDC(hwnd_);
        if (!impl_->frameDc || FAILED(impl_->dcTarget->BindDC(impl_->frameDc, &area))) {
            if (impl_->frameDc) ReleaseDC(hwnd_, impl_->frameDc);
            impl_->frameDc = nullptr;
            return nullptr;
        }
    }
    impl_->current()->BeginDraw();
    impl_->canvas.emplace(impl_->current(), dpi_, impl_->targetId);
    return &*impl_->canvas;
}

FrameResult WindowSurface::endFrame() {
    if (!impl_->canvas) return FrameResult::failed;
    impl_->canvas.reset();
    HRESULT hr = impl_->current()->EndDraw();
    if (impl_->frameDc) {
        ReleaseDC(hwnd_, impl_->frameDc);
        impl_->frameDc = nullptr;
    }
    if (hr == HRESULT(D2DERR_RECREATE_TARGET)) {
        // Device resources (brushes, bitmaps) die with the target; the
        // caches keyed by its id simply stop matching.
        impl_->reset();
        render::releaseLayerTargets(impl_->targetId);
        return FrameResult::targetLost;
    }
    return SUCCEEDED(hr) ? FrameResult::presented : FrameResult::failed;
}

}  // namespace ui
