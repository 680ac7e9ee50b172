/*
 * Draws frames into an in-memory WIC bitmap through a Direct2D render target and gives the result
 * back as colours or as a PNG file. The constructor makes the bitmap and the target on it, and a
 * frame then runs from beginFrame to endFrame, with the canvas existing only in between. pixelAt
 * and pixels lock the bitmap to read it, while savePng passes it through a WIC converter to the
 * encoder. If construction fails, the target stays null: pixelAt gives transparent, pixels an
 * empty list, and endFrame and savePng report failure.
 */
#include <d2d1.h>

#include <cmath>
#include <optional>

#include "render/layer_pool.h"
#include "render/pixel_moves.h"
#include "render/render_system.h"
#include "ui/render/surface.h"
#include "ui/text/utf8.h"

namespace ui {

using render::ComPtr;

// `target` draws into `bitmap`, and the constructor keeps either both or neither. An engaged
// `canvas` is what marks a frame as open.
struct OffscreenSurface::Impl {
    ComPtr<IWICBitmap> bitmap;
    ComPtr<ID2D1RenderTarget> target;
    std::uint64_t targetId = 0;
    int width = 0;
    int height = 0;
    std::optional<Canvas> canvas;
    render::PixelMoves moves;

    // Calls `read(pixels, stride)` with the premultiplied BGRA bytes.
    template <typename F>
    bool withPixels(F&& read) const {
        if (!bitmap) return false;
        WICRect all{0, 0, width, height};
        // The lock is released when this goes out of scope, so the pointer given to `read` must
        // not be kept after it returns.
        ComPtr<IWICBitmapLock> lock;
        if (FAILED(bitmap->Lock(&all, WICBitmapLockRead, lock.GetAddressOf()))) return false;
        UINT stride = 0, size = 0;
        BYTE* data = nullptr;
        if (FAILED(lock->GetStride(&stride)) || FAILED(lock->GetDataPointer(&size, &data))) return false;
        read(data, stride);
        return true;
    }
};

namespace {

// Divides the colour channels by alpha, rounding to nearest: with alpha 128, a stored 64 becomes
// (64 * 255 + 64) / 128 = 128. The cap at 255 covers a channel larger than its alpha, and alpha 0
// returns before the division.
Color unpremultiply(const BYTE* p) {
    std::uint8_t a = p[3];
    if (a == 0) return Color::transparent();
    auto ch = [a](BYTE v) { return std::uint8_t(std::min(255, (v * 255 + a / 2) / a)); };
    return Color::fromComponents(a, ch(p[2]), ch(p[1]), ch(p[0]));
}

}  // namespace

OffscreenSurface::OffscreenSurface(Size logicalSize, float dpi)
    : _logicalSize(logicalSize), _dpi(dpi > 0 ? dpi : 96.0f), _impl(std::make_unique<Impl>()) {
    auto* system = render::RenderSystem::get();
    if (!system) return;
    // Rounds up so that a fractional size is still covered: 101 logical units at 144 dpi are 151.5
    // pixels, hence 152. The 0.001 keeps float error from adding a pixel, so 150.0001 stays 150.
    // An empty size still gets one pixel.
    _impl->width = std::max(1, int(std::ceil(logicalSize.width * _dpi / 96.0f - 0.001f)));
    _impl->height = std::max(1, int(std::ceil(logicalSize.height * _dpi / 96.0f - 0.001f)));
    if (FAILED(system->wic->CreateBitmap(UINT(_impl->width), UINT(_impl->height), GUID_WICPixelFormat32bppPBGRA,
                                         WICBitmapCacheOnLoad, _impl->bitmap.GetAddressOf()))) {
        return;
    }
    auto props = D2D1::RenderTargetProperties(D2D1_RENDER_TARGET_TYPE_DEFAULT,
                                              D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
                                              _dpi, _dpi);
    if (FAILED(system->d2d->CreateWicBitmapRenderTarget(_impl->bitmap.Get(), props, _impl->target.GetAddressOf()))) {
        // Without a target nothing could be drawn, so the bitmap goes too and the readers find no
        // picture instead of a blank one.
        _impl->bitmap.Reset();
        return;
    }
    // No ClearType on a picture that may be transparent and is compared
    // pixel by pixel: grey-scale anti-aliasing everywhere.
    _impl->target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    // Real ids start at 1, so a surface that failed earlier keeps 0, which no target has.
    _impl->targetId = render::RenderSystem::nextTargetId();
}

OffscreenSurface::~OffscreenSurface() {
    // A frame may still be open here. Its canvas must go while the target and the layer targets
    // still exist.
    _impl->canvas.reset();
    render::releaseLayerTargets(_impl->targetId);
}

bool OffscreenSurface::isValid() const { return _impl->target != nullptr; }
int OffscreenSurface::pixelWidth() const { return _impl->width; }
int OffscreenSurface::pixelHeight() const { return _impl->height; }

// Calling this again before endFrame returns the canvas already open and ignores `moves`.
Canvas& OffscreenSurface::beginFrame(std::span<const PixelMove> moves) {
    if (!_impl->canvas) {
        // An invalid surface still hands out a canvas so callers need no
        // special path; nothing it draws goes anywhere.
        bool move = _impl->target && !moves.empty() &&
                    _impl->moves.read(_impl->bitmap.Get(), _impl->target.Get(), moves);
        if (_impl->target) _impl->target->BeginDraw();
        if (move) _impl->moves.draw(_impl->target.Get());
        _impl->canvas.emplace(_impl->target.Get(), _dpi, _impl->targetId);
    }
    return *_impl->canvas;
}

// The canvas is destroyed before EndDraw, so that anything it still does to the target falls
// inside the frame. Without an open frame the result is `failed`.
FrameResult OffscreenSurface::endFrame() {
    if (!_impl->canvas) return FrameResult::failed;
    _impl->canvas.reset();
    if (!_impl->target) return FrameResult::failed;
    return SUCCEEDED(_impl->target->EndDraw()) ? FrameResult::presented : FrameResult::failed;
}

// Locks the bitmap on every call, so pixels() suits reading many. The byte offset is y * stride +
// x * 4: with a stride of 400, pixel (2, 3) starts at byte 1208.
Color OffscreenSurface::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= _impl->width || y >= _impl->height) return Color::transparent();
    Color out = Color::transparent();
    _impl->withPixels([&](const BYTE* data, UINT stride) { out = unpremultiply(data + std::size_t(y) * stride + x * 4); });
    return out;
}

