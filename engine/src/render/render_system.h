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

    // The first render target that the Direct2D factory makes sets up the
    // graphics device that all its targets share, and the first drawing of
    // each kind prepares what the device needs for it; under Wine that takes
    // seconds. This starts both on a worker thread, with a small picture of
    // its own, so that they overlap with what a program does before its
    // first frame. Only the first call starts anything.
    static void startDeviceWarmUp();

    // Waits until the warm-up (if one was started) has ended. Called before
    // every use of the Direct2D factory, its targets or its resources: the
    // factory and the device are not made for use from two threads at once.
    static void awaitDeviceWarmUp();
};

}  // namespace ui::render
