/*
 * Creates the install folder with a restricted access list, or takes over an existing one, and
 * returns a handle that keeps it from being renamed. The access list is built first; the folder is
 * then created with it, or an existing one is opened and, in an administrator's run, judged by its
 * owner and access list. A folder that fails is moved aside and the creation is tried again. Once
 * its security is settled, the folder is reopened for holding and its identity compared. The
 * coroutines run the same synchronous work in the background.
 */
#include "features/installer/data/install_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "features/installer/data/process_user.h"
#include "features/installer/data/utc_stamp.h"
#include "ui/async/background.h"
#include "ui/io/files.h"
#include "ui/io/unique_handle.h"
#include "ui/text/utf8.h"

namespace kavro {

namespace {

using Sid = std::vector<std::uint8_t>;
using FileResultVoid = std::expected<void, ui::FileError>;

// Starts with the largest size a SID can have and cuts the vector to the real length, 16 bytes for
// Administrators. An empty result means failure, which callers have to test for.
Sid wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    Sid sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

ui::FileError lastError(const std::string& message, const std::string& path) {
    return ui::fileErrorFromOs(message, path, GetLastError());
}

// The folder's access list: full control for Administrators and SYSTEM,
// read and execute for Users, all inherited by files and folders created
// inside, plus full control for `extraWriter` when it is given.
// Holds pointers into itself once built: build it where it stays.
struct FolderSecurity {
    Sid admins = wellKnownSid(WinBuiltinAdministratorsSid);
    Sid system = wellKnownSid(WinLocalSystemSid);
    Sid users = wellKnownSid(WinBuiltinUsersSid);
    // Set before build(), which copies it into the list; empty means no fourth entry.
    Sid extraWriter;
    // The bytes of the access list that `descriptor` points to, so they must stay unchanged for as
    // long as the descriptor is used.
    std::vector<std::uint8_t> aclStorage;
    SECURITY_DESCRIPTOR descriptor{};

    // Builds an absolute descriptor, one that refers to the list and the owner by pointer. With
    // `withOwner` it names Administrators as the owner, pointing into `admins`; without, it names
    // none. After false the descriptor must not be used.
    bool build(bool withOwner) {
        if (admins.empty() || system.empty() || users.empty()) return false;
        struct Entry {
            Sid* sid;
            DWORD mask;
        };
        std::vector<Entry> entries = {{&admins, FILE_ALL_ACCESS},
                                      {&system, FILE_ALL_ACCESS},
                                      {&users, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}};
        if (!extraWriter.empty()) entries.push_back({&extraWriter, FILE_ALL_ACCESS});
        DWORD size = sizeof(ACL);
        // An ACE's declared size already counts the first 4 bytes of its SID, hence the
        // subtraction. Administrators and Users take 8 + 16 bytes each, SYSTEM 8 + 12 and the ACL
        // header 8: 76 in all without an extra writer. With too small a size, adding an entry
        // would fail.
        for (const auto& e : entries)
            size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(e.sid->size());
        aclStorage.assign(size, 0);
        auto* acl = reinterpret_cast<ACL*>(aclStorage.data());
        if (!InitializeAcl(acl, size, ACL_REVISION)) return false;
        for (const auto& e : entries)
            if (!AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, e.mask,
                                       e.sid->data()))
                return false;
        if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)) return false;
        if (!SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE)) return false;
        // Protected: nothing flows in from the parent folder.
        if (!SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) return false;
        if (withOwner && !SetSecurityDescriptorOwner(&descriptor, admins.data(), FALSE)) return false;
        return true;
    }
};

