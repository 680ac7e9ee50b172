#pragma once

#include <optional>
#include <string>

#include "features/uninstall/domain/removal_outcome.h"

namespace kavro {

enum class RemovalPhase {
    confirming,  // nothing done yet: the confirmation page
    removing,
    finished,    // `outcome` holds how it ended
};

// The state of the removal pages, published by the uninstall controller.
struct RemovalState {
    RemovalPhase phase = RemovalPhase::confirming;
    double progress = 0;
    std::string statusText;
    std::optional<RemovalOutcome> outcome;

    bool operator==(const RemovalState&) const = default;
};

// One step of a running removal, as the service reports it.
struct RemovalStep {
    std::string text;  // "Stopping the Kavro Proxy service…"
    double progress = 0;
};

}  // namespace kavro
