#pragma once

#include <optional>
#include <string>

namespace kavro {

// What the administrator asked the removal to do.
struct RemovalOptions {
    // Also remove C:\KavroProxy\logs, which is kept otherwise.
    bool removeLogs = false;

    bool operator==(const RemovalOptions&) const = default;
};

enum class RemovalResult {
    removed,          // the service, its files and the entry are gone
    nothingToRemove,  // nothing of the product was installed
    restartNeeded,    // removed, but Windows finishes part of it at the next restart
    failed,           // stopped before the end; the entry stays so that it can be run again
};

// Why a removal failed, for the exit code and for tests.
enum class RemovalFailure {
    notAdmin,             // run without administrator rights
    busy,                 // another installation or removal holds the machine's lock
    folderIsLink,         // C:\KavroProxy is a junction or symbolic link: nothing was touched
    serviceWouldNotStop,  // the service did not stop in time
    service,              // the service could not be stopped or deleted for another reason
    files,                // files or folders could not be removed
    registry,             // the Apps & features entry could not be removed
    internal,             // anything else (a lock that could not be made, an unexpected error)
};

// The end of one removal: how it ended and what to tell the administrator.
// `message` is the failure's reason, or for restartNeeded what is left to
// Windows; empty otherwise.
struct RemovalOutcome {
    RemovalResult result = RemovalResult::removed;
    std::optional<RemovalFailure> failure;  // set exactly when result is failed
    std::string message;

    bool operator==(const RemovalOutcome&) const = default;

    static RemovalOutcome failedWith(RemovalFailure kind, std::string reason) {
        return {RemovalResult::failed, kind, std::move(reason)};
    }
};

// The exit code of an unattended removal (the fleet_exit values):
// removed and nothing to remove 0, restart needed 3010, no rights 740,
// another installation or removal running 1618, any other failure 1603.
int fleetExitCode(const RemovalOutcome& outcome);

}  // namespace kavro
