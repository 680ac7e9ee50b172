#include "features/installer/data/install_lock.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <utility>

#include "ui/io/files.h"
#include "ui/io/unique_handle.h"

namespace kavro {

namespace {

// The Administrators group (S-1-5-32-544), built without allocation.
struct AdministratorsSid {
    AdministratorsSid() {
        DWORD size = sizeof(buffer);
        CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, buffer, &size);
    }
    PSID get() { return buffer; }
    alignas(SID) unsigned char buffer[SECURITY_MAX_SID_SIZE] = {};
};

// The security attributes for the namespace and the mutex, from
// InstallLock::accessList. Frees the descriptor on destruction.
struct Attributes {
    Attributes() {
        ok = ConvertStringSecurityDescriptorToSecurityDescriptorW(InstallLock::accessList, SDDL_REVISION_1,
                                                                  descriptor.put(), nullptr) != FALSE;
        if (!ok) error = GetLastError();
        value = {.nLength = sizeof(SECURITY_ATTRIBUTES),
                 .lpSecurityDescriptor = descriptor.get(),
                 .bInheritHandle = FALSE};
    }

    ui::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    SECURITY_ATTRIBUTES value{};
    bool ok = false;
    DWORD error = 0;
};

// The owner of a kernel object, read through its handle: whether the read
// succeeded (`read`, a system error code) and whether the owner is one that
// only an administrator or the system can set.
struct OwnerCheck {
    DWORD read = ERROR_SUCCESS;
    bool trusted = false;
};

OwnerCheck ownerOf(HANDLE object) {
    PSID owner = nullptr;
    ui::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    const DWORD read = GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, descriptor.put());
    return {read, read == ERROR_SUCCESS && InstallLock::trustedOwner(owner)};
}

}  // namespace

InstallLock::~InstallLock() { release(); }

bool InstallLock::privateNamespacesAvailable() {
    // Wine exports these functions but only as stubs: the boundary is never
    // made (and adding a SID to one would end the process), so this test
    // comes first and decides alone.
    HANDLE boundary = CreateBoundaryDescriptorW(boundaryName, 0);
    if (!boundary) return false;
    DeleteBoundaryDescriptor(boundary);
    return true;
}

bool InstallLock::tokenMayHold(void* token) {
    AdministratorsSid administrators;
    BOOL member = FALSE;
    return CheckTokenMembership(static_cast<HANDLE>(token), administrators.get(), &member) && member;
}

bool InstallLock::trustedOwner(const void* ownerSid) {
    PSID owner = const_cast<void*>(ownerSid);
    if (!owner || !IsValidSid(owner)) return false;
    return IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid);
}

InstallLock::Result InstallLock::acquire() {
    if (_held) return Result::acquired;
    _error = 0;
    // Only an administrator may hold the mark: the mutex is owned by the
    // Administrators group and, on Windows, lives in a namespace that only
    // that group can create or open.
    if (!tokenMayHold(nullptr)) return Result::needsRights;

    HANDLE boundary = CreateBoundaryDescriptorW(boundaryName, 0);
    if (!boundary) return acquireGlobal();
    AdministratorsSid administrators;
    Result result = Result::failed;
    if (AddSIDToBoundaryDescriptor(&boundary, administrators.get())) {
        result = acquireInNamespace(boundary);
    } else {
        _error = GetLastError();
    }
    DeleteBoundaryDescriptor(boundary);
    return result;
}

InstallLock::Result InstallLock::acquireInNamespace(void* boundary) {
    Attributes attributes;
    if (!attributes.ok) {
        _error = attributes.error;
        return Result::failed;
    }
    // Another copy may have made the namespace (then it is opened), and may
    // close it again between a failed create and the open: a few rounds.
    HANDLE space = nullptr;
    for (int round = 0; round < 3 && !space; ++round) {
        space = CreatePrivateNamespaceW(&attributes.value, boundary, namespaceAlias);
        if (space) break;
        _error = GetLastError();
        if (_error != ERROR_ALREADY_EXISTS) return Result::failed;
        space = OpenPrivateNamespaceW(boundary, namespaceAlias);
        if (!space) _error = GetLastError();
    }
    if (!space) return Result::failed;
    _namespace = space;

    HANDLE mutex = CreateMutexW(&attributes.value, FALSE, namespacedName);
    if (!mutex) {
        _error = GetLastError();
        ClosePrivateNamespace(static_cast<HANDLE>(_namespace), 0);
        _namespace = nullptr;
        return Result::failed;
    }
    return takeMutex(mutex);
}

InstallLock::Result InstallLock::acquireGlobal() {
    Attributes attributes;
    if (!attributes.ok) {
        _error = attributes.error;
        return Result::failed;
    }
    ui::UniqueHandle mutex(CreateMutexW(&attributes.value, FALSE, name));
    const DWORD created = GetLastError();
    if (!mutex) {
        _error = created;
        // Setup's own mutex grants administrators full access, and another
        // kind of object never is Setup's: either way the name was taken by
        // a program of another user.
        if (created == ERROR_ACCESS_DENIED || created == ERROR_INVALID_HANDLE) return Result::blocked;
        return Result::failed;
    }
    if (created == ERROR_ALREADY_EXISTS) {
        // An existing mutex counts as Setup's only when its owner, read
        // through this very handle, is one that only an administrator or
        // the system can set.
        const OwnerCheck check = ownerOf(mutex.get());
        if (!check.trusted) {
            _error = check.read == ERROR_SUCCESS ? static_cast<DWORD>(ERROR_INVALID_OWNER) : check.read;
            return Result::blocked;
        }
    }
    return takeMutex(mutex.release());
}

InstallLock::Result InstallLock::takeMutex(void* mutexHandle) {
    ui::UniqueHandle mutex(static_cast<HANDLE>(mutexHandle));
    const DWORD waited = WaitForSingleObject(mutex.get(), 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        const Result result = waited == WAIT_TIMEOUT ? Result::heldByOther : Result::failed;
        if (result == Result::failed) _error = GetLastError();
        mutex.reset();
        if (_namespace) ClosePrivateNamespace(static_cast<HANDLE>(_namespace), 0);
        _namespace = nullptr;
        return result;
    }
    _handle = std::move(mutex);
    _held = true;
    return Result::acquired;
}

void InstallLock::release() {
    if (_handle && _held) ReleaseMutex(_handle.get());
    _handle.reset();
    if (_namespace) ClosePrivateNamespace(static_cast<HANDLE>(_namespace), 0);
    _namespace = nullptr;
    _held = false;
}

std::string installLockMessage(InstallLock::Result result, std::uint32_t error) {
    switch (result) {
    case InstallLock::Result::heldByOther: return kInstallationRunningMessage;
    case InstallLock::Result::blocked: return kInstallationBlockedMessage;
    case InstallLock::Result::needsRights:
        return "Setup needs administrator rights to mark the installation as running.";
    default: break;
    }
    std::string text = "Could not mark the installation as running.";
    if (error != 0) {
        const ui::FileError reason = ui::fileErrorFromOs({}, {}, error);
        if (reason.osError) text += " " + reason.osError->message + " (error " + std::to_string(error) + ")";
    }
    return text;
}

}  // namespace kavro
