#include <windows.h>

#include <objbase.h>

#include <cstdlib>

#include "ui/embedding.h"

namespace {

constexpr wchar_t kWindowClass[] = L"KavroTunnelSetupWindow";

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);

    HWND window = CreateWindowExW(0, kWindowClass, L"Setup - Kavro Proxy", WS_OVERLAPPEDWINDOW, 10, 10, 760, 540,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return EXIT_FAILURE;

    RECT client;
    GetClientRect(window, &client);
    auto controller = ui::ViewController::create(client.right, client.bottom, ui::Project{.dataRoot = L"data"});
    if (!controller->hasView()) return EXIT_FAILURE;
    SetParent(controller->viewWindow(), window);
    MoveWindow(controller->viewWindow(), 0, 0, client.right, client.bottom, TRUE);
    ShowWindow(window, SW_SHOWNORMAL);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    controller.reset();
    CoUninitialize();
    return EXIT_SUCCESS;
}
