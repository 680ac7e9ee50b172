/*
 * Creates or opens a named mutex and tries to own it without waiting; the answer tells whether
 * this object now holds it. The handle is stored only once ownership is gained, so release and the
 * destructor have nothing to undo after a failed attempt.
 */
#include "features/installer/data/install_lock.h"

#include <windows.h>

#include <sddl.h>

namespace kavro {

InstallLock::~InstallLock() { release(); }

InstallLock::Result InstallLock::acquire() {
    if (held_) return Result::acquired;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(accessList, SDDL_REVISION_1, &descriptor, nullptr)) {
        return Result::failed;
    }
    SECURITY_ATTRIBUTES attributes{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                   .lpSecurityDescriptor = descriptor,
                                   .bInheritHandle = FALSE};
    HANDLE mutex = CreateMutexW(&attributes, FALSE, name);
    // Read before LocalFree, which could overwrite the thread's last error.
    DWORD error = GetLastError();
    LocalFree(descriptor);
    if (mutex == nullptr) {
        // The mutex exists and its access list keeps this process out: a
        // copy with administrator rights holds it.
        return error == ERROR_ACCESS_DENIED ? Result::heldByOther : Result::failed;
    }
    DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return Result::heldByOther;
    }
    handle_ = mutex;
    held_ = true;
    return Result::acquired;
}

void InstallLock::release() {
    if (!handle_) return;
    // Windows lets only the owning thread release a mutex, so this must run on the thread that
    // acquired it.
    if (held_) ReleaseMutex(static_cast<HANDLE>(handle_));
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    held_ = false;
}

}  // namespace kavro
