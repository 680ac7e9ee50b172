#pragma once

#include <string>

#include "features/installer/data/install_lock.h"

namespace kavro {

// The wizard's hold on the machine's installation lock: taken at its start,
// kept to its end.

// Takes the machine's installation lock for the rest of the process. Any
// result but `acquired` and `needsRights` stops the wizard: it shows
// _lockProblem() (for `heldByOther` the "another copy" message) and ends
// with 1.
InstallLock::Result _claimInstallation();
// The message for the last claim that stopped the wizard.
std::string& _lockProblem();

// Shows _lockProblem() in a message box of its own, before any window
// exists: a warning when another copy holds the lock (`claimed` is
// heldByOther), an error otherwise.
void _showLockProblem(InstallLock::Result claimed);

}  // namespace kavro
