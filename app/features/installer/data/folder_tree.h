#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/io/checked_file.h"
#include "ui/io/files.h"

namespace kavro {

// Folder walks for the install folder's elevated work, the installation's
// and the removal's. Nothing here follows a link: a folder is listed through
// a checked handle (opened without following a link, its final path the one
// asked for), and what its listing shows as a junction or symbolic link is
// reported as such, never entered.

// One entry of a folder as its listing shows it: the entry itself, not what
// a link there points to.
struct FolderEntry {
    std::string name;
    bool isFolder = false;
    bool isLink = false;     // a junction, symbolic link or other reparse point
    std::uint64_t size = 0;  // a file's length
};

// What a folder's handle is for, which decides the rights it has and what
// it lets others do while it is open.
enum class FolderAccess {
    // Reading its entries; others may do anything with the folder meanwhile.
    listing,
    // Reading its entries, and deleting and renaming through handles: the
    // folder is held without delete sharing, so that nobody can rename or
    // replace it while the removal works below it.
    removal,
};

// The access rights and the share mode of a handle opened for `access`.
struct FolderRights {
    std::uint32_t access = 0;
    std::uint32_t share = 0;
};
FolderRights folderRights(FolderAccess access);

// Opens `path` as a folder, checked (see ui::CheckedHandle), with the
// rights of `access`.
ui::FileResult<ui::CheckedHandle> openFolder(const std::string& path, FolderAccess access);

// The entries of a folder opened by openFolder, without "." and "..", read
// through that handle.
ui::FileResult<std::vector<FolderEntry>> listFolder(const ui::CheckedHandle& folder);
// The same through a handle that was opened and checked otherwise: the
// removal opens each entry as itself before it knows what the entry is, since
// a link or a file with several names, which a checked handle refuses, is
// deleted too. `path` names the folder in an error.
ui::FileResult<std::vector<FolderEntry>> listFolder(void* folder, const std::string& path);

// The bytes of every file under `folder`, in all its subfolders. Links are
// neither followed nor counted: a junction to a large folder elsewhere adds
// nothing. A subfolder that turns into a link between the listing and its
// open is passed over the same way.
ui::FileResult<std::uint64_t> measureFolder(const std::string& folder);

// Copies `source` to `destination`, a name that must be free: the source
// opened without following a link and checked, the destination created new
// (never an existing file emptied in place) with no sharing, written, made
// durable, and its length compared with the source's through the same
// handle. A destination that fails halfway is deleted again.
ui::FileResult<void> copyToNewFile(const std::string& source, const std::string& destination);

}  // namespace kavro
