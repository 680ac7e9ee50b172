/*
 * Converts text between UTF-8 and UTF-16 through the Win32 calls, and turns raw bytes into UTF-8
 * strings. The lenient path is written by hand so that it replaces malformed sequences and keeps
 * going, while text in the active code page goes through UTF-16 first. LineSplitter cuts a byte
 * stream into lines and keeps its unfinished line between calls, so finish() has to follow the
 * last feed().
 */
#include "ui/io/text.h"

#include <windows.h>

namespace ui {

std::wstring toWide(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The first call has no output buffer and only returns the length in UTF-16 units; the second
    // fills a string of that size. Passing the input length means that no terminator is needed or
    // counted.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string fromWide(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string decodeUtf8Lenient(std::span<const std::uint8_t> bytes) {
    std::string out;
    appendUtf8Lenient(out, bytes);
    return out;
}

void appendUtf8Lenient(std::string& out, std::span<const std::uint8_t> bytes) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    // Exact for valid input. A single bad byte becomes three bytes of replacement, so malformed
    // input may still make the string grow.
    out.reserve(out.size() + bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            // Most text is ASCII: a run of it is copied at once.
            std::size_t j = i + 1;
            while (j < n && bytes[j] < 0x80) ++j;
            out.append(reinterpret_cast<const char*>(bytes.data() + i), j - i);
            i = j;
            continue;
        }
        // The ranges of the second byte exclude overlong forms, surrogates
        // and code points above U+10FFFF, so that those are replaced at the
        // first byte that makes them impossible.
        int need = 0;
        std::uint8_t lower = 0x80, upper = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
        } else if (lead == 0xE0) {
            need = 2, lower = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            need = 2;
        } else if (lead == 0xED) {
            need = 2, upper = 0x9F;
        } else if (lead == 0xF0) {
            need = 3, lower = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            need = 3;
        } else if (lead == 0xF4) {
            need = 3, upper = 0x8F;
        } else {
            // Stray continuation bytes (80 to BF), C0, C1 and F5 to FF cannot start a sequence, so
            // each gets its own replacement.
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool complete = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= n || bytes[j] < lower || bytes[j] > upper) {
                complete = false;
                break;
            }
            // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
            lower = 0x80, upper = 0xBF;
        }
        if (complete) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), j - i);
        } else {
            out += kReplacement;  // the offending byte starts the next round
        }
        // j is at least i + 1, so the loop always advances. For E2 82 41, it stops at 41: one
        // replacement is written, then the next round copies the "A".
        i = j;
    }
}

std::string decodeActiveCodePage(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    const char* data = reinterpret_cast<const char*>(bytes.data());
    int n = MultiByteToWideChar(CP_ACP, 0, data, static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, data, static_cast<int>(bytes.size()), wide.data(), n);
    return fromWide(wide);
}

std::vector<std::string> LineSplitter::feed(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> lines;
    for (std::uint8_t b : bytes) {
        // The flag outlives the call, so a CR LF pair split between two chunks still ends one
        // line: "a\r" and then "\nb" give "a" once and leave "b" pending.
        if (afterCr_) {
            afterCr_ = false;
            if (b == '\n') continue;  // the LF of a CR LF pair
        }
        if (b == '\n' || b == '\r') {
            lines.push_back(std::move(partial_));
            partial_.clear();
            afterCr_ = (b == '\r');
        } else {
            partial_.push_back(static_cast<char>(b));
        }
    }
    return lines;
}

std::vector<std::string> LineSplitter::finish() {
    std::vector<std::string> lines;
    // Only text without a line end is left here, so input that ends in a line end yields no extra
    // empty line.
    if (!partial_.empty()) lines.push_back(std::move(partial_));
    partial_.clear();
    afterCr_ = false;
    return lines;
}

}  // namespace ui
