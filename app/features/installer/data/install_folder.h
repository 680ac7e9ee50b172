#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "ui/async/task.h"
#include "ui/io/file_error.h"

namespace kavro {

// The install folder holds a program that runs as a LocalSystem service, so
// only administrators and SYSTEM may write to it. prepareInstallFolder makes
// it so before anything is staged:
//
//  - a missing folder is created with a protected access list: Administrators
//    and SYSTEM full control, Users read and execute, inherited by what is
//    created inside, nothing inherited from its parent;
//  - an existing folder gets that access list and the Administrators group as
//    owner, replacing whatever it had;
//  - a folder that is a junction or symbolic link is refused (kind
//    reparsePoint): Setup does not install through links.
//
// A copy of Setup that runs without administrator rights (the user declined
// the elevation prompt) could not write into such a folder, so when it
// creates the folder it grants the current user full control as well; the
// install script, which always runs elevated, removes that entry again
// before it registers the service. Such a copy cannot change the access list
// of a folder that exists already (after an earlier install it belongs to
// Administrators) and leaves it alone: staging then keeps identical locked
// files or reports the ones it cannot replace, and the script asks for
// approval itself. A link is refused in every case.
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

}  // namespace kavro
