#include "features/uninstall/domain/removal_outcome.h"

#include "features/installer/domain/install_outcome.h"

namespace kavro {

int fleetExitCode(const RemovalOutcome& outcome) {
    switch (outcome.result) {
    case RemovalResult::removed:
    case RemovalResult::nothingToRemove: return fleet_exit::success;
    case RemovalResult::restartNeeded: return fleet_exit::restartNeeded;
    case RemovalResult::failed: break;
    }
    switch (outcome.failure.value_or(RemovalFailure::internal)) {
    case RemovalFailure::notAdmin: return fleet_exit::needsAdmin;
    case RemovalFailure::busy: return fleet_exit::anotherInstallation;
    default: return fleet_exit::failed;
    }
}

}  // namespace kavro