// Enables privileges of the process token for as long as it lives, and puts
// their earlier state back afterwards. Used only when the folder's current
// access list keeps even administrators out.
class PrivilegeScope {
public:
    // Failures are not reported: without the token nothing is enabled, and the caller learns from
    // its repeated open whether the privileges helped.
    explicit PrivilegeScope(std::initializer_list<const wchar_t*> names) {
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return;
        _token.reset(raw);
        std::vector<std::uint8_t> buffer(sizeof(TOKEN_PRIVILEGES) + names.size() * sizeof(LUID_AND_ATTRIBUTES));
        auto* wanted = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
        wanted->PrivilegeCount = 0;
        for (const wchar_t* name : names) {
            LUID luid;
            if (!LookupPrivilegeValueW(nullptr, name, &luid)) continue;
            wanted->Privileges[wanted->PrivilegeCount++] = {luid, SE_PRIVILEGE_ENABLED};
        }
        // Receives the earlier state of the privileges that the call changes. The size of the
        // request is enough, since no more can change than were asked for.
        _previous.assign(buffer.size(), 0);
        DWORD size = static_cast<DWORD>(_previous.size());
        if (!AdjustTokenPrivileges(_token.get(), FALSE, wanted, size,
                                   reinterpret_cast<TOKEN_PRIVILEGES*>(_previous.data()), &size))
            _previous.clear();
    }
    // An empty `_previous` means that the adjustment failed or was not reached, so there is
    // nothing to put back.
    ~PrivilegeScope() {
        if (_token && !_previous.empty())
            AdjustTokenPrivileges(_token.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(_previous.data()), 0,
                                  nullptr, nullptr);
    }
    PrivilegeScope(const PrivilegeScope&) = delete;
    PrivilegeScope& operator=(const PrivilegeScope&) = delete;

private:
    ui::UniqueHandle _token;
    std::vector<std::uint8_t> _previous;
};

}  // namespace

