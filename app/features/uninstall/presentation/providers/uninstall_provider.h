#pragma once

#include <functional>
#include <memory>

#include "features/uninstall/data/removal_service.h"
#include "features/uninstall/domain/removal_outcome.h"
#include "features/uninstall/domain/removal_state.h"
#include "ui/async/task.h"
#include "ui/state/provider.h"

namespace kavro {

// The uninstall controller: holds the one RemovalState of the removal
// pages, runs the removal when "Remove" is pressed and publishes each step
// and the outcome. The pages observe uninstallProvider and call only start().
class UninstallNotifier : public ui::Notifier<RemovalState> {
public:
    // The confirmation state.
    RemovalState build() override;

    // Runs the removal with the options of removalOptionsProvider through
    // the service of removalServiceProvider. The removing state is published
    // before the first wait. Ignored unless the state is still confirming: a
    // removal runs once per process. Callers do not wait.
    ui::Task<void> start();
};

// The removal through `service`, with an exception it throws turned into a
// failed outcome: the wizard's pages and the unattended removal both end
// with an outcome, never with an exception nobody waits for.
ui::Task<RemovalOutcome> removeGuarded(RemovalService& service, RemovalOptions options,
                                       std::function<void(const RemovalStep&)> onStep);

// The removal service; one instance for the process.
extern const ui::Provider<std::shared_ptr<RemovalService>> removalServiceProvider;

// What the command line asked for (--remove-logs); the start-up overrides it.
extern const ui::Provider<RemovalOptions> removalOptionsProvider;

// The uninstall controller and its current state.
extern const ui::NotifierProvider<UninstallNotifier> uninstallProvider;

}  // namespace kavro
