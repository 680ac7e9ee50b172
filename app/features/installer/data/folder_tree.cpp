/*
 * Lists folders through open handles, adds up the file sizes of a folder tree, and copies a file
 * into a newly created one. The listing reads its entries in batches through a handle whose rights
 * come from one table; the size count opens, lists and closes each subfolder in the same way. The
 * copy is separate and works on two checked file handles. Failures come back as error values, so a
 * caller has to test a result before using it.
 */
#include "features/installer/data/folder_tree.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <span>

#include "ui/text/utf8.h"

namespace kavro {

namespace {

ui::FileError osError(std::string message, const std::string& path, DWORD code) {
    return ui::fileErrorFromOs(std::move(message), path, code);
}

}  // namespace

FolderRights folderRights(FolderAccess access) {
    switch (access) {
    case FolderAccess::listing:
        return {FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    case FolderAccess::removal: break;
    }
    // Write-attributes is for a read-only file, whose attribute the removal
    // clears before it deletes the file: each entry of a folder is opened
    // with these rights before it is known to be a file.
    return {DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE | FILE_LIST_DIRECTORY,
            FILE_SHARE_READ | FILE_SHARE_WRITE};
}

ui::FileResult<ui::CheckedHandle> openFolder(const std::string& path, FolderAccess access) {
    const FolderRights rights = folderRights(access);
    return ui::CheckedHandle::open(path, ui::CheckedHandle::Options{.kind = ui::ExpectedKind::directory,
                                                                    .access = rights.access,
                                                                    .share = rights.share});
}

ui::FileResult<std::vector<FolderEntry>> listFolder(const ui::CheckedHandle& folder) {
    return listFolder(folder.native(), folder.path());
}

// Each call fills the buffer with a chain of records. An error midway discards the entries
// gathered so far, so a caller does not get a partial listing.
ui::FileResult<std::vector<FolderEntry>> listFolder(void* folder, const std::string& path) {
    std::vector<FolderEntry> entries;
    // Aligned for the records, and large enough for a few hundred names per
    // call.
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    const auto handle = static_cast<HANDLE>(folder);
    // The first call starts the listing from its beginning, whatever an
    // earlier listing through the same handle left.
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(handle, kind, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)))) {
            const DWORD code = GetLastError();
            // The normal end of a listing also arrives as a failed call, with this code.
            if (code == ERROR_NO_MORE_FILES) break;
            return std::unexpected(osError("Cannot list the folder", path, code));
        }
        // From here on the calls continue where the last one stopped; keeping the restart class
        // would return the first batch again without end.
        kind = FileIdBothDirectoryInfo;
        const auto* bytes = reinterpret_cast<const std::byte*>(buffer.data());
        for (std::size_t offset = 0;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
            // FileNameLength counts bytes and the name has no terminating null: a length of 8
            // gives a view of 4 characters.
            const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                entries.push_back(FolderEntry{
                    .name = ui::fromWide(name),
                    .isFolder = (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                    .isLink = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
                    .size = static_cast<std::uint64_t>(info->EndOfFile.QuadPart),
                });
            }
            // The distance counts from this record's start, not the buffer's: after distances of
            // 112 and 120 the third record is at 232. Zero marks the last record of the batch, not
            // of the folder.
            if (info->NextEntryOffset == 0) break;
            offset += info->NextEntryOffset;
        }
    }
    return entries;
}

// A folder with a 100-byte file, a junction and a subfolder holding a 50-byte file gives 150; an
// empty folder gives 0.
ui::FileResult<std::uint64_t> measureFolder(const std::string& folder) {
    auto opened = openFolder(folder, FolderAccess::listing);
    if (!opened) return std::unexpected(opened.error());
    auto entries = listFolder(*opened);
    if (!entries) return std::unexpected(entries.error());
    // Closed before the walk goes deeper, so that a deep tree does not keep one handle open per
    // level.
    opened->close();
    std::uint64_t total = 0;
    for (const FolderEntry& entry : *entries) {
        if (entry.isLink) continue;
        if (!entry.isFolder) {
            total += entry.size;
            continue;
        }
        auto inner = measureFolder(folder + "\\" + entry.name);
        if (!inner) {
            if (inner.error().kind == ui::FileError::Kind::reparsePoint) continue;
            return std::unexpected(inner.error());
        }
        total += *inner;
    }
    return total;
}

ui::FileResult<void> copyToNewFile(const std::string& source, const std::string& destination) {
    // Read sharing only: nobody may change the bytes while they are copied.
    auto from = ui::CheckedHandle::open(source, ui::CheckedHandle::Options{.access = GENERIC_READ,
                                                                           .share = FILE_SHARE_READ});
    if (!from) return std::unexpected(from.error());
    // CREATE_NEW fails when the name is taken, and that return does not go through `fail`, so a
    // file already there is not deleted. DELETE is asked for because `fail` marks the file for
    // deletion through this handle.
    auto to = ui::CheckedHandle::open(
        destination, ui::CheckedHandle::Options{.access = GENERIC_READ | GENERIC_WRITE | DELETE,
                                                .share = 0,
                                                .disposition = CREATE_NEW,
                                                .flags = FILE_ATTRIBUTE_NORMAL});
    if (!to) return std::unexpected(to.error());
    const auto fail = [&](ui::FileError error) -> ui::FileResult<void> {
        (void)to->markForDeletion();
        return std::unexpected(std::move(error));
    };

    std::vector<std::uint8_t> chunk(1024 * 1024);
    std::uint64_t copied = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(static_cast<HANDLE>(from->native()), chunk.data(), static_cast<DWORD>(chunk.size()), &read,
                      nullptr))
            return fail(osError("Cannot read the file", source, GetLastError()));
        // A successful read of zero bytes is the end of the file; an empty source gets here at
        // once.
        if (read == 0) break;
        auto written = to->write(std::span<const std::uint8_t>(chunk.data(), read));
        if (!written) return fail(written.error());
        copied += read;
    }
    auto flushed = to->flush();
    if (!flushed) return fail(flushed.error());
    auto expected = from->length();
    if (!expected) return fail(expected.error());
    auto length = to->length();
    if (!length) return fail(length.error());
    // Both lengths and the byte count must agree: 3000000 bytes go over as two chunks of 1048576
    // and one of 902848, which add up to 3000000 again.
    if (*length != *expected || copied != static_cast<std::uint64_t>(*expected))
        return fail(ui::FileError{.message = "Staged file size mismatch", .path = destination});
    return {};
}

}  // namespace kavro
