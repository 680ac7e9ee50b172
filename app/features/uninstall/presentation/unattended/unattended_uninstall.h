#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/uninstall/data/removal_service.h"
#include "ui/async/task.h"

namespace kavro {

// What the command line of an unattended removal asks for:
//   kavro_tunnel.exe /uninstall /quiet [--remove-logs] [--log <path>]
struct UnattendedRemovalCommand {
    bool help = false;  // /? or --help: print the usage and end
    bool removeLogs = false;
    std::optional<std::string> logFile;

    bool operator==(const UnattendedRemovalCommand&) const = default;
};

// Reads the arguments (without the program path); option names in any case.
// Fails with the message that explains the first problem found.
std::expected<UnattendedRemovalCommand, std::string> parseUnattendedRemovalArguments(
    const std::vector<std::string>& arguments);

// The whole unattended removal: reads the arguments, checks the rights
// (never a prompt), removes through `service` (the product's own when
// none is given) and reports one line per step on standard output and in
// the log (the --log file, or a new one under
// %ProgramData%\Kavro\Setup\logs), the reason of a failure on standard
// error. Returns the
// exit code: 0, 3010, 87, 740, 1618 or 1603.
ui::Task<int> runUnattendedRemoval(std::vector<std::string> arguments,
                                   std::shared_ptr<RemovalService> service = nullptr);

inline constexpr char kRemovedMessage[] = "Kavro Proxy has been removed.";
inline constexpr char kRemovedRestartMessage[] = "Kavro Proxy has been removed. Restart Windows to finish.";
inline constexpr char kNothingToRemoveMessage[] = "Kavro Proxy is not installed on this computer: nothing to remove.";

}  // namespace kavro
