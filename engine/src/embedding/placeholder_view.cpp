/*
 * Shows a plain GDI window that stands ready for the host and can render while hidden. Mounting a
 * title or resizing posts one frame to the event loop; renderFrame draws it and then posts the
 * callbacks waiting for it. WM_PAINT uses the same paint routine but does not count as a frame.
 * The window finds its object through its user data, set at creation and cleared before
 * destruction.
 */
#include "embedding/placeholder_view.h"

#include <utility>

#include "ui/async/event_loop.h"

namespace ui::embedding {

namespace {

constexpr wchar_t kViewClass[] = L"KavroEngineView";
constexpr COLORREF kBackground = RGB(0x0A, 0x16, 0x2E);
constexpr COLORREF kText = RGB(0xF2, 0xF6, 0xFC);

HINSTANCE engineModule() {
    HMODULE module = nullptr;
    // The address of a function in this module identifies the module, whichever file it was built
    // into. The reference count stays as it is, so nothing has to be released.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&engineModule), &module);
    return module;
}

}  // namespace

std::unique_ptr<PlaceholderView> PlaceholderView::create(int width, int height) {
    HINSTANCE instance = engineModule();
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kViewClass;
    RegisterClassW(&wc);  // fails harmlessly when a previous view registered it

    std::unique_ptr<PlaceholderView> view(new PlaceholderView());
    // Created as a hidden pop-up, then turned into a child: the host
    // re-parents it into its own window.
    view->window_ = CreateWindowExW(0, kViewClass, L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                    instance, view.get());
    if (!view->window_) return nullptr;
    // The style changes only after creation, because a window cannot be created as a child without
    // a parent.
    SetWindowLongPtrW(view->window_, GWL_STYLE, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    return view;
}

PlaceholderView::~PlaceholderView() {
    *alive_ = false;
    if (window_) {
        // Cleared first, so that messages sent during DestroyWindow find no view and do not reach
        // an object being destroyed.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

LRESULT CALLBACK PlaceholderView::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    // Exceptions must not leave a window procedure that Windows calls; after one, the default
    // handling takes over.
    try {
        if (message == WM_NCCREATE) {
            auto create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            // WM_NCCREATE carries the pointer passed to CreateWindowExW. Messages before it find
            // null, hence the checks of view below.
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto view = reinterpret_cast<PlaceholderView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
            case WM_ERASEBKGND:
                // Reports the background as erased: paint fills the whole client area, and erasing
                // first would flicker.
                return 1;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(window, &ps);
                if (view) {
                    RECT client;
                    GetClientRect(window, &client);
                    view->paint(dc, client);
                }
                EndPaint(window, &ps);
                return 0;
            }
            case WM_SIZE:
                if (view) view->scheduleFrame();
                return 0;
            case WM_MOUSEACTIVATE:
                SetFocus(window);
                return MA_ACTIVATE;
        }
    } catch (...) {
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void PlaceholderView::paint(HDC dc, const RECT& area) const {
    HBRUSH brush = CreateSolidBrush(kBackground);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
    // Before content is mounted only the background is shown.
    if (!mounted_) return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kText);
    RECT text = area;
    DrawTextW(dc, title_.c_str(), static_cast<int>(title_.size()), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void PlaceholderView::renderFrame() {
    framePending_ = false;
    // Callbacks stay queued until a frame is really rendered.
    if (!mounted_) return;
    // Drawn through a window DC rather than WM_PAINT: Windows sends no
    // WM_PAINT to a window that is not visible, and the host's window stays
    // hidden until this very frame.
    if (HDC dc = GetDC(window_)) {
        RECT client;
        GetClientRect(window_, &client);
        paint(dc, client);
        ReleaseDC(window_, dc);
    }
    // The client area has just been drawn in full, so a pending WM_PAINT would only repeat it.
    ValidateRect(window_, nullptr);
    // Posted instead of called, so they run after this function returns; one that registers again
    // waits for the next frame.
    auto callbacks = std::exchange(nextFrame_, {});
    for (auto& callback : callbacks) EventLoop::instance().post(std::move(callback));
}

void PlaceholderView::scheduleFrame() {
    // Several requests before the loop runs share one frame; requests before mounting are dropped,
    // as mountPlaceholder makes its own.
    if (framePending_ || !mounted_) return;
    framePending_ = true;
    // The shared flag outlives the view, so a frame still queued after destruction does nothing.
    EventLoop::instance().post([this, alive = alive_] {
        if (*alive) renderFrame();
    });
}

void PlaceholderView::forceRedraw() { renderFrame(); }

void PlaceholderView::onNextFrame(std::function<void()> callback) { nextFrame_.push_back(std::move(callback)); }

void PlaceholderView::mountPlaceholder(std::wstring title) {
    title_ = std::move(title);
    mounted_ = true;
    scheduleFrame();
}

}  // namespace ui::embedding