// Gives the security that openInstallFolderSync writes, as one block of bytes. The self-relative
// form is needed because the built descriptor points into `security`, which is gone after the
// return. Empty on failure.
std::vector<std::uint8_t> installFolderSecurityDescriptor(bool asAdministrator) {
    FolderSecurity security;
    if (!asAdministrator) security.extraWriter = currentUserSid();
    if (!security.build(asAdministrator)) return {};
    DWORD size = 0;
    MakeSelfRelativeSD(&security.descriptor, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    if (!MakeSelfRelativeSD(&security.descriptor, bytes.data(), &size)) return {};
    return bytes;
}

// Pairs the rights to open the folder with the parts of its security written through that handle.
// The two have to match: writing the access list takes WRITE_DAC, writing the owner WRITE_OWNER.
// For an administrator `createdNow` makes no difference.
InstallFolderAccess installFolderAccess(bool asAdministrator, bool createdNow) {
    if (asAdministrator)
        return {READ_CONTROL | WRITE_DAC | WRITE_OWNER, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION};
    // The creator owns a folder it has just made, and an owner may always
    // write its access list. Anyone else's folder is only looked at.
    if (createdNow) return {READ_CONTROL | WRITE_DAC, DACL_SECURITY_INFORMATION};
    return {FILE_READ_ATTRIBUTES, 0};
}

namespace {

InstallFolderOverrides& overrides() {
    static InstallFolderOverrides value;
    return value;
}

std::string sidText(PSID sid) {
    ui::UniqueLocal<LPWSTR> text;
    std::string out = "an unreadable account";
    if (ConvertSidToStringSidW(sid, text.put())) out = ui::fromWide(text.get());
    return out;
}

bool sidIs(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

// Every right that changes the folder or what is in it.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                        FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL | MAXIMUM_ALLOWED;

ui::FileError folderError(ui::FileError::Kind kind, std::string message, const std::string& folder) {
    return ui::FileError{.kind = kind, .message = std::move(message), .path = folder};
}

// Renames the folder through its own handle to "<path>.untrusted-<UTC time>",
// with a number added when an earlier move in the same second took the name.
FileResultVoid moveAside(ui::CheckedHandle& folder, const std::string& path, std::string& movedTo) {
    const std::string base = path + ".untrusted-" + utcStamp(UtcStampForm::isoBasic);
    // Tries the plain name, then -1 to -9. Only a taken name leads to the next number; other
    // errors end the search at once.
    for (int n = 0; n < 10; ++n) {
        const std::string name = n == 0 ? base : base + "-" + std::to_string(n);
        auto renamed = folder.rename(name, false);
        if (renamed) {
            movedTo = name;
            return {};
        }
        if (renamed.error().kind != ui::FileError::Kind::alreadyExists) return std::unexpected(renamed.error());
    }
    return std::unexpected(folderError(ui::FileError::Kind::alreadyExists, "No free name to move it aside", path));
}

}  // namespace

// With a null token the check uses the caller's effective token. An administrator who has not been
// elevated has the group there for denial only, so the answer is false. A failed lookup or check
// also counts as false.
bool isRunningAsAdministrator() {
    if (overrides().administrator) return *overrides().administrator;
    Sid admins = wellKnownSid(WinBuiltinAdministratorsSid);
    BOOL member = FALSE;
    return !admins.empty() && CheckTokenMembership(nullptr, admins.data(), &member) && member;
}

void setInstallFolderOverridesForTesting(const InstallFolderOverrides& value) { overrides() = value; }

// Needs a handle with READ_CONTROL, which an administrator's open asks for. The result is a copy
// of the descriptor Windows allocated; it is empty on failure, which openInstallFolderSync turns
// into a null pointer and so into a refusal.
std::vector<std::uint8_t> securityDescriptorOf(const ui::CheckedHandle& folder) {
    ui::UniqueLocal<PSECURITY_DESCRIPTOR> sd;
    if (GetSecurityInfo(static_cast<HANDLE>(folder.native()), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                        sd.put()) != ERROR_SUCCESS)
        return {};
    const auto* begin = static_cast<const std::uint8_t*>(sd.get());
    return std::vector<std::uint8_t>(begin, begin + GetSecurityDescriptorLength(sd.get()));
}

// The verdict is positive when the owner is Administrators or SYSTEM and no other account has a
// changing right, apart from two special accounts below. What cannot be read or understood gives a
// refusal. The reason goes into the error message if the folder cannot be moved aside either.
FolderTrustVerdict judgeInstallFolderSecurity(const void* securityDescriptor) {
    auto* sd = const_cast<void*>(securityDescriptor);
    if (!sd || !IsValidSecurityDescriptor(sd)) return {false, "its security descriptor cannot be read"};
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !owner) return {false, "it has no owner"};
    // The owner matters as much as the list, because an owner may rewrite the list whatever its
    // entries say.
    if (!sidIs(owner, WinBuiltinAdministratorsSid) && !sidIs(owner, WinLocalSystemSid))
        return {false, "it is owned by " + sidText(owner) + ", not by Administrators or SYSTEM"};
    PACL dacl = nullptr;
    BOOL present = FALSE;
    // A missing or null list grants everyone full access. An empty list grants nothing, so the
    // loop below finds nothing to refuse.
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl)
        return {false, "it has no access list, which lets everyone change it"};
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) return {false, "its access list cannot be read"};
        switch (header->AceType) {
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
            continue;  // takes rights away only
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
            break;  // the same layout: mask, then the account
        // An allowing object entry, for example, can have GUIDs ahead of the account, so the
        // layout used below would take the wrong bytes for the SID.
        default:
            return {false, "its access list holds an entry of a kind Setup does not read (type " +
                               std::to_string(header->AceType) + ")"};
        }
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        // One shared bit is enough to go on to the account. The Users entry that FolderSecurity
        // makes has the mask 0x1200A9, which shares none with kChangingRights, so it passes.
        if (!(ace->Mask & kChangingRights)) continue;
        PSID who = &ace->SidStart;
        // The owner-rights account stands for the folder's current owner, which was checked above.
        if (sidIs(who, WinBuiltinAdministratorsSid) || sidIs(who, WinLocalSystemSid) ||
            sidIs(who, WinCreatorOwnerRightsSid))
            continue;
        // An inherit-only entry does not apply to this folder; it is a template for the rights of
        // whoever creates an item inside. Without that flag the entry is refused below.
        if (sidIs(who, WinCreatorOwnerSid) && (header->AceFlags & INHERIT_ONLY_ACE)) continue;
        return {false, sidText(who) + " may change it or what it holds"};
    }
    return {true, {}};
}

