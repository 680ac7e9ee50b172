/*
 * Turns raw bytes into lines and text from the active code page into UTF-8. LineSplitter carries
 * an unfinished line from one feed to the next, and finish hands out what remains.
 */
#include "ui/io/text.h"

#include <windows.h>

#include "ui/text/utf8.h"

namespace ui {

std::string decodeActiveCodePage(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    const char* data = reinterpret_cast<const char*>(bytes.data());
    // With no output buffer the call only returns the length needed.
    int n = MultiByteToWideChar(CP_ACP, 0, data, static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, data, static_cast<int>(bytes.size()), wide.data(), n);
    return fromWide(wide);
}

std::vector<std::string> LineSplitter::feed(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> lines;
    for (std::uint8_t b : bytes) {
        // The flag outlives a call: "a\r" and then "\nb" give one line "a" and keep "b", with no
        // empty line between.
        if (_afterCr) {
            _afterCr = false;
            if (b == '\n') continue;  // the LF of a CR LF pair
        }
        if (b == '\n' || b == '\r') {
            lines.push_back(std::move(_partial));
            _partial.clear();
            _afterCr = (b == '\r');
        } else {
            _partial.push_back(static_cast<char>(b));
        }
    }
    return lines;
}

std::vector<std::string> LineSplitter::finish() {
    std::vector<std::string> lines;
    if (!_partial.empty()) lines.push_back(std::move(_partial));
    _partial.clear();
    _afterCr = false;
    return lines;
}

}  // namespace ui
