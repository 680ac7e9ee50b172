#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavro {

// How long the removal waits for the service control manager. Fixed for the
// product; tests pass shorter ones.
struct ServiceRemovalTimings {
    std::chrono::milliseconds stopLimit = std::chrono::seconds(60);  // until the service has stopped
    std::chrono::milliseconds goneLimit = std::chrono::seconds(10);  // until a deleted service is gone
    std::chrono::milliseconds poll = std::chrono::milliseconds(250);
};

enum class ServiceRemoval {
    absent,             // there was no such service
    removed,            // stopped, deleted and gone
    markedForDeletion,  // deleted, but another program still holds it open: gone at the next restart
};

// Why the service could not be removed: `stopTimedOut` when it did not stop
// within the limit, with the message to show either way.
struct ServiceRemovalError {
    bool stopTimedOut = false;
    std::string message;
};

// Whether the service control manager knows a service of this name.
bool serviceExists(std::wstring_view name);

// Stops the service (waiting at most timings.stopLimit), runs `afterStop`
// (which ends what the stop left running), deletes it and checks that the
// service control manager no longer knows it. Blocking: run it off the UI
// thread.
std::expected<ServiceRemoval, ServiceRemovalError> removeService(std::wstring_view name,
                                                                 const ServiceRemovalTimings& timings,
                                                                 void (*afterStop)(void*) = nullptr,
                                                                 void* afterStopContext = nullptr);

// Ends every process, other than this one, whose image is one of `programs`
// (full paths, compared without case). Each process is opened, its image
// path read through that handle, and ended through the same handle, so a
// process that ends meanwhile and whose id is reused is never hit. Returns
// the full paths of the processes that were running and could not be ended.
std::vector<std::string> endProcessesRunning(const std::vector<std::string>& programs);

}  // namespace kavro
