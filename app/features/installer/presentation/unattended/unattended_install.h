#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/installer/data/install_folder.h"
#include "features/installer/domain/install_config.h"
#include "features/installer/domain/install_outcome.h"
#include "features/installer/domain/install_state.h"
#include "features/installer/presentation/unattended/unattended_report.h"
#include "ui/async/task.h"
#include "ui/io/checked_file.h"

namespace kavro {

// What the command line of an unattended installation asks for.
struct UnattendedCommand {
    bool help = false;  // /? or --help: print the usage and end
    std::string pbxDomain;
    std::string authKeyFile;  // "-" for standard input
    std::optional<std::string> logFile;
    bool deleteKeyFile = false;
    bool allowDowngrade = false;  // install over a newer version

    bool operator==(const UnattendedCommand&) const = default;
};

// Reads the arguments (without the program path); option names in any case.
// Fails with the message that explains the first problem found.
std::expected<UnattendedCommand, std::string> parseUnattendedArguments(const std::vector<std::string>& arguments);

// What a refused file operation comes to in plain words, for a message of
// the form "Cannot read the auth key file <path>: <reason>": "it does not
// exist", "access is denied", the check that failed, or the system's text.
std::string plainFileReason(const ui::FileError& error);

// The lines that report values the wizard's checks refuse, each naming its
// field once ("Auth key looks too short …", "PBX domain: Enter a valid …").
// Empty when both values are acceptable.
std::vector<std::string> unattendedValueProblems(const InstallConfig& config);

// What a run without a window prints for one published state of the
// installer controller: every log line the state added, once, and a
// "Status: …" line for a status text of the controller's own (a phase's
// text such as "Copying files…"), never for one taken from a tagged line,
// which was printed as that line.
std::vector<std::string> unattendedProgressLines(const InstallState& previous, const InstallState& next);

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

// A new log file for a run without a window that was given no --log:
// %ProgramData%\Kavro\Setup\logs\<namePrefix>-<UTC yyyyMMdd-HHmmss>.log,
// created new (CREATE_NEW) through a chain of checked folder handles, held
// until the file exists. A missing folder is created with a protected access
// list (Administrators and SYSTEM full control, Users read); an existing one
// is used only when it is no link and its owner and access list pass
// judgeInstallFolderSecurity. ProgramData comes from the known-folder API,
// never from the environment. Fails with the whole line to print, which
// begins "Setup writes no log: " and says why.
std::expected<ui::CheckedHandle, std::string> openDefaultUnattendedLog(std::string_view namePrefix);

// Where a run without a window reports: its log and the report that writes
// to it. It stays where it is made, since the report points at the log.
struct UnattendedOutput {
    std::optional<ui::CheckedHandle> logFile;
    UnattendedReport report{nullptr};
};

// The start that the installation and the removal share: opens the --log
// file when one is named (else the run ends with 87, the reason on standard
// error); checks the rights, never with a prompt (else `needsRightsMessage`
// on standard error and 740); and without --log opens the default log
// `namePrefix`-<time>.log (openDefaultUnattendedLog), whose first line says
// where it is; where that log is not safe to write, the run says why on
// standard error and goes on without one. Gives the output to
// report on, or the exit code the run ends with.
ui::Task<std::expected<std::unique_ptr<UnattendedOutput>, int>> beginUnattendedRun(
    const std::optional<std::string>& logPath, std::string_view needsRightsMessage, std::string_view namePrefix);

// openDefaultUnattendedLog under `root` instead of ProgramData, with `judge`
// deciding on an existing folder (given its path and security descriptor).
// Tests use it where Wine cannot give a folder an owner.
using LogFolderJudge = std::function<FolderTrustVerdict(const std::string& folder, const void* securityDescriptor)>;
std::expected<ui::CheckedHandle, std::string> _openDefaultUnattendedLogIn(const std::string& root,
                                                                          std::string_view namePrefix,
                                                                          const LogFolderJudge& judge);

// Whether the process may install: `net session` succeeds or the token is
// elevated. Tests replace it.
ui::Task<bool> _hasAdministratorRights();

// The whole unattended installation: reads the arguments, checks them and
// the rights, takes the machine's installation lock and installs through the
// installer controller, reporting on the standard streams and the log (the
// --log file, or the default one). Never waits for a user. Returns the exit
// code (fleet_exit).
ui::Task<int> runUnattended(std::vector<std::string> arguments);

}  // namespace kavro
