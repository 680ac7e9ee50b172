#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/installer/data/install_service.h"
#include "features/installer/domain/install_config.h"
#include "features/installer/domain/install_state.h"
#include "ui/async/task.h"
#include "ui/state/provider.h"

namespace kavro {

// The installer controller: holds the one InstallState of the process, runs
// an installation from the details page's "Next" to its end, and publishes
// every step as a new state. Pages observe installerProvider and call only
// start() and reset().
class InstallerNotifier : public ui::Notifier<InstallState> {
public:
    // The initial state.
    InstallState build() override;

    // Runs one installation: staging, then the install script, each output
    // line appended to the log. A newer installed version is refused before
    // anything is staged, unless config.allowDowngrade. The staging state is published before the
    // first wait, so a caller sees it as soon as start() returns control.
    // Ignored (completes at once) while an installation is staging or
    // running. Callers do not wait: ui::spawn(notifier.start(config)).
    ui::Task<void> start(InstallConfig config);

    // Back to the initial state.
    void reset();

private:
    // The installed version, nothing when unknown.
    static ui::Task<std::optional<std::string>> _installedVersion(InstallService& service);
    // Takes the run's events until its terminal one.
    ui::Task<void> _follow(ui::Stream<InstallEvent> events);
    // Publishes one state with `lines` added to the log (none: no publish).
    void _appendLines(std::vector<InstallLogLine> lines);
    // Publishes the outcome of a terminal event.
    void _finish(const InstallEvent& outcome);
    void _fail(std::string_view message, InstallFailure kind, std::optional<std::int64_t> exitCode);
};

// The install service every installation uses; one instance for the process.
extern const ui::Provider<std::shared_ptr<InstallService>> installServiceProvider;

// The installer controller and its current state.
extern const ui::NotifierProvider<InstallerNotifier> installerProvider;

}  // namespace kavro
