#include "features/installer/domain/install_outcome.h"

namespace kavro {

int fleetExitCode(InstallFailure failure) {
    switch (failure) {
    case InstallFailure::declined: return fleet_exit::cancelled;
    case InstallFailure::newerInstalled: return fleet_exit::newerInstalled;
    case InstallFailure::staging:
    case InstallFailure::couldNotStart:
    case InstallFailure::logRefused:
    case InstallFailure::timedOut:
    case InstallFailure::scriptFailed:
    case InstallFailure::registration:
    case InstallFailure::internal: break;
    }
    return fleet_exit::failed;
}

int fleetExitCode(const InstallState& state) {
    if (state.phase == InstallPhase::success) return fleet_exit::success;
    if (state.phase == InstallPhase::failure && state.failure) return fleetExitCode(*state.failure);
    return fleet_exit::failed;
}

}  // namespace kavro
