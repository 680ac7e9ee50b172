#pragma once

#include <d2d1.h>
#include <dwrite.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>

namespace ui::render {

using Microsoft::WRL::ComPtr;

// The process's Direct2D, DirectWrite and WIC factories, made on first use
// on the UI thread and kept for the life of the process.
//
// d2d1.dll and dwrite.dll are not "known DLLs": a copy planted next to the
// executable would be found first by the normal search order. They are
// loaded from the system folder only and never import-linked. WIC comes
// through COM, whose registration names the system copy by full path.
struct RenderSystem {
    ComPtr<ID2D1Factory> d2d;
    ComPtr<IDWriteFactory> dwrite;
    ComPtr<IWICImagingFactory> wic;

    // nullptr when a factory could not be made; the reason went to stderr
    // once.
    static RenderSystem* get();

    // A new identity for a render target, for device-resource caches.
    static std::uint64_t nextTargetId();
};

}  // namespace ui::render
