#include "ui/io/checked_file.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "io/win32.h"
#include "ui/text/utf8.h"

namespace ui {

using detail::fileError;

namespace {

using detail::kChunk;

FileError lastError(std::string message, const std::string& path) {
    return fileError(std::move(message), path, GetLastError());
}

FileError closedError() { return FileError{.message = "File is closed"}; }

FileError checkError(FileError::Kind kind, std::string message, const std::string& path,
                     FileError::Check check = FileError::Check::none) {
    return FileError{.kind = kind, .message = std::move(message), .path = path, .check = check};
}

std::wstring withBackslashes(std::wstring path) {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// The full form of `path` (relative parts and "." / ".." resolved as text).
std::wstring fullPathOf(const std::wstring& path) {
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring out(size, L'\0');
    size = GetFullPathNameW(path.c_str(), size, out.data(), nullptr);
    out.resize(size);
    return out;
}

// Short (8.3) names in `path` written out long, as the final path has them.
// This rewrites names only; links on the way are still caught by comparing
// with the handle's final path.
std::wstring longPathOf(const std::wstring& path) {
    DWORD size = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) return path;
    std::wstring out(size, L'\0');
    size = GetLongPathNameW(path.c_str(), out.data(), size);
    if (size == 0 || size >= out.size()) return path;
    out.resize(size);
    return out;
}

FileResult<std::wstring> finalPathOf(HANDLE h, const std::string& path) {
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0) return std::unexpected(lastError("Cannot tell where the path leads", path));
        if (size < out.size()) {
            out.resize(size);
            return out;
        }
        out.resize(size + 1);
    }
}

std::wstring_view withoutPrefix(std::wstring_view path, bool& unc) {
    unc = false;
    if (path.starts_with(L"\\\\?\\UNC\\")) {
        unc = true;
        return path.substr(8);
    }
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    if (path.starts_with(L"\\\\")) {
        unc = true;
        return path.substr(2);
    }
    return path;
}

std::wstring_view withoutTrailingSeparators(std::wstring_view path) {
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.remove_suffix(1);
    return path;
}

}  // namespace

bool sameFinalPath(const std::string& asked, const std::string& finalPath) {
    const std::wstring a = withBackslashes(toWide(asked)), f = withBackslashes(toWide(finalPath));
    bool askedUnc = false, finalUnc = false;
    std::wstring_view av = withoutTrailingSeparators(withoutPrefix(a, askedUnc));
    std::wstring_view fv = withoutTrailingSeparators(withoutPrefix(f, finalUnc));
    if (askedUnc != finalUnc || av.empty() || fv.empty()) return false;
    return CompareStringOrdinal(av.data(), static_cast<int>(av.size()), fv.data(), static_cast<int>(fv.size()),
                                TRUE) == CSTR_EQUAL;
}

CheckedHandle::CheckedHandle(CheckedHandle&& other) noexcept
    : _handle(std::exchange(other._handle, nullptr)),
      _identity(other._identity),
      _path(std::move(other._path)),
      _created(other._created) {}

CheckedHandle& CheckedHandle::operator=(CheckedHandle&& other) noexcept {
    if (this != &other) {
        close();
        _handle = std::exchange(other._handle, nullptr);
        _identity = other._identity;
        _path = std::move(other._path);
        _created = other._created;
    }
    return *this;
}

CheckedHandle::~CheckedHandle() { close(); }

void CheckedHandle::close() noexcept {
    if (_handle) CloseHandle(static_cast<HANDLE>(_handle));
    _handle = nullptr;
}

