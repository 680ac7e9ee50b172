#pragma once

#include <chrono>
#include <cstddef>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "features/installer/data/install_service.h"
#include "ui/async/background.h"
#include "ui/async/event_loop.h"
#include "ui/async/timer.h"

namespace kavro::testing {

// An install service that plays a script instead of touching the machine.
// Staging takes `stagingTime` on the loop's clock (tests run a manual clock)
// and then succeeds or fails with `stagingError`. A run emits `events` at
// once, or one per turn of the event loop with `oneEventPerTurn` (as a
// script that prints slowly), and closes its stream after them unless
// `keepOpen` is set; the test can then add more through `runController`.
// `stagingThrows` makes staging's background work throw std::runtime_error
// with that text; `runThrows` makes run() throw std::bad_alloc.
// `installed` is the version the machine's registration records.
class ScriptedInstallService : public InstallService {
public:
    std::chrono::milliseconds stagingTime{500};
    std::optional<ui::FileError> stagingError;
    std::vector<InstallEvent> events;
    bool keepOpen = false;
    bool oneEventPerTurn = false;
    std::optional<std::string> stagingThrows;
    bool runThrows = false;
    std::optional<std::string> installed;

    int stagings = 0;
    int runs = 0;
    std::optional<InstallConfig> lastConfig;
    ui::StreamController<InstallEvent> runController;

    ui::Task<std::optional<std::string>> installedVersion() override { co_return installed; }

    ui::Task<std::expected<void, ui::FileError>> stagePayload() override {
        ++stagings;
        co_await ui::delay(stagingTime);
        if (stagingThrows) {
            // Named before it is awaited: GCC 12 destroys a lambda temporary
            // inside a co_await expression twice.
            auto throwing = ui::inBackground([text = *stagingThrows] { throw std::runtime_error(text); });
            co_await throwing;
        }
        if (stagingError) co_return std::unexpected(*stagingError);
        co_return std::expected<void, ui::FileError>{};
    }

    ui::Stream<InstallEvent> run(InstallConfig config) override {
        ++runs;
        if (runThrows) throw std::bad_alloc();
        lastConfig = std::move(config);
        runController = {};
        ui::Stream<InstallEvent> stream = runController.stream();
        if (oneEventPerTurn) {
            emitFrom(0);
            return stream;
        }
        for (const auto& event : events) runController.add(event);
        if (!keepOpen) runController.close();
        return stream;
    }

private:
    // Each event is added from its own posted work, after the consumer has
    // been resumed for the one before.
    void emitFrom(std::size_t index) {
        ui::EventLoop::instance().post([this, index, controller = runController]() mutable {
            if (index == events.size()) {
                if (!keepOpen) controller.close();
                return;
            }
            controller.add(events[index]);
            emitFrom(index + 1);
        });
    }
};

}  // namespace kavro::testing
