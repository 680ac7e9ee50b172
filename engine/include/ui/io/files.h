#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ui/async/background.h"
#include "ui/async/task.h"
#include "ui/export.h"
#include "ui/io/file_error.h"

namespace ui {

// File-system operations. Paths are UTF-8 Windows paths. Failures are
// FileError values carrying the kind, a message, the path and the system's
// error text and code.
//
// Each operation comes twice: a blocking `…Sync` form for background threads,
// and an asynchronous form for the UI thread, which runs the blocking form on
// an engine thread so that the event loop never waits for a disk.
//
// Reads follow links, as any program does. Writes and deletes never do:
// deleting a symbolic link deletes the link, and writing to a path that is a
// junction or symbolic link fails with FileError::Kind::reparsePoint instead
// of writing wherever the link points.

// (The coroutines below name their awaiter before awaiting it: GCC 12
// destroys a lambda built inside a co_await operand twice.)

template <class T>
using FileResult = std::expected<T, FileError>;
using Bytes = std::vector<std::uint8_t>;

enum class PathKind { missing, file, directory };

struct PathInfo {
    PathKind kind = PathKind::missing;
    // The path itself is a junction, symbolic link or other reparse point
    // (its kind is that of the link, not of its target).
    bool reparsePoint = false;
};

// What is at `path`, without following a link there. A path that cannot be
// examined for another reason (no right to its folder) counts as missing.
UI_API PathInfo pathInfoSync(const std::string& path);
// True when `path` names a file (not a folder); a link to a file counts.
UI_API bool fileExistsSync(const std::string& path);
// The current length, asked of the open file rather than of its folder
// entry, which lags behind while another process appends.
UI_API FileResult<std::int64_t> fileLengthSync(const std::string& path);
UI_API FileResult<void> deleteFileSync(const std::string& path);
UI_API FileResult<Bytes> readFileSync(const std::string& path);
// Creates `path` or replaces the content of the regular file there.
UI_API FileResult<void> writeFileSync(const std::string& path, std::span<const std::uint8_t> bytes);
// Copies the content of `from` into `to`, created or replaced as by writeFile.
// A failed copy leaves no partial file behind.
UI_API FileResult<void> copyFileSync(const std::string& from, const std::string& to);
// Creates the folder and any missing parents; an existing folder is fine.
UI_API FileResult<void> createDirectorySync(const std::string& path);

// A FileError for a failed system call: the kind from the code, and the
// system's text for it. For callers that make file-system calls of their own.
UI_API FileError fileErrorFromOs(std::string message, std::string path, std::uint32_t code);

inline Task<PathInfo> pathInfo(std::string path) {
    auto work = inBackground([p = std::move(path)] { return pathInfoSync(p); });
    co_return co_await work;
}
inline Task<bool> fileExists(std::string path) {
    auto work = inBackground([p = std::move(path)] { return fileExistsSync(p); });
    co_return co_await work;
}
inline Task<FileResult<std::int64_t>> fileLength(std::string path) {
    auto work = inBackground([p = std::move(path)] { return fileLengthSync(p); });
    co_return co_await work;
}
inline Task<FileResult<void>> deleteFile(std::string path) {
    auto work = inBackground([p = std::move(path)] { return deleteFileSync(p); });
    co_return co_await work;
}
inline Task<FileResult<Bytes>> readFile(std::string path) {
    auto work = inBackground([p = std::move(path)] { return readFileSync(p); });
    co_return co_await work;
}
inline Task<FileResult<void>> writeFile(std::string path, Bytes bytes) {
    auto work = inBackground([p = std::move(path), b = std::move(bytes)] { return writeFileSync(p, b); });
    co_return co_await work;
}
inline Task<FileResult<void>> copyFile(std::string from, std::string to) {
    auto work = inBackground([f = std::move(from), t = std::move(to)] { return copyFileSync(f, t); });
    co_return co_await work;
}
inline Task<FileResult<void>> createDirectory(std::string path) {
    auto work = inBackground([p = std::move(path)] { return createDirectorySync(p); });
    co_return co_await work;
}

// A file opened for reading only, while other processes may go on writing
// to it, rename it or delete it. Move-only; closing is idempotent and also
// happens on destruction.
class UI_API ReadableFile {
public:
    ReadableFile() = default;
    ReadableFile(ReadableFile&&) noexcept = default;
    ReadableFile& operator=(ReadableFile&&) noexcept = default;
    ~ReadableFile();

    static FileResult<ReadableFile> openSync(const std::string& path);
    static Task<FileResult<ReadableFile>> open(std::string path) {
        auto work = inBackground([p = std::move(path)] { return openSync(p); });
        co_return co_await work;
    }

    // Moves the read position to `offset` bytes from the start.
    FileResult<void> setPosition(std::int64_t offset);
    // The file's current length, asked of the open file.
    FileResult<std::int64_t> length() const;
    // Reads up to `count` bytes from the current position; fewer only at the
    // end of the file. The file must stay open until the read completes.
    FileResult<Bytes> readSync(std::size_t count);
    // The same into memory the caller owns (a buffer that a repeated reader
    // keeps instead of taking a new one for every read): fills `into` from
    // the current position and says how many bytes it read, fewer than its
    // size only at the end of the file.
    FileResult<std::size_t> readSync(std::span<std::uint8_t> into);
    Task<FileResult<Bytes>> read(std::size_t count);

    void close();
    bool isOpen() const;
    const std::string& path() const;

    struct State;

private:
    explicit ReadableFile(std::shared_ptr<State> state) : _state(std::move(state)) {}
    std::shared_ptr<State> _state;
};

}  // namespace ui