FileResult<CheckedHandle> CheckedHandle::open(const std::string& path, const Options& options) {
    const bool directory = options.kind == ExpectedKind::directory;
    const DWORD disposition = options.disposition;
    if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS && disposition != CREATE_NEW) {
        return std::unexpected(checkError(FileError::Kind::other,
                                          "Cannot open file: only OPEN_EXISTING, OPEN_ALWAYS and CREATE_NEW are "
                                          "allowed, since emptying a file before it is checked could empty another "
                                          "file reached through a link",
                                          path));
    }
    if ((options.flags & FILE_FLAG_DELETE_ON_CLOSE) && disposition != CREATE_NEW) {
        return std::unexpected(checkError(FileError::Kind::other,
                                          "Cannot open file: delete-on-close is allowed only for a file this open "
                                          "creates; mark an existing file for deletion after it is checked",
                                          path));
    }

    const std::wstring full = fullPathOf(withBackslashes(toWide(path)));
    SECURITY_ATTRIBUTES security{sizeof security, const_cast<void*>(options.securityDescriptor), FALSE};
    SECURITY_ATTRIBUTES* sa = options.securityDescriptor ? &security : nullptr;

    bool created = false;
    DWORD openDisposition = disposition;
    if (directory && disposition != OPEN_EXISTING) {
        if (CreateDirectoryW(full.c_str(), sa)) {
            created = true;
        } else if (GetLastError() != ERROR_ALREADY_EXISTS || disposition == CREATE_NEW) {
            FileError error = lastError("Cannot create folder", path);
            error.check = FileError::Check::folderNotCreated;
            return std::unexpected(std::move(error));
        }
        openDisposition = OPEN_EXISTING;
    }

    DWORD flags = options.flags | FILE_FLAG_OPEN_REPARSE_POINT;
    if (directory) flags |= FILE_FLAG_BACKUP_SEMANTICS;
    UniqueHandle h(CreateFileW(full.c_str(), options.access, options.share, sa, openDisposition, flags, nullptr));
    if (!h) {
        const DWORD code = GetLastError();
        // A folder opened as a file fails with "access denied"; say what it is.
        if (!directory && code == ERROR_ACCESS_DENIED) {
            UniqueHandle probe(CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                           FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            BY_HANDLE_FILE_INFORMATION info{};
            if (probe && GetFileInformationByHandle(probe.get(), &info) &&
                (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                return std::unexpected(
                    checkError(FileError::Kind::other, "Expected a file, but the path names a folder", path,
                               FileError::Check::notAFile));
            }
        }
        return std::unexpected(fileError(directory ? "Cannot open folder" : "Cannot open file", path, code));
    }
    if (!directory) created = disposition == CREATE_NEW || (disposition == OPEN_ALWAYS && GetLastError() == 0);

    CheckedHandle result;
    result._path = fromWide(full);
    result._created = created;

    auto refuse = [&](FileError error) -> FileResult<CheckedHandle> {
        // A file this open made at a place it should not have reached is
        // removed again (with delete access; delete-on-close does it anyway).
        if (created && !directory) {
            FILE_DISPOSITION_INFO dispose{TRUE};
            SetFileInformationByHandle(h.get(), FileDispositionInfo, &dispose, sizeof dispose);
        }
        return std::unexpected(std::move(error));
    };

    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) return refuse(lastError("Cannot examine the file", path));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return refuse(checkError(FileError::Kind::reparsePoint,
                                 "The path is a junction or symbolic link, which is not followed", path,
                                 FileError::Check::isLink));
    }
    const bool isDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isDirectory != directory) {
        return refuse(checkError(FileError::Kind::other,
                                 directory ? "Expected a folder, but the path names a file"
                                           : "Expected a file, but the path names a folder",
                                 path, directory ? FileError::Check::notAFolder : FileError::Check::notAFile));
    }
    if (!directory && info.nNumberOfLinks != 1) {
        return refuse(checkError(FileError::Kind::other,
                                 "The file has " + std::to_string(info.nNumberOfLinks) +
                                     " names (hard links); a file that can be reached through another path is "
                                     "not used",
                                 path));
    }
    auto finalPath = finalPathOf(h.get(), path);
    if (!finalPath) return refuse(finalPath.error());
    const std::string expected = fromWide(longPathOf(full));
    if (!sameFinalPath(expected, fromWide(*finalPath))) {
        return refuse(checkError(FileError::Kind::reparsePoint,
                                 "The path leads to " + fromWide(*finalPath) +
                                     " instead; a junction or link on the way is not followed",
                                 path));
    }

    result._identity = FileIdentity{
        .volumeSerial = info.dwVolumeSerialNumber,
        .fileIndex = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
    };
    result._handle = h.release();
    return result;
}

