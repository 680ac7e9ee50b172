#include "features/installer/presentation/providers/installer_provider.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <iterator>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "features/installer/data/product_registration.h"
#include "ui/text/white_space.h"

namespace kavro {

const ui::Provider<std::shared_ptr<InstallService>> installServiceProvider{
    [](ui::Ref&) { return std::make_shared<InstallService>(); }, "installServiceProvider"};

const ui::NotifierProvider<InstallerNotifier> installerProvider{"installerProvider"};

namespace {

constexpr double stagingProgress = 0.05;
constexpr double runningProgress = 0.1;
constexpr double progressPerTaggedLine = 0.06;
// The bar reaches 1.0 only with success.
constexpr double lastRunningProgress = 0.95;

constexpr std::string_view failTag = logTag(LogLevel::fail);

// What a failed run says when the script printed no "[FAIL]" line.
constexpr std::string_view noFailLineMessage = "Setup failed. Check the log for details.";

// The service promises a terminal event before its stream ends. Should it
// ever break that promise, the page must not wait in "running" for good.
constexpr std::string_view noResultMessage =
    "The installer stopped without reporting a result. Check the log for details.";

// `text` without its leading tag of `length` characters and the white space
// after it. White space is what `\s` matches in an ECMAScript pattern, the
// no-break spaces and the byte-order mark included.
std::string withoutTag(std::string_view text, std::size_t length) {
    return std::string(ui::trimStart(text.substr(length), ui::isEcmaScriptSpace));
}

// Why an installation over a newer version is refused.
std::string newerInstalledMessage(std::string_view installed) {
    return "Kavro Proxy " + std::string(installed) + " is installed, which is newer than this Setup (" +
           std::string(productVersion()) +
           "). Setup does not replace a newer version; to install this one anyway, run Setup with "
           "--allow-downgrade.";
}

// Staging whose exceptions are failures like the file errors: the text
// that follows "Could not copy installation files: ".
ui::Task<std::expected<void, std::string>> stage(InstallService& service) {
    std::exception_ptr error;
    try {
        auto staged = co_await service.stagePayload();
        if (!staged) co_return std::unexpected(staged.error().text());
        co_return std::expected<void, std::string>{};
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::unexpected(exceptionText(error));
}

}  // namespace

InstallState InstallerNotifier::build() { return InstallState{}; }

ui::Task<std::optional<std::string>> InstallerNotifier::_installedVersion(InstallService& service) {
    // A registry that cannot be read is no reason to refuse an installation.
    try {
        auto version = co_await service.installedVersion();
        co_return version;
    } catch (...) {
    }
    co_return std::nullopt;
}

ui::Task<void> InstallerNotifier::start(InstallConfig config) {
    // The test and the publish below happen without a wait between them, so
    // a second start() during an installation always sees it and is ignored.
    const InstallPhase phase = state().phase;
    if (phase == InstallPhase::staging || phase == InstallPhase::running) co_return;
    setState(InstallState{.phase = InstallPhase::staging, .progress = stagingProgress, .statusText = "Copying files…"});

    // Nobody waits for this coroutine; it keeps its controller alive itself.
    const auto self = weak_from_this().lock();
    const std::shared_ptr<InstallService> service = ref().read(installServiceProvider);

    // Same or older: a re-installation or an upgrade, which the scripts
    // carry out over the installed service. A version that cannot be read
    // as one (or none at all, with only a service left) does not stop it.
    const bool allowDowngrade = config.allowDowngrade;
    const std::optional<std::string> installed = co_await _installedVersion(*service);
    if (!mounted()) co_return;
    if (installed && !allowDowngrade) {
        const auto order = compareVersions(*installed, productVersion());
        if (order && *order == std::strong_ordering::greater) {
            _fail(newerInstalledMessage(*installed), InstallFailure::newerInstalled, std::nullopt);
            co_return;
        }
    }

    const std::expected<void, std::string> staged = co_await stage(*service);
    if (!mounted()) co_return;
    if (!staged) {
        _fail("Could not copy installation files: " + staged.error(), InstallFailure::staging, std::nullopt);
        co_return;
    }

    setState(state().copyWith("Configuring Kavro Proxy and starting the service…",
                              {.phase = InstallPhase::running, .progress = runningProgress}));

    // Nobody waits for this coroutine, so an exception of the run or of
    // publishing its lines must end here, as the failure state.
    std::exception_ptr error;
    try {
        ui::Stream<InstallEvent> events = service->run(std::move(config));
        ui::Task<void> following = _follow(std::move(events));
        co_await following;
    } catch (...) {
        error = std::current_exception();
    }
    if (error && mounted())
        _fail("Installation stopped unexpectedly: " + exceptionText(error), InstallFailure::internal, std::nullopt);
}

ui::Task<void> InstallerNotifier::_follow(ui::Stream<InstallEvent> events) {
    // A run can deliver thousands of lines in one turn of the loop (a poll
    // of the log reads everything written since the last one). The lines
    // that arrived together are published as one state: a page draws at
    // most once per frame whatever the number of states, and a state per
    // line would cost more than reading the line did.
    for (;;) {
        std::deque<InstallEvent> batch = co_await events.nextBatch();
        if (batch.empty()) break;
        if (!mounted()) co_return;
        std::vector<InstallLogLine> lines;
        lines.reserve(batch.size());
        for (InstallEvent& event : batch) {
            if (auto* output = std::get_if<InstallOutputLine>(&event)) {
                lines.push_back(InstallLogLine::parse(std::move(output->line)));
                continue;
            }
            // The lines before the outcome are published before it.
            _appendLines(std::move(lines));
            _finish(event);
            // The run has reported its outcome; nothing after it may change it.
            co_return;
        }
        _appendLines(std::move(lines));
    }
    if (mounted()) _fail(noResultMessage, InstallFailure::internal, std::nullopt);
}

void InstallerNotifier::_finish(const InstallEvent& outcome) {
    if (const auto* finished = std::get_if<InstallFinished>(&outcome)) {
        if (finished->exitCode == 0) {
            setState(state().copyWith("Installation complete", {.phase = InstallPhase::success,
                                                                .progress = 1.0,
                                                                .exitCode = 0}));
            return;
        }
        const InstallLog& log = state().log;
        const auto lastFail = std::find_if(std::make_reverse_iterator(log.end()),
                                           std::make_reverse_iterator(log.begin()),
                                           [](const InstallLogLineView& l) { return l.level == LogLevel::fail; });
        const std::string_view reason =
            lastFail != std::make_reverse_iterator(log.begin()) ? std::string_view(lastFail->text) : noFailLineMessage;
        _fail(std::string(reason), InstallFailure::scriptFailed, finished->exitCode);
        return;
    }
    const auto& error = std::get<InstallError>(outcome);
    _fail(error.message, error.kind, std::nullopt);
}

void InstallerNotifier::reset() { setState(InstallState{}); }

void InstallerNotifier::_appendLines(std::vector<InstallLogLine> lines) {
    if (lines.empty()) return;
    const InstallState& current = state();
    // Each tagged line moves the bar on its own, so that a batch ends where
    // the same lines taken one at a time would.
    double progress = current.progress;
    const InstallLogLine* lastTagged = nullptr;
    for (const InstallLogLine& line : lines) {
        if (line.level == LogLevel::plain) continue;
        progress = std::clamp(progress + progressPerTaggedLine, 0.0, lastRunningProgress);
        lastTagged = &line;
    }
    std::string status = lastTagged ? withoutTag(lastTagged->text, logTag(lastTagged->level).size()) : current.statusText;
    InstallLog log = current.log.appendAll(std::move(lines));
    setState(current.copyWith(std::move(status), {.log = std::move(log), .progress = progress}));
}

void InstallerNotifier::_fail(std::string_view message, InstallFailure kind, std::optional<std::int64_t> exitCode) {
    std::string reason = message.starts_with(failTag) ? withoutTag(message, failTag.size()) : std::string(message);
    setState(state().copyWith("Installation failed", {.phase = InstallPhase::failure,
                                                      .errorMessage = std::move(reason),
                                                      .exitCode = exitCode,
                                                      .failure = kind}));
}

}  // namespace kavro
