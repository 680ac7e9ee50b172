/*
 * Turns Windows error codes into FileError values and writes whole buffers to a handle. A code
 * becomes both a kind that callers can branch on and the system's own text for display.
 */
#include "io/win32.h"

#include <algorithm>

#include "ui/text/utf8.h"

namespace ui::detail {

std::string osErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    // The system allocates the text itself, hence the cast of the pointer's address and the
    // LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
    // passed.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) {
        text = fromWide(std::wstring_view(buffer, length));
        LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "Unknown error";
    return text;
}

FileError::Kind fileErrorKind(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return FileError::Kind::notFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
        return FileError::Kind::accessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return FileError::Kind::sharingViolation;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return FileError::Kind::alreadyExists;
    default:
        return FileError::Kind::other;
    }
}

FileError fileError(std::string message, std::string path, DWORD code) {
    return FileError{
        .kind = fileErrorKind(code),
        .message = std::move(message),
        .path = std::move(path),
        .osError = FileError::OsError{osErrorText(code), static_cast<std::uint32_t>(code)},
    };
}

bool writeAll(HANDLE h, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        DWORD chunk = static_cast<DWORD>(std::min(size, kChunk));
        DWORD written = 0;
        // A write may take fewer bytes than asked, so the loop moves on by what was written. Zero
        // bytes count as failure, or the loop might never end.
        if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace ui::detail
