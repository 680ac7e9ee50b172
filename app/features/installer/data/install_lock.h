#pragma once

#include <cstdint>
#include <string>

#include "ui/io/unique_handle.h"

namespace kavro {

// The machine-wide mark of an installation in progress. Two copies of Setup,
// interactive or unattended, never stage into the install folder at the same
// time: the second one finds the mark held and stops.
//
// The mark is a mutex that only administrators and the system may open. Its
// name must be one that no standard user can take first, or a user could
// keep every administrator from installing (a squatted name) or make Setup
// go on unmarked. Where the system offers private namespaces, the mutex lives
// in one whose boundary names the Administrators group: only a token in which
// that group is enabled can create the namespace, and its access list lets
// only Administrators and SYSTEM open it, so nobody else can create, open or
// squat anything in it. Where it does not (Wine), the mutex is a global one
// whose owner is set to the Administrators group when it is made; a mutex of
// that name owned by anyone else was made by another user's program and is
// reported as blocked, never taken for another copy of Setup.
class InstallLock {
public:
    enum class Result {
        acquired,     // this process holds the lock now
        heldByOther,  // another copy of Setup holds it
        blocked,      // a program of another user holds the name
        needsRights,  // this process runs without administrator rights
        failed,       // the mark could not be made; error() says why
    };

    InstallLock() = default;
    ~InstallLock();
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

    // Takes the lock without waiting. A lock abandoned by a process that
    // ended without releasing it counts as free.
    Result acquire();
    // Gives the lock back; nothing when it is not held.
    void release();
    bool held() const { return _held; }
    // The mutex while held (for its security information).
    void* native() const { return _handle.get(); }
    // The system's error code behind the last `failed` or `blocked`.
    std::uint32_t error() const { return _error; }

    // Whether this system can make private namespaces. When it cannot, the
    // lock is the global mutex `name`.
    static bool privateNamespacesAvailable();
    // Whether `token` (an impersonation or identification token; null for
    // this thread's own) has the Administrators group enabled, which the
    // mark needs. A filtered token (an administrator without elevation) has
    // it for deny entries only.
    static bool tokenMayHold(void* token);
    // Whether an existing global mutex with this owner can be Setup's own:
    // only the Administrators group and the system qualify.
    static bool trustedOwner(const void* ownerSid);

    // The private namespace (its boundary and alias) and the mutex in it.
    static constexpr wchar_t boundaryName[] = L"KavroProxySetup";
    static constexpr wchar_t namespaceAlias[] = L"KavroProxySetup";
    static constexpr wchar_t namespacedName[] = L"KavroProxySetup\\Installation";
    // The global mutex where private namespaces are not available.
    static constexpr wchar_t name[] = L"Global\\KavroProxySetupInstallation";
    // The access list of the namespace and of the mutex: full access for
    // the local system and the administrators, nobody else; not inherited
    // from the creator's token. The mutex is owned by the Administrators
    // group, which only an administrator can set.
    static constexpr wchar_t accessList[] = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

private:
    Result takeMutex(void* mutex);
    Result acquireInNamespace(void* boundary);
    Result acquireGlobal();

    void* _namespace = nullptr;
    ui::UniqueHandle _handle;
    bool _held = false;
    std::uint32_t _error = 0;
};

// What a second copy says when another one is installing.
inline constexpr char kInstallationRunningMessage[] =
    "Another copy of Setup is installing Kavro Proxy on this computer. Wait until it has finished, then try again.";

// What Setup says when a program of another user holds the lock's name.
inline constexpr char kInstallationBlockedMessage[] =
    "A program of another user holds the name that Setup uses to mark an installation in progress "
    "(Global\\KavroProxySetupInstallation), so Setup cannot make sure that no other installation runs. "
    "Sign out the other users or restart the computer, then run Setup again.";

// The message for a lock that could not be taken (any result but
// `acquired`), with the system's reason where there is one.
std::string installLockMessage(InstallLock::Result result, std::uint32_t error);

}  // namespace kavro
