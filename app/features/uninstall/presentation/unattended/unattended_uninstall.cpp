#include "features/uninstall/presentation/unattended/unattended_uninstall.h"

#include <functional>

#include "core/launch/launch_options.h"
#include "features/installer/presentation/unattended/unattended_install.h"
#include "features/installer/presentation/unattended/unattended_report.h"
#include "features/installer/presentation/unattended/unattended_usage.h"
#include "features/uninstall/presentation/providers/uninstall_provider.h"
#include "kavro/windowed_run.h"

namespace kavro {

namespace {

constexpr std::string_view kRemovalLogPrefix = "uninstall";

// Splits a text of several lines into the report's lines.
void reportLines(UnattendedReport& report, bool toError, const std::string& text) {
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        toError ? report.error(line) : report.out(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
}

}  // namespace

std::expected<UnattendedRemovalCommand, std::string> parseUnattendedRemovalArguments(
    const std::vector<std::string>& arguments) {
    UnattendedRemovalCommand command;
    for (const std::string& argument : arguments) {
        const std::string lower = lowerAscii(argument);
        if (lower == "/?" || lower == "--help") {
            command.help = true;
            return command;
        }
    }
    bool uninstall = false, quiet = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string lower = lowerAscii(arguments[i]);
        if (lower == kUninstallArgument) {
            uninstall = true;
        } else if (lower == "/quiet" || lower == "--quiet") {
            quiet = true;
        } else if (lower == kRemoveLogsArgument) {
            command.removeLogs = true;
        } else if (lower == kHandOverMarkArgument) {
            // The hand-over's mark concerns the wizard only.
        } else if (lower == "--log") {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return std::unexpected(std::string("The option --log needs a value."));
            if (command.logFile) return std::unexpected(std::string("The option --log is given more than once."));
            command.logFile = arguments[++i];
        } else {
            return std::unexpected("Unknown argument: " + arguments[i]);
        }
    }
    if (!uninstall) return std::unexpected(std::string("The option /uninstall is missing."));
    if (!quiet) return std::unexpected(std::string("The option /quiet is missing."));
    return command;
}

ui::Task<int> runUnattendedRemoval(std::vector<std::string> arguments, std::shared_ptr<RemovalService> service) {
    const auto parsed = parseUnattendedRemovalArguments(arguments);
    if (!parsed) co_return refuseCommandLine(UnattendedRun::removal, parsed.error());
    if (parsed->help) co_return printUsage(UnattendedRun::removal);

    // Without --log the run keeps its log under ProgramData, beside the
    // installations' logs.
    auto begun = co_await beginUnattendedRun(parsed->logFile, kRemovalNeedsRightsMessage, kRemovalLogPrefix);
    if (!begun) co_return begun.error();
    UnattendedReport& report = (*begun)->report;

    if (!service) service = std::make_shared<RemovalService>();
    report.out(parsed->removeLogs ? "Removing Kavro Proxy with its logs" : "Removing Kavro Proxy");
    std::function<void(const RemovalStep&)> onStep = [&report](const RemovalStep& step) { report.out(step.text); };
    const RemovalOptions options{.removeLogs = parsed->removeLogs};
    const RemovalOutcome outcome = co_await removeGuarded(*service, options, onStep);
    switch (outcome.result) {
    case RemovalResult::removed: report.out(kRemovedMessage); break;
    case RemovalResult::nothingToRemove: report.out(kNothingToRemoveMessage); break;
    case RemovalResult::restartNeeded:
        report.out(kRemovedRestartMessage);
        reportLines(report, false, outcome.message);
        break;
    case RemovalResult::failed: reportLines(report, true, outcome.message); break;
    }
    co_return fleetExitCode(outcome);
}

}  // namespace kavro
