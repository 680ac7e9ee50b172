#pragma once

// Small Win32 helpers shared by the engine's I/O sources. Not public.

#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/io/file_error.h"
#include "ui/io/unique_handle.h"

namespace ui::detail {

// How much one read or write moves at most.
inline constexpr std::size_t kChunk = 1 << 20;

// Writes all `size` bytes at the handle's position, in pieces of at most
// kChunk. False when a write fails or moves nothing.
bool writeAll(HANDLE h, const std::uint8_t* data, std::size_t size);

// The system's text for an error code, without the trailing line end.
std::string osErrorText(DWORD code);

FileError::Kind fileErrorKind(DWORD code);

// A FileError for a failed call whose code is `code` (GetLastError()).
FileError fileError(std::string message, std::string path, DWORD code);

}  // namespace ui::detail
