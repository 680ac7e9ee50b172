#include "render/render_system.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "embedding/system_library.h"

namespace ui::render {
namespace {

// The factories made from these libraries live as long as the process,
// and so do the libraries: systemFunction never unloads them.
template <typename Fn>
Fn systemProc(const wchar_t* library, const char* proc) {
    return reinterpret_cast<Fn>(embedding::systemFunction(library, proc));
}

std::unique_ptr<RenderSystem> create() {
    auto system = std::make_unique<RenderSystem>();

    using D2DCreate = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*, void**);
    auto d2dCreate = systemProc<D2DCreate>(L"d2d1.dll", "D2D1CreateFactory");
    D2D1_FACTORY_OPTIONS options{D2D1_DEBUG_LEVEL_NONE};
    if (!d2dCreate || FAILED(d2dCreate(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), &options,
                                       reinterpret_cast<void**>(system->d2d.GetAddressOf())))) {
        std::fputs("ui: Direct2D is not available\n", stderr);
        return nullptr;
    }

    using DWriteCreate = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);
    auto dwriteCreate = systemProc<DWriteCreate>(L"dwrite.dll", "DWriteCreateFactory");
    if (!dwriteCreate || FAILED(dwriteCreate(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                             reinterpret_cast<IUnknown**>(system->dwrite.GetAddressOf())))) {
        std::fputs("ui: DirectWrite is not available\n", stderr);
        return nullptr;
    }

    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(system->wic.GetAddressOf()));
    if (hr == CO_E_NOTINITIALIZED) {
        // The host initialises COM before it starts the engine; a test
        // program may not have. The apartment stays for the thread's life.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(system->wic.GetAddressOf()));
    }
    if (FAILED(hr)) {
        std::fputs("ui: the Windows Imaging Component is not available\n", stderr);
        return nullptr;
    }
    return system;
}

