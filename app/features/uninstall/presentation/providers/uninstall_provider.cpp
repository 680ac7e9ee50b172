#include "features/uninstall/presentation/providers/uninstall_provider.h"

#include <exception>
#include <functional>
#include <string>

#include "features/installer/data/install_service.h"

namespace kavro {

const ui::Provider<std::shared_ptr<RemovalService>> removalServiceProvider{
    [](ui::Ref&) { return std::make_shared<RemovalService>(); }, "removalServiceProvider"};

const ui::Provider<RemovalOptions> removalOptionsProvider{[](ui::Ref&) { return RemovalOptions{}; },
                                                          "removalOptionsProvider"};

const ui::NotifierProvider<UninstallNotifier> uninstallProvider{"uninstallProvider"};

ui::Task<RemovalOutcome> removeGuarded(RemovalService& service, RemovalOptions options,
                                       std::function<void(const RemovalStep&)> onStep) {
    // Nobody waits for the removal: an exception ends here, as a failure.
    std::exception_ptr error;
    try {
        RemovalOutcome outcome = co_await service.remove(options, std::move(onStep));
        co_return outcome;
    } catch (...) {
        error = std::current_exception();
    }
    co_return RemovalOutcome::failedWith(RemovalFailure::internal,
                                         "The removal stopped on an unexpected error: " + exceptionText(error));
}

RemovalState UninstallNotifier::build() { return RemovalState{}; }

ui::Task<void> UninstallNotifier::start() {
    if (state().phase != RemovalPhase::confirming) co_return;
    setState(RemovalState{.phase = RemovalPhase::removing, .progress = 0.02, .statusText = "Preparing…"});

    // Nobody waits for this coroutine; it keeps its controller alive itself.
    const auto self = weak_from_this().lock();
    const std::shared_ptr<RemovalService> service = ref().read(removalServiceProvider);
    const RemovalOptions options = ref().read(removalOptionsProvider);
    std::function<void(const RemovalStep&)> onStep = [this](const RemovalStep& step) {
        if (!mounted()) return;
        setState(RemovalState{.phase = RemovalPhase::removing, .progress = step.progress, .statusText = step.text});
    };
    RemovalOutcome outcome = co_await removeGuarded(*service, options, std::move(onStep));
    if (!mounted()) co_return;
    const bool failed = outcome.result == RemovalResult::failed;
    setState(RemovalState{.phase = RemovalPhase::finished,
                          .progress = failed ? state().progress : 1.0,
                          .statusText = failed ? "Removal failed" : "Removal complete",
                          .outcome = std::move(outcome)});
}

}  // namespace kavro
