#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ui/async/task.h"
#include "ui/io/checked_file.h"

namespace kavro {

// The exit codes of an unattended installation.
namespace unattended_exit {
inline constexpr int installed = 0;          // installed, the service running
inline constexpr int failed = 1;             // the installation failed, or another one runs
inline constexpr int declined = 1223;        // ERROR_CANCELLED: administrator approval declined
inline constexpr int needsAdmin = 740;       // ERROR_ELEVATION_REQUIRED
inline constexpr int invalidArguments = 87;  // ERROR_INVALID_PARAMETER
}  // namespace unattended_exit

// What the command line of an unattended installation asks for.
struct UnattendedCommand {
    bool help = false;  // /? or --help: print the usage and end
    std::string pbxDomain;
    std::string authKeyFile;  // "-" for standard input
    std::optional<std::string> logFile;
    bool deleteKeyFile = false;

    bool operator==(const UnattendedCommand&) const = default;
};

// Reads the arguments (without the program path); option names in any case.
// Fails with the message that explains the first problem found.
std::expected<UnattendedCommand, std::string> parseUnattendedArguments(const std::vector<std::string>& arguments);

// The usage text, several lines, each ending in a line break.
std::string unattendedUsage();

// The auth key from the first line of `text`, trimmed of white space at
// both ends (a UTF-8 byte-order mark at its start ignored).
std::string firstLineOfKey(std::string_view text);

// The auth key from the file at `path`, or from standard input when `path`
// is "-". The file is opened once, without following a link, and checked
// (not a link, one name only, reached by the path given); with
// `deleteAfterReading` it is deleted through that same handle, and a failed
// deletion is put into `deleteProblem`. Fails with a message that names the
// file (never the key).
std::expected<std::string, std::string> readAuthKey(const std::string& path, bool deleteAfterReading = false,
                                                    std::optional<std::string>* deleteProblem = nullptr);

// The --log file, opened for appending through a checked handle: created
// new or appended to, not a link, one name only, reached by the path given,
// and neither as given nor where the open led inside the install folder.
// Fails with the message to show.
std::expected<ui::CheckedHandle, std::string> openUnattendedLog(const std::string& path);

// Whether the process may install: `net session` succeeds or the token is
// elevated. Tests replace it.
ui::Task<bool> _hasAdministratorRights();

// The whole unattended installation: reads the arguments, checks them and
// the rights, takes the machine's installation lock and installs through the
// installer controller, reporting on the standard streams and the log.
// Returns the exit code.
ui::Task<int> runUnattended(std::vector<std::string> arguments);

}  // namespace kavro
