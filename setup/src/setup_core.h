#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The one-file Setup program: it carries the distribution folder as a
// cabinet with a SHA-256 list of its files, unpacks it into a fresh folder
// only the right user can write, and runs the wizard from there.
namespace setup {

// What went wrong, in words for the person who started Setup.
struct Failure {
    std::wstring message;
};

// An owned handle; INVALID_HANDLE_VALUE and null both count as none.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : _h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : _h(other._h) { other._h = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) reset(), _h = other._h, other._h = nullptr;
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return _h; }
    explicit operator bool() const { return _h != nullptr; }
    void reset() {
        if (_h) CloseHandle(_h);
        _h = nullptr;
    }

private:
    HANDLE _h = nullptr;
};

// The SHA-256 list: relative path (backslashes) -> 64 lower-case hex digits.
// Lines are "<hex>  <path>" as sha256sum writes them; paths may use '/'.
// Returns nothing when a line is malformed or a path is not a plain
// relative path inside the folder.
std::optional<std::map<std::wstring, std::string>> parseHashList(std::string_view text);

// Whether a name from the cabinet is a plain relative path: components
// that are not empty, ".", "..", and no drive, stream or wildcard characters.
bool isPlainRelativePath(const std::wstring& path);

// SHA-256 of everything a handle reads from its start, as lower-case hex.
std::optional<std::string> sha256OfHandle(HANDLE file);

// Whether this process runs with an administrator's rights: its token is
// elevated, or the Administrators group is enabled in it.
bool runsElevated();

// The folder under which this run unpacks. Elevated: the system's own
// temporary folder (SystemTemp where Windows has one, else Temp), which a
// standard user cannot list or enter; not elevated: the user's temp folder.
std::wstring unpackRoot(bool elevated);

// The descriptor every unpack folder is created with, as SDDL: owned by
// Administrators when elevated, protected
// (nothing inherited), full control for SYSTEM and Administrators and, when
// not elevated, the current user; each entry inherited by what is created
// inside. `userSid` is the string SID of the current user.
std::wstring unpackFolderSddl(bool elevated, const std::wstring& userSid);

// The string SID of this process's user.
std::wstring currentUserSid();

// Folder names are this prefix and 32 random hex digits.
inline constexpr wchar_t kFolderPrefix[] = L"kavro-setup-";
// Held open, unshared, by Setup and the wizard for the whole run: a folder
// whose lock opens is left over from a run that has ended.
inline constexpr wchar_t kLockName[] = L"setup.lock";
bool isUnpackFolderName(const std::wstring& name);

// A fresh unpack folder: created new (never an existing one) with the
// descriptor above, checked through its handle, and its lock file open.
struct UnpackFolder {
    std::wstring path;
    Handle folder;  // open without delete sharing: the folder cannot be renamed away
    Handle lock;
};
std::optional<UnpackFolder> createUnpackFolder(const std::wstring& root, bool elevated, Failure& failure);

// Unpacks the cabinet (in memory) into `folder`, then opens each file again
// with read sharing only and checks it against `hashes` through that handle.
// Every listed file must be there and no other. On success the returned
// handles keep the checked files from being changed until they are closed.
std::optional<std::vector<Handle>> unpackAndVerify(std::span<const std::uint8_t> cabinet,
                                                   const std::map<std::wstring, std::string>& hashes,
                                                   const std::wstring& folder, Failure& failure);

// Deletes a folder tree without following links: a link inside is removed
// itself, never what it points to. Returns whether everything went.
bool removeTree(const std::wstring& path);

// Removes the unpack folders under `root` that earlier runs left behind:
// their lock file opens (no process holds it), or it is missing and the
// folder has not changed for ten minutes. Only folders owned as this run's
// would be (Administrators or SYSTEM when elevated, else the current user)
// are touched. Returns how many were removed.
int removeStaleFolders(const std::wstring& root, bool elevated);

// Whether a left-over folder with this owner may be removed. Elevated, only
// Administrators or SYSTEM: anyone else's folder under the system's temp,
// even the same person's unelevated programs', could hold a link swapped in
// while it is being emptied. Not elevated, only the current user's own.
bool mayRemoveFolderOwnedBy(const std::wstring& ownerSid, bool elevated, const std::wstring& userSid);

// The arguments of a command line after its program token, exactly as they
// were written: the program token ends at its closing quote when it starts
// with one, else at the first blank or tab, as Windows reads it.
std::wstring argumentTail(const std::wstring& commandLine);

// Whether a command line's arguments make the wizard run without a window
// (the unattended modes, the usage, or a line it refuses): true unless every
// argument is one the wizard's window takes (/uninstall, --remove-logs,
// --allow-downgrade, --handed-over, in any case). Setup then reports its own
// failures on standard error, never in a box that waits for a user.
bool asksForQuiet(const std::wstring& commandLine);

// A copy of this process's environment with `name` set to `value` (any
// earlier value of it, in whatever case, removed), as a Unicode block.
std::vector<wchar_t> environmentWith(const std::wstring& name, const std::wstring& value);

// This program's own full path.
std::wstring ownPath();

}  // namespace setup
