#pragma once

// Small Win32 helpers shared by the engine's I/O sources. Not public.

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

#include "ui/io/file_error.h"

namespace ui::detail {

// Sole owner of a kernel handle. Both null and INVALID_HANDLE_VALUE mean
// "no handle", because Win32 uses either depending on the function.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) noexcept : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != nullptr; }
    HANDLE release() noexcept { return std::exchange(h_, nullptr); }
    void reset(HANDLE h = nullptr) noexcept {
        if (h_) CloseHandle(h_);
        h_ = (h == INVALID_HANDLE_VALUE) ? nullptr : h;
    }

private:
    HANDLE h_ = nullptr;
};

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
