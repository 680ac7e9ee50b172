#pragma once

#include "features/installer/domain/install_state.h"

namespace kavro {

// The exit codes of a run without a window, in the values that software
// deployment tools read: the Windows Installer's where one has the meaning.
namespace fleet_exit {
inline constexpr int success = 0;
inline constexpr int invalidArguments = 87;      // ERROR_INVALID_PARAMETER
inline constexpr int needsAdmin = 740;           // ERROR_ELEVATION_REQUIRED
inline constexpr int cancelled = 1602;           // ERROR_INSTALL_USEREXIT
inline constexpr int failed = 1603;              // ERROR_INSTALL_FAILURE
inline constexpr int anotherInstallation = 1618; // ERROR_INSTALL_ALREADY_RUNNING: try again later
inline constexpr int newerInstalled = 1638;      // ERROR_PRODUCT_VERSION
inline constexpr int restartNeeded = 3010;       // ERROR_SUCCESS_REBOOT_REQUIRED
}  // namespace fleet_exit

// The exit code for an installation that failed for `failure`.
int fleetExitCode(InstallFailure failure);

// The exit code for a finished installation: success for the success
// phase, the failure's code for the failure phase; a state that has not
// finished (the run was given up) is a failure.
int fleetExitCode(const InstallState& state);

}  // namespace kavro
