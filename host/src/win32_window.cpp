#include "win32_window.h"

#include <cwchar>

#include "ui/embedding.h"

std::int32_t activeWindowCount = 0;

namespace {

constexpr wchar_t kWindowClassName[] = L"KavroTunnelSetupWindow";
constexpr int kApplicationIconId = 101;

void RegisterWindowClass() {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kApplicationIconId));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kWindowClassName;
    windowClass.lpfnWndProc = Win32Window::StaticWindowProc;
    // A failed registration shows when the window cannot be created.
    RegisterClassW(&windowClass);
}

// Lets Windows scale the caption and frame with the monitor's DPI. Looked up
// at run time because older Windows 10 builds lack it.
void EnableNonClientScaling(HWND window) {
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (user32 == nullptr) return;
    using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable != nullptr) enable(window);
    FreeLibrary(user32);
}

}  // namespace

WindowClassRegistry& WindowClassRegistry::instance() {
    static WindowClassRegistry registry;
    return registry;
}

const wchar_t* WindowClassRegistry::className() { return kWindowClassName; }

std::int32_t ScaleToDpi(float logical, unsigned dpi) {
    double scale = dpi / 96.0;
    return static_cast<std::int32_t>(logical * scale);
}

Win32Window::Win32Window() { ++activeWindowCount; }

Win32Window::~Win32Window() {
    --activeWindowCount;
    Destroy();
}

bool Win32Window::Create(const std::wstring& title, ui::Point origin, ui::Size size) {
    Destroy();

    auto& registry = WindowClassRegistry::instance();
    if (!registry.classRegistered) {
        RegisterWindowClass();
        registry.classRegistered = true;
    }

    // The origin is read as a physical point on purpose: it only picks the
    // monitor whose DPI scales the window.
    const POINT at{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST);
    unsigned dpi = ui::monitorDpi(monitor);

    HWND window = CreateWindowExW(0, WindowClassRegistry::className(), title.c_str(), WS_OVERLAPPEDWINDOW,
                                  ScaleToDpi(origin.x, dpi), ScaleToDpi(origin.y, dpi), ScaleToDpi(size.width, dpi),
                                  ScaleToDpi(size.height, dpi), nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (window == nullptr) return false;

    ApplyTitleBarTheme(window);
    return OnWindowCreated();
}

bool Win32Window::Show() { return ShowWindow(_window, SW_SHOWNORMAL) != 0; }

void Win32Window::Destroy() {
    OnWindowDestroyed();
    // The content goes with the window (the engine's view is destroyed by
    // the hook above); a handle kept past that could name another window
    // later, which WM_SIZE and WM_ACTIVATE would then move and focus.
    _childContent = nullptr;
    if (_window != nullptr) {
        // WM_DESTROY arrives inside this call and runs Destroy again, with
        // the handle already cleared.
        DestroyWindow(_window);
        _window = nullptr;
    }
    if (activeWindowCount == 0) {
        UnregisterClassW(WindowClassRegistry::className(), nullptr);
        WindowClassRegistry::instance().classRegistered = false;
    }
}

void Win32Window::SetQuitOnDestroy(bool quitOnDestroy) { _quitOnDestroy = quitOnDestroy; }

LRESULT CALLBACK Win32Window::StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    try {
        if (message == WM_NCCREATE) {
            auto create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            auto self = static_cast<Win32Window*>(create->lpCreateParams);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            EnableNonClientScaling(window);
            self->_window = window;
            return DefWindowProcW(window, message, wparam, lparam);
        }
        if (auto self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            return self->HandleMessage(window, message, wparam, lparam);
        }
    } catch (...) {
        // Nothing may unwind into the system's dispatch code.
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    switch (message) {
        case WM_DESTROY:
            _window = nullptr;
            Destroy();
            if (_quitOnDestroy) PostQuitMessage(0);
            return 0;

        case WM_DPICHANGED: {
            auto suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }

        case WM_SIZE: {
            if (_childContent != nullptr) {
                RECT area = ClientArea();
                MoveWindow(_childContent, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
            }
            return 0;
        }

        case WM_ACTIVATE:
            if (_childContent != nullptr) SetFocus(_childContent);
            return 0;

        case WM_DWMCOLORIZATIONCOLORCHANGED:
            RefreshTitleBarTheme();
            return 0;

        case WM_SETTINGCHANGE: {
            // Windows announces a switch of the app mode (dark or light) as
            // a change of "ImmersiveColorSet", and high contrast turned on
            // or off as SPI_SETHIGHCONTRAST or a change of
            // "WindowsThemeElement".
            auto setting = reinterpret_cast<const wchar_t*>(lparam);
            if (wparam == SPI_SETHIGHCONTRAST ||
                (setting && (std::wcscmp(setting, L"ImmersiveColorSet") == 0 ||
                             std::wcscmp(setting, L"WindowsThemeElement") == 0))) {
                RefreshTitleBarTheme();
            }
            return 0;
        }

        case WM_SYSCOLORCHANGE:
            RefreshTitleBarTheme();
            return 0;
    }
    // The handle that came with the message rather than the object's: the
    // object's is already cleared for the messages that follow WM_DESTROY
    // (WM_NCDESTROY), and those still need the default handling.
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::RefreshTitleBarTheme() {
    if (_window == nullptr) return;
    ApplyTitleBarTheme(_window);
    // The attribute alone does not repaint a title bar that is already drawn.
    RedrawWindow(_window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

bool Win32Window::OnWindowCreated() { return true; }

void Win32Window::OnWindowDestroyed() {}

void Win32Window::AttachContent(HWND content) {
    _childContent = content;
    SetParent(content, _window);
    RECT area = ClientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    // Only now, as a child: it appears with this window, at its first frame.
    ShowWindow(content, SW_SHOWNA);
    SetFocus(content);
}

RECT Win32Window::ClientArea() const {
    RECT area{};
    GetClientRect(_window, &area);
    return area;
}
