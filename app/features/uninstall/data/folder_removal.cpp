#include "features/uninstall/data/folder_removal.h"

#include <windows.h>

#include <bcrypt.h>
#include <sddl.h>

#include <algorithm>
#include <utility>

#include "features/installer/data/folder_tree.h"
#include "features/uninstall/data/system_reason.h"
#include "ui/io/checked_file.h"
#include "ui/io/files.h"
#include "ui/io/unique_handle.h"
#include "ui/text/utf8.h"

namespace kavro {

namespace {

// Administrators and SYSTEM full control, inherited below, nothing from the
// parent; owned by the Administrators group.
constexpr wchar_t quarantineAccess[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

using Handle = ui::UniqueHandle;

// Opens the entry at `path` itself, never what a link there points to, with
// `rights`. Not a checked handle: one refuses a link and a file with several
// names, and the removal deletes those as themselves, after its own checks
// through this handle.
Handle openItself(const std::string& path, const FolderRights& rights) {
    return Handle(CreateFileW(ui::toWide(path).c_str(), rights.access, rights.share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// A file that cannot be opened with a folder's rights: everything shared,
// since the removal only renames and deletes it through this handle, and no
// listing.
constexpr FolderRights fileRights{DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};

// A search of FindFirstFileW, ended with FindClose.
struct FindTraits {
    using Type = HANDLE;
    static HANDLE held(HANDLE h) noexcept { return h == INVALID_HANDLE_VALUE ? nullptr : h; }
    static void free(HANDLE h) noexcept { FindClose(h); }
    static constexpr bool outParameter = false;
};
using UniqueFind = ui::UniqueOwner<FindTraits>;

std::optional<DWORD> attributesOf(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) return std::nullopt;
    return info.FileAttributes;
}

// Whether the handle reached `path` itself, not another place through a
// link on the way.
bool reachedByPath(HANDLE handle, const std::string& path) {
    std::wstring final(32768, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= final.size()) return false;
    final.resize(length);
    return ui::sameFinalPath(path, ui::fromWide(final));
}

bool markForDeletion(HANDLE handle, DWORD& error) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) return true;
    error = GetLastError();
    return false;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    const std::wstring wa = ui::toWide(a), wb = ui::toWide(b);
    return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                                TRUE) == CSTR_EQUAL;
}

// The names in the folder open as `folder`. One that cannot be listed
// counts as empty: its own deletion then fails while anything is inside, and
// says so.
std::vector<std::string> namesIn(void* folder, const std::string& path) {
    std::vector<std::string> names;
    auto entries = listFolder(folder, path);
    if (!entries) return names;
    for (FolderEntry& entry : *entries) names.push_back(std::move(entry.name));
    return names;
}

void removeEntry(const std::string& path, Quarantine* quarantine, FolderRemovalReport& report);

// Empties the folder open as `handle` and removes it when asked and empty.
void removeFolderThrough(HANDLE handle, const std::string& path, const std::vector<std::string>& keep,
                         bool removeItself, Quarantine* quarantine, FolderRemovalReport& report) {
    bool keptSomething = false;
    const std::size_t failuresBefore = report.failures.size();
    for (const std::string& name : namesIn(handle, path)) {
        const bool kept = std::any_of(keep.begin(), keep.end(),
                                      [&](const std::string& k) { return sameNameIgnoringCase(k, name); });
        if (kept) {
            keptSomething = true;
            continue;
        }
        removeEntry(path + "\\" + name, quarantine, report);
    }
    if (!removeItself || keptSomething || report.failures.size() != failuresBefore) return;
    DWORD error = 0;
    if (!markForDeletion(handle, error)) report.failures.push_back(path + ": " + systemReason(error));
}

void removeEntry(const std::string& path, Quarantine* quarantine, FolderRemovalReport& report) {
    // Opened as a folder first: a folder must be held without delete
    // sharing, and a file opens that way too. What it is comes from the
    // handle, not from the listing, which may be older.
    Handle handle = openItself(path, folderRights(FolderAccess::removal));
    if (!handle) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return;
        // Someone holds it open with delete access, or without letting
        // others share it: a file only can be in that state here.
        handle = openItself(path, fileRights);
        if (!handle) {
            const DWORD again = GetLastError();
            if (again == ERROR_FILE_NOT_FOUND || again == ERROR_PATH_NOT_FOUND) return;
            report.failures.push_back(path + ": " +
                                      (again == ERROR_SHARING_VIOLATION
                                           ? std::string("another program has it open; close that program")
                                           : systemReason(again)));
            return;
        }
    }
    const auto attributes = attributesOf(handle.get());
    if (!attributes) {
        report.failures.push_back(path + ": " + systemReason(GetLastError()));
        return;
    }
    if (!reachedByPath(handle.get(), path)) {
        report.failures.push_back(path + ": it is reached through a link and was left alone");
        return;
    }
    const EntryKind kind = entryKindOf(*attributes);
    if (kind == EntryKind::folder) {
        removeFolderThrough(handle.get(), path, {}, true, quarantine, report);
        return;
    }
    DWORD error = 0;
    if (kind == EntryKind::link) {
        // The link itself: opened with FILE_FLAG_OPEN_REPARSE_POINT, the
        // handle is the link's, and so is the deletion.
        if (!markForDeletion(handle.get(), error)) report.failures.push_back(path + ": " + systemReason(error));
        return;
    }
    if (*attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = *attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(handle.get(), FileBasicInfo, &basic, sizeof basic);
    }
    // A file goes to the quarantine before it is deleted: one that another
    // program keeps open (a running image cannot be deleted at all, a file
    // opened with delete sharing stays until its last handle closes) then
    // no longer keeps its folder here from being removed.
    const bool moved = quarantine && quarantine->admit(handle.get(), path);
    const bool deleted = markForDeletion(handle.get(), error);
    if (!moved && !deleted) {
        report.failures.push_back(path + ": " + (error == ERROR_ACCESS_DENIED
                                                     ? "it is in use (a running program) and could not be moved"
                                                     : systemReason(error)));
    }
}

// The names in `root` that begin with Quarantine::prefix.
std::vector<std::string> quarantineNames(const std::string& root) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    const UniqueFind find(FindFirstFileW(ui::toWide(root + "\\" + Quarantine::prefix + "*").c_str(), &data));
    if (!find) return names;
    do {
        names.push_back(ui::fromWide(data.cFileName));
    } while (FindNextFileW(find.get(), &data));
    return names;
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> random(bytes);
    BCryptGenRandom(nullptr, random.data(), static_cast<ULONG>(random.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : random) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace

EntryKind entryKindOf(std::uint32_t attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::folder;
    return EntryKind::file;
}

bool isInside(const std::string& path, const std::string& folder) {
    if (path.size() <= folder.size()) return false;
    if (path[folder.size()] != '\\') return false;
    return sameNameIgnoringCase(path.substr(0, folder.size()), folder);
}

std::expected<HeldFolder, HeldFolder::Failure> HeldFolder::open(const std::string& path) {
    auto opened = openFolder(path, FolderAccess::removal);
    if (opened) return HeldFolder(std::move(*opened));
    const ui::FileError& error = opened.error();
    const DWORD code = error.osError ? error.osError->code : ERROR_SUCCESS;
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return std::unexpected(Failure{OpenError::missing, path + " does not exist."});
    if (error.kind == ui::FileError::Kind::reparsePoint)
        return std::unexpected(Failure{OpenError::link, path + " is a junction or symbolic link."});
    if (error.check == ui::FileError::Check::notAFolder)
        return std::unexpected(Failure{OpenError::other, path + " is a file, not a folder."});
    return std::unexpected(
        Failure{OpenError::other, "Cannot open " + path + ": " + (error.osError ? systemReason(code) : error.message)});
}

std::vector<std::string> HeldFolder::names() const { return namesIn(_handle.native(), _handle.path()); }

Quarantine::Quarantine() = default;
Quarantine::~Quarantine() = default;

std::string Quarantine::root() {
    wchar_t windows[MAX_PATH];
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return ui::fromWide(std::wstring(windows, length)) + "\\Temp";
}

std::expected<void, std::string> Quarantine::_create() {
    ui::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(quarantineAccess, SDDL_REVISION_1, descriptor.put(),
                                                              nullptr))
        return std::unexpected("Cannot build the access list of the removal's temporary folder: " +
                               systemReason(GetLastError()));
    // A name nobody can have made before (random), created new: a folder
    // someone prepared under the name is never used.
    // The handle that made it is the one held from then on.
    const std::string path = root() + "\\" + prefix + randomHex(16);
    const FolderRights rights = folderRights(FolderAccess::removal);
    auto created = ui::CheckedHandle::open(path, {.kind = ui::ExpectedKind::directory,
                                                  .access = rights.access,
                                                  .share = rights.share,
                                                  .disposition = CREATE_NEW,
                                                  .securityDescriptor = descriptor.get()});
    descriptor.reset();
    if (!created) return std::unexpected(created.error().text());
    _held = std::make_unique<HeldFolder>(HeldFolder::adopt(std::move(*created)));
    _folder = path;
    return {};
}

std::expected<std::string, std::string> Quarantine::admit(void* file, const std::string& originalPath) {
    if (!_held) {
        auto created = _create();
        if (!created) return std::unexpected(created.error());
    }
    const std::string name = originalPath.substr(originalPath.find_last_of('\\') + 1);
    const std::string target = _folder + "\\" + std::to_string(++_counter) + "-" + name;
    const std::wstring wide = ui::toWide(target);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + wide.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    std::copy(wide.begin(), wide.end(), rename->FileName);
    if (!SetFileInformationByHandle(static_cast<HANDLE>(file), FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size())))
        return std::unexpected(systemReason(GetLastError()));
    _admitted.push_back({originalPath, target});
    return target;
}

