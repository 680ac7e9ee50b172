#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "ui/async/event_loop.h"
#include "ui/embedding.h"

namespace ui {
namespace {

constexpr wchar_t kViewClass[] = L"KavroEngineView";

LRESULT CALLBACK viewProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH brush = CreateSolidBrush(RGB(0x0A, 0x16, 0x2E));
        FillRect(dc, &ps.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

std::filesystem::path executableFolder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::filesystem::path(buffer).parent_path();
}

}  // namespace

struct ViewController::Impl {
    HWND view = nullptr;
    HMODULE app = nullptr;
};

ViewController::ViewController(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ViewController::~ViewController() {
    if (impl_->view) DestroyWindow(impl_->view);
}

bool ViewController::hasView() const { return impl_->view != nullptr; }
HWND ViewController::viewWindow() const { return impl_->view; }

std::unique_ptr<ViewController> ViewController::create(int width, int height, const Project& project) {
    auto impl = std::make_unique<Impl>();
    EventLoop::instance();

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = viewProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kViewClass;
    RegisterClassExW(&wc);

    // The application module is loaded by full path only: never through the
    // search order.
    auto appPath = executableFolder() / project.dataRoot / L"app.dll";
    impl->app = LoadLibraryExW(appPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    using Entry = void (*)();
    auto entry = impl->app ? reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(impl->app, "ui_app_main")))
                           : nullptr;
    if (entry) {
        // Created as a hidden pop-up and turned into a child: the host
        // re-parents it into its window.
        impl->view = CreateWindowExW(0, kViewClass, L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                     wc.hInstance, nullptr);
        if (impl->view) SetWindowLongPtrW(impl->view, GWL_STYLE, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    }
    if (!impl->view) {
        std::fputs("Failed to create view controller.\n", stderr);
        std::fflush(stderr);
        return std::unique_ptr<ViewController>(new ViewController(std::move(impl)));
    }
    entry();
    return std::unique_ptr<ViewController>(new ViewController(std::move(impl)));
}

}  // namespace ui