void* CheckedHandle::native() const noexcept { return _handle; }
bool CheckedHandle::isOpen() const noexcept { return _handle != nullptr; }
const FileIdentity& CheckedHandle::identity() const noexcept { return _identity; }
const std::string& CheckedHandle::path() const noexcept { return _path; }
bool CheckedHandle::created() const noexcept { return _created; }

FileResult<std::int64_t> CheckedHandle::length() const {
    if (!_handle) return std::unexpected(closedError());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(static_cast<HANDLE>(_handle), &size))
        return std::unexpected(lastError("Cannot retrieve length of file", _path));
    return static_cast<std::int64_t>(size.QuadPart);
}

FileResult<void> CheckedHandle::setPosition(std::int64_t offset) {
    if (!_handle) return std::unexpected(closedError());
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    if (!SetFilePointerEx(static_cast<HANDLE>(_handle), to, nullptr, FILE_BEGIN))
        return std::unexpected(lastError("Cannot set position in file", _path));
    return {};
}

FileResult<Bytes> CheckedHandle::readAll() {
    if (auto at = setPosition(0); !at) return std::unexpected(at.error());
    Bytes bytes;
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(_handle), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return std::unexpected(lastError("Cannot read file", _path));
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    return bytes;
}

FileResult<void> CheckedHandle::write(std::span<const std::uint8_t> bytes) {
    if (!_handle) return std::unexpected(closedError());
    if (!detail::writeAll(static_cast<HANDLE>(_handle), bytes.data(), bytes.size()))
        return std::unexpected(lastError("Cannot write to file", _path));
    return {};
}

FileResult<void> CheckedHandle::setEndHere() {
    if (!_handle) return std::unexpected(closedError());
    if (!SetEndOfFile(static_cast<HANDLE>(_handle))) return std::unexpected(lastError("Cannot set length of file", _path));
    return {};
}

FileResult<void> CheckedHandle::flush() {
    if (!_handle) return std::unexpected(closedError());
    if (!FlushFileBuffers(static_cast<HANDLE>(_handle))) return std::unexpected(lastError("Cannot flush file", _path));
    return {};
}

FileResult<std::uint32_t> CheckedHandle::attributes() const {
    if (!_handle) return std::unexpected(closedError());
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(static_cast<HANDLE>(_handle), FileBasicInfo, &basic, sizeof basic))
        return std::unexpected(lastError("Cannot read attributes of file", _path));
    return static_cast<std::uint32_t>(basic.FileAttributes);
}

FileResult<void> CheckedHandle::setAttributes(std::uint32_t attributes) {
    if (!_handle) return std::unexpected(closedError());
    // Zero times leave the file's times as they are; FILE_ATTRIBUTE_NORMAL
    // stands for "none", since zero would mean "leave as they are" too.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    if (!SetFileInformationByHandle(static_cast<HANDLE>(_handle), FileBasicInfo, &basic, sizeof basic))
        return std::unexpected(lastError("Cannot set attributes of file", _path));
    return {};
}

FileResult<void> CheckedHandle::markForDeletion() {
    if (!_handle) return std::unexpected(closedError());
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (!SetFileInformationByHandle(static_cast<HANDLE>(_handle), FileDispositionInfo, &dispose, sizeof dispose))
        return std::unexpected(lastError("Cannot delete file", _path));
    return {};
}

FileResult<void> CheckedHandle::rename(const std::string& newPath, bool replaceExisting) {
    if (!_handle) return std::unexpected(closedError());
    const std::wstring target = fullPathOf(withBackslashes(toWide(newPath)));
    const std::size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replaceExisting ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy(target.begin(), target.end(), info->FileName);
    if (!SetFileInformationByHandle(static_cast<HANDLE>(_handle), FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())))
        return std::unexpected(lastError("Cannot rename to " + fromWide(target), _path));
    _path = fromWide(target);
    return {};
}

}  // namespace ui