std::vector<std::string> Quarantine::settle(std::vector<std::string>& problems) {
    std::vector<std::string> left;
    if (!_held) return left;
    // The files were marked for deletion when they were admitted; those
    // that are still there are held open by a program, and Windows deletes
    // them at the next restart, before anything can use them again.
    for (const Admitted& file : _admitted) {
        const std::wstring wide = ui::toWide(file.now);
        if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        left.push_back(file.original);
        if (!MoveFileExW(wide.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            problems.push_back(file.now + ": could not be scheduled for deletion at restart: " +
                               systemReason(GetLastError()));
    }
    FolderRemovalReport report;
    const bool empty = _held->names().empty();
    if (empty) {
        removeFolderThrough(_held->native(), _folder, {}, true, nullptr, report);
        _held.reset();
    } else {
        _held.reset();
        // Scheduled after the files in it, so that it is empty by its turn.
        if (!MoveFileExW(ui::toWide(_folder).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            problems.push_back(_folder + ": could not be scheduled for deletion at restart: " +
                               systemReason(GetLastError()));
    }
    return left;
}

void removeBelow(HeldFolder& folder, const std::vector<std::string>& keep, bool removeFolderItself,
                 Quarantine* quarantine, FolderRemovalReport& report) {
    removeFolderThrough(folder.native(), folder.path(), keep, removeFolderItself, quarantine, report);
}

void removeOne(const std::string& path, Quarantine* quarantine, FolderRemovalReport& report) {
    removeEntry(path, quarantine, report);
}

void removeStaleQuarantines() {
    const std::string root = Quarantine::root();
    for (const std::string& name : quarantineNames(root)) {
        const std::string path = root + "\\" + name;
        // Through checked handles like everything else: a link planted
        // under such a name is removed itself, and nothing it points to.
        FolderRemovalReport ignored;
        removeEntry(path, nullptr, ignored);
    }
}

}  // namespace kavro
