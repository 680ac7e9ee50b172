// Shows the accessibility sample page in a window of its own, for the test
// that reads its accessibility tree from another process. Runs until the
// window is closed.
//
//   sample_window.exe <left> <top>     (the window's screen position)
#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>

#include "../accessibility_sample.h"
#include "ui/async/event_loop.h"
#include "ui/view.h"

int wmain(int argc, wchar_t** argv) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int left = argc > 2 ? _wtoi(argv[1]) : 40;
    int top = argc > 2 ? _wtoi(argv[2]) : 40;
    auto view = ui::View::create(760, 540);
    if (!view) return 2;
    HWND hwnd = view->hwnd();
    SetWindowTextW(hwnd, L"Accessibility sample");
    view->setRoot(accessibility_sample::page());
    bool drawn = false;
    view->onNextFrame([&] { drawn = true; });
    ui::EventLoop& loop = ui::EventLoop::instance();
    if (!loop.runUntil([&] { return drawn; }, std::chrono::seconds(20))) return 3;
    SetWindowPos(hwnd, HWND_TOP, left, top, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    loop.runUntil([&] { return !IsWindow(hwnd); }, std::chrono::hours(1));
    return 0;
}
