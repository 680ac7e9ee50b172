#pragma once

#include <chrono>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "features/installer/domain/install_config.h"
#include "features/installer/domain/install_state.h"
#include "ui/async/clock.h"
#include "ui/async/stream.h"
#include "ui/async/task.h"
#include "ui/io/file_error.h"

namespace kavro {

// How long the install service waits for things. These are fixed for the
// product; only tests construct the service with shorter ones.
struct InstallTimings {
    ui::Duration watchdog = std::chrono::seconds(180);           // silence before the script is killed
    ui::Duration poll = std::chrono::milliseconds(300);          // install log reads while the script runs
    ui::Duration deleteRetry = std::chrono::milliseconds(600);   // wait after a failed delete of a payload file
    ui::Duration stopServiceLimit = std::chrono::seconds(45);    // Stop-Service before staging
    ui::Duration taskkillLimit = std::chrono::seconds(15);       // taskkill before staging
    ui::Duration lockedLogRetry = std::chrono::seconds(5);       // a log locked against reading at the end
};

// The distribution folder that staging copies into the install folder's
// uninstall\ as the uninstaller: the folder of the running program and the
// program itself. Tests stage from a small folder of their own.
struct DistributionSource {
    std::string folder;
    std::string program;

    static DistributionSource running();
};

struct InstallFolder;

// Stages the payload into the install folder and runs the install script.
// The installer controller is its only caller, through installServiceProvider;
// tests derive a scripted double from it and override that provider.
//
// The service keeps nothing between calls: one instance serves every
// installation of the process.
class InstallService {
public:
    explicit InstallService(InstallTimings timings = {}, std::optional<DistributionSource> distribution = {})
        : _timings(timings), _distribution(std::move(distribution)) {}
    virtual ~InstallService() = default;

    // The version of Kavro Proxy installed on this machine, as its
    // registration records it (see readInstalledVersion); nothing when none
    // is recorded.
    virtual ui::Task<std::optional<std::string>> installedVersion();

    // Puts the payload files into the install folder, then the uninstaller:
    // a copy of the distribution folder in uninstall\ (the program as
    // kavro_tunnel.exe, the DLLs beside it, data\ with everything in it),
    // which replaces an earlier copy. A copy of Setup that runs from that
    // very folder copies nothing there. Fails with the file error whose
    // text() the user reads when a file cannot be staged.
    virtual ui::Task<std::expected<void, ui::FileError>> stagePayload();

    // Starts one run of the install script and returns its events at once:
    // zero or more InstallOutputLine, then exactly one InstallError or
    // InstallFinished, then the end of the stream. Never fails otherwise.
    // A script that succeeded is followed by the product's registration
    // (product_registration.h): written here when this copy has
    // administrator rights, by the script otherwise; a registration that
    // cannot be written ends the run with an InstallError of its own kind.
    virtual ui::Stream<InstallEvent> run(InstallConfig config);

    // The fixed places of the installed product.
    static constexpr std::string_view installFolder = "C:\\KavroProxy";
    static constexpr std::string_view installLog = "C:\\KavroProxy\\logs\\install.log";
    static constexpr std::string_view installScript = "C:\\KavroProxy\\run-elevated.ps1";
    static constexpr std::string_view payloadKeyPrefix = "assets/payload";

private:
    // Stops a running KavroProxy service and ends any sipproxy.exe, so that
    // their files can be replaced. Never fails: both commands are best effort.
    ui::Task<void> _stopExistingService();
    // Removes an existing payload file through a checked handle: up to five
    // attempts, deleteRetry apart, while it is held open. True when a file
    // was there and is gone, false when there was none; a file that stays
    // is the "Cannot replace" error with its reason. A read-only file has
    // the attribute cleared first when `clearReadOnly` allows it.
    ui::Task<std::expected<bool, ui::FileError>> _removeExisting(std::string file, std::string name,
                                                                 bool clearReadOnly);
    // Copies the distribution folder into uninstall\ of the held install
    // folder, unless this copy of Setup runs from that folder.
    ui::Task<std::expected<void, ui::FileError>> _stageUninstaller(std::shared_ptr<InstallFolder> held,
                                                                   std::string folder);
    // Removes `path` and everything in it, each file as _removeExisting
    // does; nothing there is nothing to do. `name` is how messages call it.
    ui::Task<std::expected<void, ui::FileError>> _removeTree(std::string path, std::string name, bool clearReadOnly);
    // One script run, from the log reset to the closed stream.
    static ui::Task<void> _runElevated(InstallConfig config, ui::StreamController<InstallEvent> controller,
                                       InstallTimings timings);

    InstallTimings _timings;
    std::optional<DistributionSource> _distribution;  // none: the running program's
};

// The InstallError of a run whose administrator approval was declined.
inline constexpr std::string_view kDeclinedApprovalMessage =
    "Administrator approval was declined. Setup needs it to register the Kavro Proxy service — choose Yes on the "
    "Windows prompt and retry.";

// One line of the script's output, cleaned for display: without the "ÿþ"
// pairs and C0 control characters (TAB, LF and CR excepted) that UTF-16
// console output leaves behind when it is read as single-byte text, without
// whole terminal escape sequences (CSI, including U+009B, OSC and the
// two-character ones: "ESC[31m[FAIL] x" keeps its tag), and without
// trailing white space (Unicode White_Space and U+FEFF).
std::string sanitizeProcessLine(std::string_view line);

// The text of an exception that could not be handled where it was thrown,
// for a failure message: what() of a std::exception, "unknown error" else.
std::string exceptionText(std::exception_ptr error);

}  // namespace kavro
