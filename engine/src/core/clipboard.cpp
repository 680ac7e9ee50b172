#include "core/clipboard.h"

#include <windows.h>

#include <cstring>

#include "ui/text/utf8.h"

namespace ui::clipboard {
namespace {

HWND ownerWindow() {
    // Made once, on first use. A message-only window is never shown and gets no broadcasts.
    static HWND window = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KavroEngineClipboardOwner";
        RegisterClassExW(&wc);
        return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }();
    return window;
}

// Another program may hold the clipboard open for a moment.
bool openClipboard() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (OpenClipboard(ownerWindow())) return true;
        Sleep(5);
    }
    return false;
}

struct ClipboardCloser {
    ~ClipboardCloser() { CloseClipboard(); }
};

}  // namespace

std::optional<std::string> readText() {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !openClipboard()) return std::nullopt;
    ClipboardCloser closer;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return std::nullopt;
    auto* chars = static_cast<const wchar_t*>(GlobalLock(data));
    if (!chars) return std::nullopt;
    // The block may lack a terminator, so the search for one stops at the block's end.
    std::size_t limit = GlobalSize(data) / sizeof(wchar_t);
    std::wstring_view view(chars, wcsnlen(chars, limit));
    std::string text = fromWide(view);
    GlobalUnlock(data);
    return text;
}

bool writeText(std::string_view utf8) {
    std::wstring wide = toWide(utf8);
    // One unit more for the terminator: "abc" takes 4 units, 8 bytes. SetClipboardData needs
    // movable memory.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
    if (!memory) return false;
    void* target = GlobalLock(memory);
    std::memcpy(target, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    if (!openClipboard()) {
        GlobalFree(memory);
        return false;
    }
    ClipboardCloser closer;
    // Also makes the window passed to OpenClipboard the owner.
    EmptyClipboard();
    // On success the clipboard owns the memory.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) {
        GlobalFree(memory);
        return false;
    }
    return true;
}

}  // namespace ui::clipboard
