#pragma once

#include <string>

namespace kavro {

// The machine-wide mark of an installation in progress: a named mutex in the
// global namespace that only administrators and the system may open. Two
// copies of Setup, interactive or unattended, never stage into the install
// folder at the same time: the second one finds the mutex owned and stops.
class InstallLock {
public:
    enum class Result {
        acquired,     // this process holds the lock now
        heldByOther,  // another process holds it, or may (it cannot be opened)
        failed,       // the mutex could not be created at all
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
    bool held() const { return held_; }

    // The mutex's name.
    static constexpr wchar_t name[] = L"Global\\KavroProxySetupInstallation";
    // Its access list: full access for the local system and the
    // administrators, nobody else; not inherited from the creator's token.
    static constexpr wchar_t accessList[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";

private:
    void* handle_ = nullptr;
    bool held_ = false;
};

// What a second copy says when another one is installing.
inline constexpr char kInstallationRunningMessage[] =
    "Another copy of Setup is installing Kavro Proxy on this computer. Wait until it has finished, then try again.";

}  // namespace kavro