// Row by row from the top, so pixel (x, y) is at index y * width + x.
std::vector<Color> OffscreenSurface::pixels() const {
    std::vector<Color> out;
    _impl->withPixels([&](const BYTE* data, UINT stride) {
        out.reserve(std::size_t(_impl->width) * _impl->height);
        for (int y = 0; y < _impl->height; ++y) {
            for (int x = 0; x < _impl->width; ++x) out.push_back(unpremultiply(data + std::size_t(y) * stride + x * 4));
        }
    });
    return out;
}

std::expected<void, std::string> OffscreenSurface::savePng(const std::filesystem::path& path) const {
    auto* system = render::RenderSystem::get();
    if (!system || !_impl->bitmap) return std::unexpected("no picture to save");
    auto fail = [&](const char* what, HRESULT hr) {
        // The text takes 21 characters and the terminator, which fits in 32.
        char code[32];
        std::snprintf(code, sizeof code, " (HRESULT 0x%08lX)", static_cast<unsigned long>(hr));
        return std::unexpected(std::string(what) + " '" + fromWide(path.wstring()) + "'" + code);
    };
    ComPtr<IWICStream> stream;
    // From here each step runs only if the one before succeeded, so `hr` holds the first failure
    // when it is reported.
    HRESULT hr = system->wic->CreateStream(stream.GetAddressOf());
    if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
    if (FAILED(hr)) return fail("cannot write", hr);
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    hr = system->wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.GetAddressOf());
    if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(frame.GetAddressOf(), nullptr);
    if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
    if (SUCCEEDED(hr)) hr = frame->SetSize(UINT(_impl->width), UINT(_impl->height));
    // PNG stores straight alpha: let WIC convert from the premultiplied
    // pixels as it writes.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    // The encoder may replace `format` with the nearest one it supports, so the converter below is
    // set up with the value that comes back.
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
    ComPtr<IWICFormatConverter> converter;
    if (SUCCEEDED(hr)) hr = system->wic->CreateFormatConverter(converter.GetAddressOf());
    if (SUCCEEDED(hr)) {
        hr = converter->Initialize(_impl->bitmap.Get(), format, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom);
    }
    if (SUCCEEDED(hr)) hr = frame->WriteSource(converter.Get(), nullptr);
    // The frame has to be committed before the encoder, whose own commit completes the file.
    if (SUCCEEDED(hr)) hr = frame->Commit();
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    if (FAILED(hr)) return fail("cannot encode the picture as PNG into", hr);
    return {};
}

}  // namespace ui
