#include <windows.h>

#include "io/system_library.h"
#include "ui/render/dpi.h"

namespace ui {

unsigned monitorDpi(HMONITOR monitor) {
    // GetDpiForMonitor lives in shcore.dll, which is looked up in the system
    // folder only; MDT_EFFECTIVE_DPI (0) is the DPI that scaling follows.
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static auto getDpiForMonitor =
        reinterpret_cast<GetDpiForMonitorFn>(detail::systemFunction(L"shcore.dll", "GetDpiForMonitor"));
    UINT x = 0, y = 0;
    if (monitor && getDpiForMonitor && SUCCEEDED(getDpiForMonitor(monitor, 0, &x, &y)) && x > 0) return x;
    // Without per-monitor information the system DPI applies everywhere.
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

unsigned windowDpi(HWND window) {
    // GetDpiForWindow is looked up at run time: importing it would keep the
    // engine from loading on the first Windows 10 releases, which lack it.
    // user32.dll is a known DLL and already loaded in every GUI process.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow) {
        if (UINT dpi = getDpiForWindow(window)) return dpi;
    }
    // Before it, the monitor's DPI is the window's.
    return monitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

}  // namespace ui
