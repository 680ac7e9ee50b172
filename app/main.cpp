#include "main.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "features/installer/presentation/unattended/unattended_install.h"
#include "features/uninstall/presentation/unattended/unattended_uninstall.h"
#include "ui/embedding.h"
#include "ui/io/process.h"

namespace kavro {

namespace {

// The arguments the host passed to the engine (without the program path).
std::vector<std::string> entrypointArguments() {
    if (ui::Engine* engine = ui::Engine::current()) return engine->entrypointArguments();
    return {};
}

}  // namespace

ui::Task<void> unattendedMain() {
    std::vector<std::string> arguments = entrypointArguments();
    int code = 0;
    if (launchOptionsOf(arguments).uninstall) {
        code = co_await runUnattendedRemoval(std::move(arguments));
    } else {
        code = co_await runUnattended(std::move(arguments));
    }
    ui::exitProcess(code);
}

ui::Task<void> main() {
    // The engine is up before it calls the entry, so platform calls (the
    // plug-ins' channels, processes) work before anything is mounted.
    bool elevated = co_await _isElevated();
    // `net` can fail for reasons other than missing rights. A copy whose
    // token is elevated never hands over, and neither does a copy that a
    // hand-over started: where "run as administrator" starts a program
    // without elevation (UAC off, a policy), every copy would hand over
    // again, for ever. So a program hands over at most once.
    const std::vector<std::string> arguments = entrypointArguments();
    const LaunchOptions options = launchOptionsOf(arguments);
    if (!elevated && !_tokenIsElevated() && !_handedOver(arguments)) {
        bool handedOver = co_await _relaunchElevated(options);
        if (handedOver) ui::exitProcess(0);
    }

    // The removal pages take the machine's lock only for the removal
    // itself, when "Remove" is pressed, and say there when another run
    // holds it; the confirmation page shows either way.
    if (options.uninstall) {
        std::function<void()> mountRemoval = [options] {
            mountUninstallApp(RemovalOptions{.removeLogs = options.removeLogs});
        };
        co_await _showWindowAndMount(std::move(mountRemoval));
        co_return;
    }

    // After the hand-over decision: a copy that hands over ends without
    // ever holding the lock, so the elevated copy can take it.
    // Only a copy with administrator rights can hold the mark. One without
    // them (the prompt was declined) goes on unmarked: it cannot stage into
    // the protected install folder itself, and its install script, once it
    // has been approved, marks its own run in that folder.
    const InstallLock::Result claimed = _claimInstallation();
    if (claimed != InstallLock::Result::acquired && claimed != InstallLock::Result::needsRights) {
        _showLockProblem(claimed);
        ui::exitProcess(1);
    }

    std::function<void()> mountInstaller = mountInstallerApp;
    co_await _showWindowAndMount(std::move(mountInstaller));
}

}  // namespace kavro
