#include "render/render_system.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "io/system_library.h"

namespace ui::render {
namespace {

// The factories made from these libraries live as long as the process,
// and so do the libraries: systemFunction never unloads them.
template <typename Fn>
Fn systemProc(const wchar_t* library, const char* proc) {
    return reinterpret_cast<Fn>(detail::systemFunction(library, proc));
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

}  // namespace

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
