#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ui/async/task.h"
#include "ui/io/checked_file.h"
#include "ui/io/file_error.h"

namespace kavro {

// The install folder holds a program that runs as a LocalSystem service, so
// only administrators and SYSTEM may write to it. openInstallFolder makes it
// so before anything is staged or read, and hands back a handle to it that
// staging holds (without delete sharing, so that it can be neither renamed
// nor replaced meanwhile):
//
//  - a missing folder is created with a protected access list: Administrators
//    and SYSTEM full control, Users read and execute, inherited by what is
//    created inside, nothing inherited from its parent;
//  - an existing folder is adopted only when it can be trusted: owned by
//    Administrators or SYSTEM, and nobody else may write to it (see
//    judgeInstallFolderSecurity). It then gets the protected access list and
//    the Administrators group as owner, and what an earlier installation left
//    inside (logs, configuration) stays;
//  - an existing folder that cannot be trusted is moved aside, renamed through
//    its own handle to "<folder>.untrusted-<UTC time>", and a fresh one is
//    created in its place. Handles that anyone held on the old folder keep
//    pointing at the old folder under its new name;
//  - a folder that is a junction or symbolic link is refused (kind
//    reparsePoint): Setup does not install through links.
//
// A copy of Setup that runs without administrator rights (the user declined
// the elevation prompt) could not write into such a folder, so when it
// creates the folder it grants the current user full control as well; the
// install script, which always runs elevated, removes that entry again
// before it registers the service. Such a copy cannot change the access list
// of a folder that exists already (after an earlier install it belongs to
// Administrators), nor move it aside, and leaves it alone: staging then
// reports the files it cannot replace, and the script asks for approval
// itself. A link is refused in every case.
struct InstallFolder {
    ui::CheckedHandle handle;  // the folder, held without delete sharing
    bool administrator = false;
    // Where an untrusted folder was moved; empty when none was.
    std::string movedAsideTo;
};
ui::Task<std::expected<InstallFolder, ui::FileError>> openInstallFolder(std::string folder);
std::expected<InstallFolder, ui::FileError> openInstallFolderSync(const std::string& folder);

// The same without keeping the handle.
ui::Task<std::expected<void, ui::FileError>> prepareInstallFolder(std::string folder);

// What prepareInstallFolder asks of the folder it opens: the access rights
// it opens it with, and the parts of its security descriptor it writes
// (Win32 SECURITY_INFORMATION bits; 0 when it leaves the folder's security
// alone and only checks that it is a real folder).
struct InstallFolderAccess {
    std::uint32_t openRights = 0;
    std::uint32_t writtenSecurity = 0;
};
InstallFolderAccess installFolderAccess(bool asAdministrator, bool createdNow);

// The blocking form, for tests and background threads.
std::expected<void, ui::FileError> prepareInstallFolderSync(const std::string& folder);

// The security descriptor (self-relative, as bytes) that
// prepareInstallFolder gives the folder, for a process that runs as an
// administrator or not. Empty when it cannot be built.
std::vector<std::uint8_t> installFolderSecurityDescriptor(bool asAdministrator);

// True when this process's token has the Administrators group enabled.
bool isRunningAsAdministrator();

// Whether an existing install folder can be adopted, decided on its security
// descriptor (owner and access list, as GetSecurityInfo reads them through
// the folder's handle). Trusted only when
//  - the owner is Administrators or SYSTEM (an owner may always rewrite the
//    access list), and
//  - the access list exists (a null one lets everyone do anything) and no
//    entry that allows access grants any right that changes the folder or
//    what is in it (write, append, write attributes or extended attributes,
//    delete, delete child, change permissions, take ownership, generic write
//    or all) to anyone but Administrators, SYSTEM, OWNER RIGHTS (the owner
//    itself), or CREATOR OWNER in an inherit-only entry (it names whoever
//    creates a file inside, which is Setup). Inherit-only entries count as
//    much as the others: files Setup creates inside would receive them.
// Deny entries only take rights away and are passed over; an allowing entry
// of a kind this code cannot read makes the folder untrusted. `reason` says
// why a folder is not trusted, for the error text and the tests.
struct FolderTrustVerdict {
    bool trusted = false;
    std::string reason;
};
FolderTrustVerdict judgeInstallFolderSecurity(const void* securityDescriptor);

// The owner and access list of the folder open as `folder` (with
// READ_CONTROL), read through its handle, in the self-relative form that
// judgeInstallFolderSecurity takes. Empty when they cannot be read.
std::vector<std::uint8_t> securityDescriptorOf(const ui::CheckedHandle& folder);

// For tests: replaces what this process finds out for itself. Wine keeps no
// owners or access lists (every folder belongs to the user who runs it) and
// always grants administrator rights, so a test says which case it plays.
struct InstallFolderOverrides {
    std::optional<bool> trusted;        // the verdict on an existing folder
    std::optional<bool> administrator;  // whether this copy runs elevated
};
void setInstallFolderOverridesForTesting(const InstallFolderOverrides& overrides);

}  // namespace kavro