// Each attempt tries to create the folder first and opens the existing one only when the name is
// taken, so no gap lies between a test for the folder and its creation. On success movedAsideTo
// names the folder last moved away, if there was one.
std::expected<InstallFolder, ui::FileError> openInstallFolderSync(const std::string& folder) {
    const bool admin = isRunningAsAdministrator();
    InstallFolder result;
    result.administrator = admin;

    FolderSecurity security;
    if (!admin) security.extraWriter = currentUserSid();
    if (!security.build(admin)) return std::unexpected(lastError("Cannot build the install folder's access list", folder));

    // Parents first (normally just the drive, which exists); the folder
    // itself is created with its access list in place from the start.
    if (auto cut = folder.find_last_of('\\'); cut != std::string::npos && cut > 2) {
        // For C:\Apps\Kavro the last backslash is at 7 and the parent is C:\Apps. For C:\Kavro it
        // is at 2, so only the drive is above it and this step is skipped.
        auto parents = ui::createDirectorySync(folder.substr(0, cut));
        if (!parents) return std::unexpected(parents.error());
    }
    // A second object, since a copy of `security` would point into the first. It names no owner;
    // an administrator's run writes the owner later, with SetKernelObjectSecurity.
    FolderSecurity creation;
    creation.extraWriter = security.extraWriter;
    const void* creationDescriptor = creation.build(false) ? &creation.descriptor : nullptr;

    const auto linkError = [&] {
        return folderError(ui::FileError::Kind::reparsePoint,
                           "The install folder is a junction or symbolic link; Setup does not install through links",
                           folder);
    };
    // Rewords two errors to fit the install folder, a link and a file of that name, and passes an
    // opened handle or another error through unchanged.
    const auto checked = [&](ui::FileResult<ui::CheckedHandle> opened) -> ui::FileResult<ui::CheckedHandle> {
        if (opened) return opened;
        if (opened.error().kind == ui::FileError::Kind::reparsePoint) return std::unexpected(linkError());
        if (opened.error().check == ui::FileError::Check::notAFolder)
            return std::unexpected(
                folderError(ui::FileError::Kind::alreadyExists, "The install folder's name is taken by a file", folder));
        return opened;
    };

    // An existing folder that cannot be trusted is moved aside and the loop
    // creates a new one; a user who makes another folder of that name in
    // between is moved aside too, a few times at most.
    const InstallFolderAccess createdAccess = installFolderAccess(admin, true);
    const InstallFolderAccess existingAccess = installFolderAccess(admin, false);
    bool ready = false;
    // A folder moved aside in the first round is normally replaced by a new one in the second.
    // Only a move aside goes round again; other outcomes return or set `ready`.
    for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
        ui::CheckedHandle::Options create{
            .kind = ui::ExpectedKind::directory,
            .access = createdAccess.openRights | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
            .share = FILE_SHARE_READ | FILE_SHARE_WRITE,
            .disposition = CREATE_NEW,
            .securityDescriptor = creationDescriptor,
        };
        auto made = ui::CheckedHandle::open(folder, create);
        const bool created = bool(made);
        if (!made) {
            const bool creationFailed = made.error().check == ui::FileError::Check::folderNotCreated;
            // A taken name is the one failure that goes on, to opening the existing folder.
            if (!creationFailed || made.error().kind != ui::FileError::Kind::alreadyExists) {
                auto error = checked(std::move(made)).error();
                if (creationFailed) error.message = "Creation failed";
                return std::unexpected(error);
            }
        }

        ui::CheckedHandle handle;
        if (created) {
            handle = std::move(*made);
        } else {
            // DELETE is for the rename in moveAside, which only an administrator's run may do.
            // Delete sharing lets this open succeed beside other handles that have that right.
            ui::CheckedHandle::Options existing{
                .kind = ui::ExpectedKind::directory,
                .access = existingAccess.openRights | FILE_READ_ATTRIBUTES | SYNCHRONIZE | (admin ? DELETE : 0),
                .share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            };
            auto opened = checked(ui::CheckedHandle::open(folder, existing));
            if (!opened && opened.error().kind == ui::FileError::Kind::accessDenied && admin) {
                // A folder whose access list shuts out administrators: take
                // it back the way an administrator may, with the restore and
                // take-ownership privileges.
                PrivilegeScope privileges{SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME};
                // The handle keeps the rights granted by this open after the privileges are
                // switched back at the end of the block.
                opened = checked(ui::CheckedHandle::open(folder, existing));
            }
            if (!opened) {
                if (opened.error().kind == ui::FileError::Kind::reparsePoint ||
                    opened.error().kind == ui::FileError::Kind::alreadyExists)
                    return std::unexpected(opened.error());
                ui::FileError error = opened.error();
                error.message = "Cannot secure the install folder";
                return std::unexpected(error);
            }
            handle = std::move(*opened);
            // Without administrator rights an existing folder is used as it is: no verdict and no
            // move.
            if (admin) {
                FolderTrustVerdict verdict;
                if (overrides().trusted) {
                    verdict = {*overrides().trusted, *overrides().trusted ? "" : "a test said so"};
                } else {
                    const auto descriptor = securityDescriptorOf(handle);
                    verdict = judgeInstallFolderSecurity(descriptor.empty() ? nullptr : descriptor.data());
                }
                if (!verdict.trusted) {
                    auto moved = moveAside(handle, folder, result.movedAsideTo);
                    if (!moved) {
                        ui::FileError error = moved.error();
                        error.message = "The install folder cannot be trusted (" + verdict.reason +
                                        ") and could not be moved aside: " + error.message +
                                        ". Move or delete it, then try again";
                        error.path = folder;
                        return std::unexpected(error);
                    }
                    continue;  // and create a fresh one
                }
            }
        }

        // In an administrator's run an existing folder that passed the verdict still gets the
        // owner and list written anew; in a user's run nothing is written to an existing folder.
        const InstallFolderAccess access = created ? createdAccess : existingAccess;
        // SetKernelObjectSecurity changes this folder only. The higher-level
        // calls would also rewrite the access lists of everything inside,
        // and would walk into whatever links a previous owner left in there.
        if (access.writtenSecurity != 0 &&
            !SetKernelObjectSecurity(static_cast<HANDLE>(handle.native()), access.writtenSecurity,
                                     &security.descriptor))
            return std::unexpected(lastError("Cannot secure the install folder", folder));

        // The handle staging holds: without delete sharing, so that nobody
        // can rename or replace the folder while it is held, and checked to
        // be the folder just secured. The first handle goes first, since its
        // delete right would conflict with that sharing.
        const ui::FileIdentity secured = handle.identity();
        handle.close();
        auto held = checked(ui::CheckedHandle::open(
            folder, ui::CheckedHandle::Options{.kind = ui::ExpectedKind::directory,
                                               .access = FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                               .share = FILE_SHARE_READ | FILE_SHARE_WRITE}));
        if (!held) {
            ui::FileError error = held.error();
            if (error.kind == ui::FileError::Kind::sharingViolation)
                error.message = "Cannot hold the install folder: another process has it open with the right to move "
                                "or delete it";
            return std::unexpected(error);
        }
        // Between the close and the reopen another folder could have taken the name. The path
        // would be the same, but the file identity tells the two apart.
        if (held->identity() != secured)
            return std::unexpected(folderError(ui::FileError::Kind::other,
                                               "The install folder was replaced while Setup secured it", folder));
        result.handle = std::move(*held);
        ready = true;
    }
    // True only after three rounds that each ended in a move aside.
    if (!ready)
        return std::unexpected(folderError(ui::FileError::Kind::other,
                                           "The install folder was made again by someone else each time Setup moved "
                                           "it aside; find out who creates it, then try again",
                                           folder));
    return result;
}

// The path is taken by value and moved into the lambda, so the background work owns its text and
// does not depend on the caller's string.
ui::Task<std::expected<InstallFolder, ui::FileError>> openInstallFolder(std::string folder) {
    auto work = ui::inBackground([f = std::move(folder)] { return openInstallFolderSync(f); });
    co_return co_await work;
}

// Does the same work but reports only success or failure. The holding handle is not passed on, so
// a caller that needs the folder held in place has to use openInstallFolderSync.
std::expected<void, ui::FileError> prepareInstallFolderSync(const std::string& folder) {
    auto opened = openInstallFolderSync(folder);
    if (!opened) return std::unexpected(opened.error());
    return {};
}

ui::Task<std::expected<void, ui::FileError>> prepareInstallFolder(std::string folder) {
    auto work = ui::inBackground([f = std::move(folder)] { return prepareInstallFolderSync(f); });
    co_return co_await work;
}

}  // namespace kavro
