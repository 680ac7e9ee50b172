/*
 * Reads, writes, copies, measures and deletes files and creates folders through Win32 calls on
 * UTF-8 paths, and offers a file that stays open for positioned reads. Where a call returns a
 * FileResult, a failed Windows call becomes a FileError holding its error code, which has to be
 * taken before another call replaces it. Files to be read are opened with full sharing, files to
 * be written with none, and both writing paths go through openForReplacing and, on failure,
 * discard. ReadableFile keeps its handle in a shared state, so the object and a background read
 * can let go of it in either order.
 */
#include "ui/io/files.h"

#include <windows.h>

#include <algorithm>

#include "io/win32.h"
#include "ui/text/utf8.h"

namespace ui {

using detail::fileError;

namespace {

// With all three flags, other processes may go on writing, renaming or deleting the file while it
// is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
using detail::kChunk;

// Call this straight after the failing Win32 call: another one in between may overwrite the
// thread's last error.
FileError lastError(std::string message, const std::string& path) {
    return fileError(std::move(message), path, GetLastError());
}

FileResult<UniqueHandle> openForReading(const std::string& path, const char* what) {
    UniqueHandle h(CreateFileW(toWide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return std::unexpected(lastError(what, path));
    return h;
}

// Opens `path` for writing with its content emptied, creating it when it is
// missing. The path's own link is never followed: the file is opened with
// FILE_FLAG_OPEN_REPARSE_POINT, and a handle that turns out to be a reparse
// point is refused before a byte is written. Checking the handle, not the
// path, leaves no gap in which a link could be swapped in.
FileResult<UniqueHandle> openForReplacing(const std::string& path, const char* what) {
    const std::wstring wide = toWide(path);
    // CREATE_NEW settles in one step whether the file is new; a new one needs neither the link
    // check nor the truncation below. DELETE access is what lets discard remove the file through
    // this handle, and share mode 0 keeps others out while it is written.
    UniqueHandle h(CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h) return h;
    if (GetLastError() != ERROR_FILE_EXISTS) return std::unexpected(lastError(what, path));

    // OPEN_EXISTING changes nothing yet. A truncating mode would empty the file before its
    // attributes had been checked.
    h.reset(CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return std::unexpected(lastError(what, path));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) return std::unexpected(lastError(what, path));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return std::unexpected(FileError{
            .kind = FileError::Kind::reparsePoint,
            .message = std::string(what) + ": the path is a junction or symbolic link",
            .path = path,
        });
    }
    // A newly opened handle stands at offset 0, so this cuts the file to zero length.
    if (!SetEndOfFile(h.get())) return std::unexpected(lastError(what, path));
    return h;
}

// Deletes a file that this code has just created, through its own handle, so
// that a failed write or copy leaves nothing half-written behind.
void discard(HANDLE h) {
    // The file goes once its handle closes, which happens as the caller returns. The result is
    // ignored because the caller already has an error to report.
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

FileError fileErrorFromOs(std::string message, std::string path, std::uint32_t code) {
    return fileError(std::move(message), std::move(path), code);
}

// A failed query, for a denied path as much as for a missing one, gives a default PathInfo, so the
// reason is lost.
PathInfo pathInfoSync(const std::string& path) {
    // GetFileAttributesExW describes a link itself, not its target.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &data)) return {};
    return PathInfo{
        .kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::directory : PathKind::file,
        .reparsePoint = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
    };
}

// A file link whose target is gone still counts, since the link itself is described; a folder or a
// link to a folder does not.
bool fileExistsSync(const std::string& path) { return pathInfoSync(path).kind == PathKind::file; }

FileResult<std::int64_t> fileLengthSync(const std::string& path) {
    // FILE_READ_ATTRIBUTES is enough for the size and does not clash with a process that holds the
    // file unshared. Links are followed here, so the length is the target's.
    UniqueHandle h(CreateFileW(toWide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return std::unexpected(lastError("Cannot retrieve length of file", path));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) return std::unexpected(lastError("Cannot retrieve length of file", path));
    return static_cast<std::int64_t>(size.QuadPart);
}

// A missing file is an error of kind notFound, not a success.
FileResult<void> deleteFileSync(const std::string& path) {
    // DeleteFileW removes a symbolic link itself and refuses a junction, so
    // it never reaches what a link points to.
    if (!DeleteFileW(toWide(path).c_str())) return std::unexpected(lastError("Cannot delete file", path));
    return {};
}

FileResult<Bytes> readFileSync(const std::string& path) {
    auto h = openForReading(path, "Cannot open file");
    if (!h) return std::unexpected(h.error());
    Bytes bytes;
    LARGE_INTEGER size{};
    // The length only sizes the reservation, so failing to get it is no error.
    if (GetFileSizeEx(h->get(), &size) && size.QuadPart > 0) bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    // Read to the end rather than to the length seen at the start: another
    // process may be appending.
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h->get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return std::unexpected(lastError("Cannot read file", path));
        if (got == 0) break;
        // A read may fill only part of the buffer; what lies beyond got is left over from earlier.
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    return bytes;
}

// An empty span succeeds and leaves an empty file.
FileResult<void> writeFileSync(const std::string& path, std::span<const std::uint8_t> bytes) {
    auto h = openForReplacing(path, "Cannot open file");
    if (!h) return std::unexpected(h.error());
    if (!detail::writeAll(h->get(), bytes.data(), bytes.size())) {
        // Taken before discard, whose own call may overwrite the last error.
        FileError error = lastError("Cannot write to file", path);
        discard(h->get());
        return std::unexpected(std::move(error));
    }
    return {};
}

// The source is opened first, so a missing one leaves the target untouched. The order also stops a
// copy of a file onto its own path: the unshared open of the target fails with a sharing violation
// while the source handle is open, before anything is emptied.
FileResult<void> copyFileSync(const std::string& from, const std::string& to) {
    auto source = openForReading(from, "Cannot copy file");
    if (!source) return std::unexpected(source.error());
    auto target = openForReplacing(to, "Cannot copy file");
    if (!target) return std::unexpected(target.error());
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(source->get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            // Read failures name the source, write failures the target.
            FileError error = lastError("Cannot copy file", from);
            discard(target->get());
            return std::unexpected(std::move(error));
        }
        if (got == 0) break;
        if (!detail::writeAll(target->get(), buffer.data(), got)) {
            FileError error = lastError("Cannot copy file", to);
            discard(target->get());
            return std::unexpected(std::move(error));
        }
    }
    return {};
}

FileResult<void> createDirectorySync(const std::string& path) {
    std::wstring wide = toWide(path);
    // The search for parent folders below looks for backslashes only.
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    while (wide.size() > 1 && wide.back() == L'\\') wide.pop_back();

    auto isDirectory = [](const std::wstring& p) {
        DWORD attributes = GetFileAttributesW(p.c_str());
        // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path
        // would pass for a folder.
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    if (isDirectory(wide)) return {};

    // Create from the outermost missing folder inwards. The drive or share
    // prefix is never created; its own failure names the problem.
    std::vector<std::wstring> missing;
    for (std::wstring p = wide; !p.empty() && !isDirectory(p);) {
        missing.push_back(p);
        auto cut = p.find_last_of(L'\\');
        if (cut == std::wstring::npos || cut == 0 || (cut == 2 && p[1] == L':')) break;
        p.resize(cut);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!CreateDirectoryW(it->c_str(), nullptr)) {
            DWORD code = GetLastError();
            // Another process may have created the folder since the check. A file of that name
            // gives the same code, hence the second look.
            if (code == ERROR_ALREADY_EXISTS && isDirectory(*it)) continue;
            return std::unexpected(fileError("Creation failed", fromWide(*it), code));
        }
    }
    return {};
}

// Owned jointly by the ReadableFile and its running background reads; the path is kept for error
// messages.
struct ReadableFile::State {
    UniqueHandle handle;
    std::string path;
};

ReadableFile::~ReadableFile() = default;

FileResult<ReadableFile> ReadableFile::openSync(const std::string& path) {
    auto h = openForReading(path, "Cannot open file");
    if (!h) return std::unexpected(h.error());
    auto state = std::make_shared<State>();
    state->handle = std::move(*h);
    state->path = path;
    return ReadableFile(std::move(state));
}

// Counts from the start of the file. An offset past the end is accepted, and the next read then
// yields nothing; a negative one fails.
FileResult<void> ReadableFile::setPosition(std::int64_t offset) {
    if (!_state) return std::unexpected(FileError{.message = "File is closed"});
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    if (!SetFilePointerEx(_state->handle.get(), to, nullptr, FILE_BEGIN))
        return std::unexpected(lastError("Cannot set position in file", _state->path));
    return {};
}

namespace {
// Keeps reading until the span is full or the file ends, so a count below the span's size means
// the end was reached. Reading starts at the handle's current position and moves it on.
FileResult<std::size_t> readInto(HANDLE h, const std::string& path, std::span<std::uint8_t> into) {
    std::size_t filled = 0;
    while (filled < into.size()) {
        DWORD want = static_cast<DWORD>(std::min(into.size() - filled, kChunk));
        DWORD got = 0;
        if (!ReadFile(h, into.data() + filled, want, &got, nullptr))
            return std::unexpected(lastError("Cannot read file", path));
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

// Allocates the full count first and trims it afterwards: asking for 100 bytes with 30 left
// returns 30, and at the end of the file an empty result.
FileResult<Bytes> readFrom(HANDLE h, const std::string& path, std::size_t count) {
    Bytes bytes(count);
    auto filled = readInto(h, path, bytes);
    if (!filled) return std::unexpected(filled.error());
    bytes.resize(*filled);
    return bytes;
}
}  // namespace

FileResult<std::int64_t> ReadableFile::length() const {
    if (!_state) return std::unexpected(FileError{.message = "File is closed"});
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(_state->handle.get(), &size))
        return std::unexpected(lastError("Cannot retrieve length of file", _state->path));
    return static_cast<std::int64_t>(size.QuadPart);
}

FileResult<Bytes> ReadableFile::readSync(std::size_t count) {
    if (!_state) return std::unexpected(FileError{.message = "File is closed"});
    return readFrom(_state->handle.get(), _state->path, count);
}

FileResult<std::size_t> ReadableFile::readSync(std::span<std::uint8_t> into) {
    if (!_state) return std::unexpected(FileError{.message = "File is closed"});
    return readInto(_state->handle.get(), _state->path, into);
}

// Reads share one file position, so let this one finish before calling setPosition or reading
// again.
Task<FileResult<Bytes>> ReadableFile::read(std::size_t count) {
    if (!_state) co_return std::unexpected(FileError{.message = "File is closed"});
    // The job holds the state, so closing the file while a read runs only
    // drops this object's share and the handle closes after the read.
    auto work = inBackground([state = _state, count] { return readFrom(state->handle.get(), state->path, count); });
    co_return co_await work;
}

void ReadableFile::close() { _state.reset(); }

bool ReadableFile::isOpen() const { return bool(_state); }

// The reference points into the shared state, so copy the path if it is needed after close().
const std::string& ReadableFile::path() const {
    static const std::string none;
    return _state ? _state->path : none;
}

}  // namespace ui
