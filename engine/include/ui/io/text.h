#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/export.h"

namespace ui {

// Text inside the engine and the app is UTF-8 in std::string; UTF-16 exists
// only at Win32 calls. Malformed input never fails a conversion: it becomes
// U+FFFD, because the text we convert comes from files and other programs.
UI_API std::wstring toWide(std::string_view utf8);
UI_API std::string fromWide(std::wstring_view utf16);

// The bytes of a string, for the functions below and for writing files.
inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Decodes bytes that should be UTF-8. Every malformed sequence becomes one
// U+FFFD: a lead byte followed by fewer continuation bytes than it needs is
// replaced as a whole ("maximal subpart"), and each stray byte on its own, so
// the number of replacements does not depend on how the bytes were chunked
// as long as chunks end at line ends. The result is always valid UTF-8.
UI_API std::string decodeUtf8Lenient(std::span<const std::uint8_t> bytes);
// The same, appended to `out`: for a reader that decodes chunk after chunk
// into a string it keeps.
UI_API void appendUtf8Lenient(std::string& out, std::span<const std::uint8_t> bytes);
inline std::string decodeUtf8Lenient(std::string_view bytes) {
    return decodeUtf8Lenient(bytesOf(bytes));
}

// Decodes bytes in the system's active ANSI code page, which is how console
// programs write to a pipe unless they choose otherwise.
UI_API std::string decodeActiveCodePage(std::span<const std::uint8_t> bytes);

// Cuts a byte stream into lines at LF, CR or CR LF. Lines come out as the raw
// bytes between the terminators (decode them as the stream's encoding
// requires); the terminators are not part of the lines. A CR at the end of one chunk and an LF at the start of
// the next are one line end. finish() returns the last line when the stream
// ended without a terminator.
class UI_API LineSplitter {
public:
    // Appends `bytes` and returns the lines that they complete, in order.
    std::vector<std::string> feed(std::span<const std::uint8_t> bytes);
    // The unterminated rest, if there is any; the splitter is empty after.
    std::vector<std::string> finish();

private:
    std::string partial_;
    bool afterCr_ = false;
};

}  // namespace ui
