#include "features/installer/data/install_folder.h"

#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <vector>

#include "ui/async/background.h"
#include "ui/io/files.h"
#include "ui/io/text.h"

namespace kavro {

namespace {

struct HandleCloser {
    void operator()(HANDLE h) const noexcept { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle owned(HANDLE h) { return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h); }

using Sid = std::vector<std::uint8_t>;

Sid wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    Sid sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

Sid currentUserSid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    Handle token = owned(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* begin = static_cast<const std::uint8_t*>(sid);
    return Sid(begin, begin + GetLengthSid(sid));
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
    Sid extraWriter;
    std::vector<std::uint8_t> aclStorage;
    SECURITY_DESCRIPTOR descriptor{};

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
    explicit PrivilegeScope(std::initializer_list<const wchar_t*> names) {
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return;
        token_ = owned(raw);
        std::vector<std::uint8_t> buffer(sizeof(TOKEN_PRIVILEGES) + names.size() * sizeof(LUID_AND_ATTRIBUTES));
        auto* wanted = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
        wanted->PrivilegeCount = 0;
        for (const wchar_t* name : names) {
            LUID luid;
            if (!LookupPrivilegeValueW(nullptr, name, &luid)) continue;
            wanted->Privileges[wanted->PrivilegeCount++] = {luid, SE_PRIVILEGE_ENABLED};
        }
        previous_.assign(buffer.size(), 0);
        DWORD size = static_cast<DWORD>(previous_.size());
        if (!AdjustTokenPrivileges(token_.get(), FALSE, wanted, size,
                                   reinterpret_cast<TOKEN_PRIVILEGES*>(previous_.data()), &size))
            previous_.clear();
    }
    ~PrivilegeScope() {
        if (token_ && !previous_.empty())
            AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(previous_.data()), 0,
                                  nullptr, nullptr);
    }
    PrivilegeScope(const PrivilegeScope&) = delete;
    PrivilegeScope& operator=(const PrivilegeScope&) = delete;

private:
    Handle token_;
    std::vector<std::uint8_t> previous_;
};

Handle openFolderForSecurity(const std::wstring& folder, DWORD access) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a junction or link itself, so that
    // it can be recognised and refused instead of followed.
    return owned(CreateFileW(folder.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

}  // namespace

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

InstallFolderAccess installFolderAccess(bool asAdministrator, bool createdNow) {
    if (asAdministrator)
        return {READ_CONTROL | WRITE_DAC | WRITE_OWNER, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION};
    // The creator owns a folder it has just made, and an owner may always
    // write its access list. Anyone else's folder is only looked at.
    if (createdNow) return {READ_CONTROL | WRITE_DAC, DACL_SECURITY_INFORMATION};
    return {FILE_READ_ATTRIBUTES, 0};
}

bool isRunningAsAdministrator() {
    Sid admins = wellKnownSid(WinBuiltinAdministratorsSid);
    BOOL member = FALSE;
    return !admins.empty() && CheckTokenMembership(nullptr, admins.data(), &member) && member;
}

std::expected<void, ui::FileError> prepareInstallFolderSync(const std::string& folder) {
    const std::wstring wide = ui::toWide(folder);
    const bool admin = isRunningAsAdministrator();

    FolderSecurity security;
    if (!admin) security.extraWriter = currentUserSid();
    if (!security.build(admin)) return std::unexpected(lastError("Cannot build the install folder's access list", folder));

    // Parents first (normally just the drive, which exists); the folder
    // itself is created with its access list in place from the start.
    if (auto cut = folder.find_last_of('\\'); cut != std::string::npos && cut > 2) {
        auto parents = ui::createDirectorySync(folder.substr(0, cut));
        if (!parents) return std::unexpected(parents.error());
    }
    FolderSecurity creation;
    creation.extraWriter = security.extraWriter;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (creation.build(false)) attributes.lpSecurityDescriptor = &creation.descriptor;
    const bool created = CreateDirectoryW(wide.c_str(), &attributes) != 0;
    if (!created && GetLastError() != ERROR_ALREADY_EXISTS) return std::unexpected(lastError("Creation failed", folder));

    const InstallFolderAccess access = installFolderAccess(admin, created);
    Handle handle = openFolderForSecurity(wide, access.openRights);
    if (!handle && GetLastError() == ERROR_ACCESS_DENIED && admin) {
        // A folder whose access list shuts out administrators: take it back
        // the way an administrator may, with the restore and take-ownership
        // privileges.
        PrivilegeScope privileges{SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME};
        handle = openFolderForSecurity(wide, access.openRights);
    }
    if (!handle) return std::unexpected(lastError("Cannot secure the install folder", folder));

    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info))
        return std::unexpected(lastError("Cannot secure the install folder", folder));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return std::unexpected(ui::FileError{
            .kind = ui::FileError::Kind::reparsePoint,
            .message = "The install folder is a junction or symbolic link; Setup does not install through links",
            .path = folder,
        });
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::unexpected(ui::FileError{
            .kind = ui::FileError::Kind::alreadyExists,
            .message = "The install folder's name is taken by a file",
            .path = folder,
        });
    }

    if (access.writtenSecurity == 0) return {};
    // SetKernelObjectSecurity changes this folder only. The higher-level
    // calls would also rewrite the access lists of everything inside, and
    // would walk into whatever links a previous owner left in there.
    if (!SetKernelObjectSecurity(handle.get(), access.writtenSecurity, &security.descriptor))
        return std::unexpected(lastError("Cannot secure the install folder", folder));
    return {};
}

ui::Task<std::expected<void, ui::FileError>> prepareInstallFolder(std::string folder) {
    auto work = ui::inBackground([f = std::move(folder)] { return prepareInstallFolderSync(f); });
    co_return co_await work;
}

}  // namespace kavro
