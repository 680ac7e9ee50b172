// The reference for the start-up benchmark: the least a program can do to
// put a window drawn with Direct2D on screen. Like the wizard's host, it
// creates its window hidden, draws the first frame and only then shows it,
// so both are timed up to the same event: their window becoming visible.
// It draws through a DC render target bound to the window's device
// context; with the argument "hwnd" it uses a window render target instead.
// It runs until it is closed.

#include <windows.h>
#include <d2d1.h>

#include <cwchar>

namespace {

ID2D1Factory* factory = nullptr;
bool windowTarget = false;
ID2D1HwndRenderTarget* hwndTarget = nullptr;
ID2D1DCRenderTarget* dcTarget = nullptr;

void draw(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    const auto properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE));
    ID2D1RenderTarget* target = nullptr;
    HDC dc = nullptr;
    if (windowTarget) {
        const D2D1_SIZE_U size = D2D1::SizeU(UINT32(client.right - client.left), UINT32(client.bottom - client.top));
        if (!hwndTarget && FAILED(factory->CreateHwndRenderTarget(
                               properties, D2D1::HwndRenderTargetProperties(window, size), &hwndTarget)))
            return;
        target = hwndTarget;
    } else {
        if (!dcTarget && FAILED(factory->CreateDCRenderTarget(&properties, &dcTarget))) return;
        dc = GetDC(window);
        if (FAILED(dcTarget->BindDC(dc, &client))) {
            ReleaseDC(window, dc);
            return;
        }
        target = dcTarget;
    }
    ID2D1SolidColorBrush* brush = nullptr;
    target->BeginDraw();
    target->Clear(D2D1::ColorF(0x0D1D3D));
    if (SUCCEEDED(target->CreateSolidColorBrush(D2D1::ColorF(0x37C8F0), &brush))) {
        target->FillRectangle(D2D1::RectF(40, 40, 240, 120), brush);
        brush->Release();
    }
    target->EndDraw();
    if (dc) ReleaseDC(window, dc);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        draw(window);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    windowTarget = commandLine && std::wcscmp(commandLine, L"hwnd") == 0;
    if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, &factory))) return 1;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = L"BareDirect2DWindow";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Bare Direct2D window", WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 760, 540, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    draw(window);
    ShowWindow(window, SW_SHOWNORMAL);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (hwndTarget) hwndTarget->Release();
    if (dcTarget) dcTarget->Release();
    factory->Release();
    return 0;
}
