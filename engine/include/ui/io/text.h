#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/export.h"

namespace ui {

// The bytes of a string, for the functions below and for writing files.
inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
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
    std::string _partial;
    bool _afterCr = false;
};

}  // namespace ui
