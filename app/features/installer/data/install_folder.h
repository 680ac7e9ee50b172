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
// the elevation prompt) could not write into such a folder, so the current
// user is granted full control as well; the install script, which always
// runs elevated, removes that entry again before it registers the service.
ui::Task<std::expected<void, ui::FileError>> prepareInstallFolder(std::string folder);

// The blocking form, for tests and background threads.
std::expected<void, ui::FileError> prepareInstallFolderSync(const std::string& folder);

// The security descriptor (self-relative, as bytes) that
// prepareInstallFolder gives the folder, for a process that runs as an
// administrator or not. Empty when it cannot be built.
std::vector<std::uint8_t> installFolderSecurityDescriptor(bool asAdministrator);

// True when this process's token has the Administrators group enabled.
bool isRunningAsAdministrator();

}  // namespace kavro
