#include "message_loop.h"

#include <windows.h>

int RunMessageLoop() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // WM_QUIT carries the code given to PostQuitMessage.
    return static_cast<int>(message.wParam);
}
