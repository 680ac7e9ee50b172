#pragma once

#include <cstdint>
#include <string>

#include "ui/io/files.h"

namespace kavro {

// The system's words for a Windows error code, with the code:
// "Access is denied. (error 5)".
inline std::string systemReason(std::uint32_t code) {
    const ui::FileError error = ui::fileErrorFromOs({}, {}, code);
    std::string text = error.osError ? error.osError->message : std::string("unknown error");
    return text + " (error " + std::to_string(code) + ")";
}

}  // namespace kavro
