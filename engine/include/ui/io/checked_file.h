#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ui/export.h"
#include "ui/io/file_error.h"
#include "ui/io/files.h"

namespace ui {

// What tells one file apart from every other on the machine, read from an
// open handle: the volume's serial number and the file's index on it. Two
// handles with the same identity are the same file, whatever path led there.
struct FileIdentity {
    std::uint32_t volumeSerial = 0;
    std::uint64_t fileIndex = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class ExpectedKind { file, directory };

// A file or folder opened without following a link (FILE_FLAG_OPEN_REPARSE_POINT,
// and FILE_FLAG_BACKUP_SEMANTICS for folders), then checked through the
// handle before anything is done with it:
//   - it is not a junction, symbolic link or other reparse point;
//   - it is of the expected kind;
//   - a file has exactly one name (a second hard link would let whoever made
//     it reach the same bytes through a path of their own);
//   - its final path (GetFinalPathNameByHandleW) is the full path that was
//     asked for, compared without case and without the \\?\ prefix, so that a
//     link anywhere on the way is caught.
// A failed check is a FileError: kind reparsePoint for a link or a path that
// led elsewhere, kind other with a clear message for a hard-linked file or
// the wrong kind (and `check` notAFile or notAFolder for the latter). A
// folder that cannot be made has the system's kind and `check`
// folderNotCreated. Everything after the open goes through the handle, so
// that nothing can be swapped in between the check and the use.
//
// Dispositions: OPEN_EXISTING, OPEN_ALWAYS and CREATE_NEW. CREATE_ALWAYS and
// TRUNCATE_EXISTING are refused, because they empty a file before it can be
// checked (through a hard link, someone else's file). FILE_FLAG_DELETE_ON_CLOSE
// is accepted only with CREATE_NEW, for the same reason: a file that fails its
// check would otherwise be deleted on close; use markForDeletion() after the
// open instead. For a folder, CREATE_NEW and OPEN_ALWAYS create it with
// CreateDirectoryW (and the security descriptor given) before opening it.
//
// Move-only; closes on destruction.
class UI_API CheckedHandle {
public:
    struct Options {
        ExpectedKind kind = ExpectedKind::file;
        std::uint32_t access = 0x80000000u;        // GENERIC_READ
        std::uint32_t share = 0x7u;                // FILE_SHARE_READ | WRITE | DELETE
        std::uint32_t disposition = 3u;            // OPEN_EXISTING (CREATE_NEW = 1, OPEN_ALWAYS = 4)
        std::uint32_t flags = 0;                   // more FILE_FLAG_* / FILE_ATTRIBUTE_* bits
        const void* securityDescriptor = nullptr;  // for what this open creates
    };

    CheckedHandle() = default;
    CheckedHandle(CheckedHandle&& other) noexcept;
    CheckedHandle& operator=(CheckedHandle&& other) noexcept;
    CheckedHandle(const CheckedHandle&) = delete;
    CheckedHandle& operator=(const CheckedHandle&) = delete;
    ~CheckedHandle();

    static FileResult<CheckedHandle> open(const std::string& path, const Options& options);

    void* native() const noexcept;  // the HANDLE; null when closed
    bool isOpen() const noexcept;
    const FileIdentity& identity() const noexcept;
    // The path it was opened by, or renamed to by rename().
    const std::string& path() const noexcept;
    // True when this open created the file or folder.
    bool created() const noexcept;

    FileResult<std::int64_t> length() const;
    // The whole content, read from the start.
    FileResult<Bytes> readAll();
    // Writes all of `bytes` at the current position.
    FileResult<void> write(std::span<const std::uint8_t> bytes);
    // Moves the position to `offset` bytes from the start.
    FileResult<void> setPosition(std::int64_t offset);
    // Cuts or extends the file to the current position.
    FileResult<void> setEndHere();
    // Makes written data durable before the caller relies on it.
    FileResult<void> flush();
    // The FILE_ATTRIBUTE_* bits, read from the handle.
    FileResult<std::uint32_t> attributes() const;
    // Sets the FILE_ATTRIBUTE_* bits through the handle (FILE_WRITE_ATTRIBUTES).
    FileResult<void> setAttributes(std::uint32_t attributes);
    // The file is deleted once every handle to it is closed
    // (SetFileInformationByHandle with FileDispositionInfo; needs DELETE).
    FileResult<void> markForDeletion();
    // Gives the opened file or folder a new full path on the same volume
    // (FileRenameInfo through the handle; needs DELETE). Handles that others
    // hold keep pointing at it under its new name.
    FileResult<void> rename(const std::string& newPath, bool replaceExisting);
    void close() noexcept;

private:
    void* _handle = nullptr;
    FileIdentity _identity;
    std::string _path;
    bool _created = false;
};

// True when `finalPath` (as GetFinalPathNameByHandleW gives it, with or
// without a \\?\ or \\?\UNC\ prefix) names the same full path as `asked`:
// compared without case, trailing separators ignored. Exposed so that the
// rule can be tested on paths that a test cannot make.
UI_API bool sameFinalPath(const std::string& asked, const std::string& finalPath);

}  // namespace ui