// Draws once with each kind of drawing that frames use (solid and gradient
// fills, strokes, curved outlines as text has them, pictures, clips, an
// off-screen layer), into a target of its own on `picture`.
void warmUpDevice(ID2D1Factory* d2d, IWICBitmap* picture) {
    auto props = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE));
    ComPtr<ID2D1RenderTarget> target;
    if (FAILED(d2d->CreateWicBitmapRenderTarget(picture, props, target.GetAddressOf()))) {
        props.pixelFormat.alphaMode = D2D1_ALPHA_MODE_PREMULTIPLIED;
        if (FAILED(d2d->CreateWicBitmapRenderTarget(picture, props, target.GetAddressOf()))) return;
    }
    ComPtr<ID2D1SolidColorBrush> solid;
    ComPtr<ID2D1GradientStopCollection> stops;
    ComPtr<ID2D1LinearGradientBrush> gradient;
    ComPtr<ID2D1Bitmap> bitmap;
    ComPtr<ID2D1BitmapBrush> bitmapBrush;
    ComPtr<ID2D1PathGeometry> outline;
    ComPtr<ID2D1GeometrySink> sink;
    ComPtr<ID2D1StrokeStyle> round;
    ComPtr<ID2D1BitmapRenderTarget> layer;
    ComPtr<ID2D1Bitmap> layerBitmap;
    const D2D1_GRADIENT_STOP stopList[] = {{0, D2D1::ColorF(0x0D1D3D)}, {1, D2D1::ColorF(0x37C8F0)}};
    const UINT32 pixels[16] = {0xFF0D1D3D, 0x8037C8F0, 0xFFFFFFFF, 0x00000000, 0xFF0D1D3D, 0x8037C8F0,
                               0xFFFFFFFF, 0x00000000, 0xFF0D1D3D, 0x8037C8F0, 0xFFFFFFFF, 0x00000000,
                               0xFF0D1D3D, 0x8037C8F0, 0xFFFFFFFF, 0x00000000};
    const D2D1_BITMAP_PROPERTIES bitmapProps{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96, 96};
    const D2D1_STROKE_STYLE_PROPERTIES roundProps{D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND,
                                                  D2D1_LINE_JOIN_ROUND, 10.0f, D2D1_DASH_STYLE_SOLID, 0.0f};
    const D2D1_RECT_F area = D2D1::RectF(1, 1, 15, 15);
    const D2D1_ROUNDED_RECT rounded{area, 3, 3};

    target->BeginDraw();
    target->Clear(D2D1::ColorF(0x0D1D3D));
    target->SetTransform(D2D1::Matrix3x2F::Translation(0.5f, 0.5f));
    if (SUCCEEDED(target->CreateSolidColorBrush(D2D1::ColorF(0x37C8F0, 0.5f), solid.GetAddressOf()))) {
        target->FillRectangle(area, solid.Get());
        target->FillRoundedRectangle(rounded, solid.Get());
        target->DrawRoundedRectangle(rounded, solid.Get(), 1.5f);
        target->DrawRectangle(area, solid.Get(), 1.0f);
        target->FillEllipse(D2D1::Ellipse(D2D1::Point2F(8, 8), 3, 3), solid.Get());
        target->DrawLine(D2D1::Point2F(1, 1), D2D1::Point2F(15, 9), solid.Get(), 1.0f);
        if (SUCCEEDED(d2d->CreatePathGeometry(outline.GetAddressOf())) && SUCCEEDED(outline->Open(sink.GetAddressOf()))) {
            sink->BeginFigure(D2D1::Point2F(2, 14), D2D1_FIGURE_BEGIN_FILLED);
            sink->AddBezier(D2D1::BezierSegment(D2D1::Point2F(2, 2), D2D1::Point2F(14, 2), D2D1::Point2F(14, 14)));
            sink->AddQuadraticBezier(D2D1::QuadraticBezierSegment(D2D1::Point2F(8, 6), D2D1::Point2F(2, 14)));
            sink->EndFigure(D2D1_FIGURE_END_CLOSED);
            if (SUCCEEDED(sink->Close())) {
                target->FillGeometry(outline.Get(), solid.Get());
                if (SUCCEEDED(d2d->CreateStrokeStyle(roundProps, nullptr, 0, round.GetAddressOf()))) {
                    target->DrawGeometry(outline.Get(), solid.Get(), 1.5f, round.Get());
                }
            }
        }
    }
    if (SUCCEEDED(target->CreateGradientStopCollection(stopList, 2, stops.GetAddressOf())) &&
        SUCCEEDED(target->CreateLinearGradientBrush(
            D2D1::LinearGradientBrushProperties(D2D1::Point2F(0, 0), D2D1::Point2F(16, 16)), stops.Get(),
            gradient.GetAddressOf()))) {
        target->FillRoundedRectangle(rounded, gradient.Get());
    }
    if (SUCCEEDED(target->CreateBitmap(D2D1::SizeU(4, 4), pixels, 16, &bitmapProps, bitmap.GetAddressOf()))) {
        target->DrawBitmap(bitmap.Get(), area, 0.5f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
        target->DrawBitmap(bitmap.Get(), area, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
        if (SUCCEEDED(target->CreateBitmapBrush(bitmap.Get(), bitmapBrush.GetAddressOf()))) {
            target->FillRoundedRectangle(rounded, bitmapBrush.Get());
        }
    }
    target->PushAxisAlignedClip(D2D1::RectF(2, 2, 12, 12), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    if (SUCCEEDED(target->CreateCompatibleRenderTarget(D2D1::SizeF(8, 8), layer.GetAddressOf()))) {
        layer->BeginDraw();
        layer->Clear(D2D1::ColorF(0, 0.0f));
        if (solid) layer->FillRectangle(D2D1::RectF(1, 1, 7, 7), solid.Get());
        if (SUCCEEDED(layer->EndDraw()) && SUCCEEDED(layer->GetBitmap(layerBitmap.GetAddressOf()))) {
            target->DrawBitmap(layerBitmap.Get(), D2D1::RectF(2, 2, 10, 10), 0.5f);
        }
    }
    target->PopAxisAlignedClip();
    target->SetTransform(D2D1::Matrix3x2F::Identity());
    target->EndDraw();
}

struct DeviceWarmUp {
    std::mutex mutex;
    bool started = false;
    std::thread worker;
};

DeviceWarmUp& deviceWarmUp() {
    // Never destroyed, like the factories: a worker still running while the
    // process exits must not meet a destroyed (and so terminating) thread
    // object.
    static DeviceWarmUp* warmUp = new DeviceWarmUp;
    return *warmUp;
}

}  // namespace

void RenderSystem::startDeviceWarmUp() {
    DeviceWarmUp& warmUp = deviceWarmUp();
    std::lock_guard lock(warmUp.mutex);
    if (warmUp.started) return;
    warmUp.started = true;
    RenderSystem* system = get();
    if (!system) return;
    // The picture comes from this thread, where COM is set up for WIC; the
    // worker only draws into it.
    ComPtr<IWICBitmap> picture;
    if (FAILED(system->wic->CreateBitmap(16, 16, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                                         picture.GetAddressOf()))) {
        return;
    }
    ComPtr<ID2D1Factory> d2d = system->d2d;
    ComPtr<IDWriteFactory> dwrite = system->dwrite;
    warmUp.worker = std::thread([d2d, dwrite, picture] {
        // The shared DirectWrite factory keeps the system's font collection
        // once it has listed the installed fonts; the first text layout
        // then finds it made.
        ComPtr<IDWriteFontCollection> fonts;
        dwrite->GetSystemFontCollection(fonts.GetAddressOf(), FALSE);
        warmUpDevice(d2d.Get(), picture.Get());
    });
}

void RenderSystem::awaitDeviceWarmUp() {
    DeviceWarmUp& warmUp = deviceWarmUp();
    std::lock_guard lock(warmUp.mutex);
    if (warmUp.worker.joinable()) warmUp.worker.join();
}

RenderSystem* RenderSystem::get() {
    // Never destroyed: releasing COM objects while the process exits runs
    // into DLLs that are already detached (Wine hangs there).
    static RenderSystem* instance = create().release();
    return instance;
}

std::uint64_t RenderSystem::nextTargetId() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

}  // namespace ui::render
