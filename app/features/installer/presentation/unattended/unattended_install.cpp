#include "features/installer/presentation/unattended/unattended_install.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <utility>

#include "core/launch/elevation.h"
#include "core/launch/launch_options.h"
#include "features/installer/data/install_lock.h"
#include "features/installer/data/install_service.h"
#include "features/installer/domain/install_config.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/unattended/unattended_report.h"
#include "features/installer/presentation/unattended/unattended_usage.h"
#include "kavro/windowed_run.h"
#include "ui/io/checked_file.h"
#include "ui/io/files.h"
#include "ui/state/provider_container.h"
#include "ui/text/white_space.h"

namespace kavro {

namespace {

// Standard input holds one key; more than this is not a key file.
constexpr std::size_t longestKeyInput = 64 * 1024;

constexpr std::string_view kInstallNeedsRightsMessage =
    "Setup needs administrator rights. Run it from an elevated prompt or as the system account.";
constexpr std::string_view kInstallLogPrefix = "setup";

std::expected<std::string, std::string> readStandardInput() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return std::unexpected(std::string("No auth key on standard input: it is not redirected."));
    }
    // A console would wait for someone to type; an unattended run never
    // waits for a user.
    if (GetFileType(input) == FILE_TYPE_CHAR)
        return std::unexpected(std::string("No auth key on standard input: it is a console, not a file or a pipe."));
    std::string text;
    char buffer[4096];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(input, buffer, sizeof(buffer), &read, nullptr) || read == 0) break;
        text.append(buffer, read);
        // The first line is all that is used.
        if (text.find('\n') != std::string::npos || text.size() > longestKeyInput) break;
    }
    return text;
}

// The caller must pass lower case text, and names match only as a whole: "--quiet=1" is not
// "--quiet".
bool isOption(const std::string& lower, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (lower == name) return true;
    }
    return false;
}

}  // namespace

std::expected<UnattendedCommand, std::string> parseUnattendedArguments(const std::vector<std::string>& arguments) {
    UnattendedCommand command;
    bool quiet = false;
    bool domainGiven = false;
    bool keyFileGiven = false;
    // A request for the usage is answered whatever else the line holds.
    for (const std::string& argument : arguments) {
        if (isOption(lowerAscii(argument), {"/?", "--help"})) {
            command.help = true;
            return command;
        }
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string lower = lowerAscii(arguments[i]);
        if (isOption(lower, {"/quiet", "--quiet"})) {
            quiet = true;
            continue;
        }
        // The hand-over's mark concerns the wizard only.
        if (lower == kHandOverMarkArgument) continue;
        if (lower == "--delete-key-file") {
            command.deleteKeyFile = true;
            continue;
        }
        if (lower == kAllowDowngradeArgument) {
            command.allowDowngrade = true;
            continue;
        }
        if (isOption(lower, {"--auth-key", "/auth-key"})) {
            return std::unexpected(std::string(
                "The auth key is not accepted on the command line. Put it in a file and use --auth-key-file."));
        }
        if (isOption(lower, {"--pbx-domain", "--auth-key-file", "--log"})) {
            if (i + 1 >= arguments.size()) return std::unexpected("The option " + lower + " needs a value.");
            const std::string& value = arguments[++i];
            const bool repeated = lower == "--log"          ? command.logFile.has_value()
                                  : lower == "--pbx-domain" ? std::exchange(domainGiven, true)
                                                            : std::exchange(keyFileGiven, true);
            if (repeated) return std::unexpected("The option " + lower + " is given more than once.");
            if (lower == "--log") {
                command.logFile = value;
            } else {
                (lower == "--pbx-domain" ? command.pbxDomain : command.authKeyFile) = value;
            }
            continue;
        }
        return std::unexpected("Unknown argument: " + arguments[i]);
    }
    if (!quiet) return std::unexpected(std::string("The option /quiet is missing."));
    if (!domainGiven) return std::unexpected(std::string("The option --pbx-domain is missing."));
    if (!keyFileGiven) return std::unexpected(std::string("The option --auth-key-file is missing."));
    if (command.authKeyFile.empty()) return std::unexpected(std::string("The option --auth-key-file needs a value."));
    return command;
}

// Drops a UTF-8 byte order mark, then everything from the first line break, then surrounding white
// space: " abc \r\nnote" becomes "abc". Without a line break the whole text counts as the first
// line, and a text that starts with one gives an empty key.
std::string firstLineOfKey(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t end = text.find_first_of("\r\n");
    return std::string(ui::trimWhiteSpace(text.substr(0, end)));
}

std::expected<std::string, std::string> readAuthKey(const std::string& path, bool deleteAfterReading,
                                                    std::optional<std::string>* deleteProblem) {
    std::string text;
    if (path == "-") {
        auto input = readStandardInput();
        if (!input) return std::unexpected(input.error());
        text = std::move(*input);
    } else {
        // Read, and deleted, through one handle that was opened without
        // following a link and checked: not a link, one name only, the very
        // path given. Run as an administrator, a path by name would let a
        // link planted on the way make any file's first line the key, or
        // delete that file.
        const std::uint32_t access = deleteAfterReading ? GENERIC_READ | DELETE : GENERIC_READ;
        auto file = ui::CheckedHandle::open(path, {.access = access});
        if (!file)
            return std::unexpected("Cannot read the auth key file " + path + ": " + plainFileReason(file.error()) + ".");
        auto bytes = file->readAll();
        if (!bytes)
            return std::unexpected("Cannot read the auth key file " + path + ": " + plainFileReason(bytes.error()) + ".");
        text.assign(bytes->begin(), bytes->end());
        if (deleteAfterReading) {
            const auto deleted = file->markForDeletion();
            if (!deleted && deleteProblem)
                *deleteProblem =
                    "Could not delete the auth key file " + path + ": " + plainFileReason(deleted.error()) + ".";
        }
    }
    std::string key = firstLineOfKey(text);
    if (key.empty()) {
        return std::unexpected(path == "-" ? std::string("No auth key on standard input: its first line is empty.")
                                           : "The auth key file " + path + " has no key on its first line.");
    }
    return key;
}

// Either check is enough, and the second is made only when the first says no.
ui::Task<bool> _hasAdministratorRights() {
    const bool netSession = co_await _isElevated();
    co_return netSession || _tokenIsElevated();
}

std::string plainFileReason(const ui::FileError& error) {
    switch (error.kind) {
    case ui::FileError::Kind::notFound: return "it does not exist";
    case ui::FileError::Kind::accessDenied: return "access is denied";
    case ui::FileError::Kind::sharingViolation: return "another program has it open";
    case ui::FileError::Kind::alreadyExists: return "it exists already";
    case ui::FileError::Kind::reparsePoint:
    case ui::FileError::Kind::other: break;
    }
    // A wrong kind and a link are told by `check`; every other check says
    // what it found in a sentence of its own, and a failure of the system
    // has the system's words.
    if (error.check == ui::FileError::Check::notAFolder) return "it is a file, not a folder";
    if (error.check == ui::FileError::Check::notAFile) return "it is a folder, not a file";
    if (error.check == ui::FileError::Check::isLink)
        return "it is a junction or symbolic link, which Setup does not follow";
    std::string reason = error.osError ? error.osError->message : error.message;
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    if (!reason.empty() && reason.front() >= 'A' && reason.front() <= 'Z')
        reason.front() = static_cast<char>(reason.front() - 'A' + 'a');
    return reason.empty() ? "an unknown error" : reason;
}

namespace {

bool containsWithoutCase(std::string_view text, std::string_view part) {
    return lowerAscii(std::string(text)).find(part) != std::string::npos;
}

// `message` about the field `label`, prefixed with the label unless it
// names the field already ("Auth key looks too short …").
std::string aboutField(std::string_view label, const std::string& message) {
    if (containsWithoutCase(message, lowerAscii(std::string(label)))) return message;
    return std::string(label) + ": " + message;
}

}  // namespace

std::vector<std::string> unattendedValueProblems(const InstallConfig& config) {
    std::vector<std::string> problems;
    if (const auto domain = InstallConfig::validateDomain(config.pbxDomain))
        problems.push_back(aboutField("PBX domain", *domain));
    if (const auto key = InstallConfig::validateAuthKey(config.authKey))
        problems.push_back(aboutField("Auth key", *key));
    return problems;
}

std::vector<std::string> unattendedProgressLines(const InstallState& previous, const InstallState& next) {
    std::vector<std::string> lines;
    // A shorter log is a new installation's; a state holds its whole log.
    const std::size_t first = next.log.size() < previous.log.size() ? 0 : previous.log.size();
    std::optional<std::string_view> lastTagged;
    for (std::size_t i = first; i < next.log.size(); ++i) {
        const InstallLogLineView line = next.log[i];
        lines.emplace_back(line.text);
        if (line.level != LogLevel::plain) lastTagged = line.text;
    }
    // The controller's own status texts come with a change of phase; a
    // tagged line's text (which the controller shows as the status) was
    // printed as the line itself. Lines that arrive together are published
    // as one state, so only the last tagged line of a batch is the status.
    bool own = false;
    if (next.phase != previous.phase) {
        own = next.phase != InstallPhase::idle;
    } else if (next.statusText != previous.statusText) {
        own = !(lastTagged && lastTagged->ends_with(next.statusText));
    }
    if (own) lines.push_back("Status: " + next.statusText);
    return lines;
}

ui::Task<int> runUnattended(std::vector<std::string> arguments) {
    const auto parsed = parseUnattendedArguments(arguments);
    if (!parsed) co_return refuseCommandLine(UnattendedRun::installation, parsed.error());
    const UnattendedCommand& command = *parsed;
    if (command.help) co_return printUsage(UnattendedRun::installation);

    // Without --log the run keeps its log under ProgramData.
    auto begun = co_await beginUnattendedRun(command.logFile, kInstallNeedsRightsMessage, kInstallLogPrefix);
    if (!begun) co_return begun.error();
    UnattendedReport& report = (*begun)->report;

    std::optional<std::string> deleteProblem;
    auto key = readAuthKey(command.authKeyFile, command.deleteKeyFile, &deleteProblem);
    if (deleteProblem && key) report.error(*deleteProblem);
    if (!key) {
        report.error(key.error());
        co_return fleet_exit::invalidArguments;
    }

    InstallConfig config = InstallConfig::fromInput(command.pbxDomain, *key);
    config.allowDowngrade = command.allowDowngrade;
    const std::vector<std::string> problems = unattendedValueProblems(config);
    if (!problems.empty()) {
        for (const std::string& problem : problems) report.error(problem);
        co_return fleet_exit::invalidArguments;
    }

    InstallLock lock;
    const InstallLock::Result locked = lock.acquire();
    if (locked != InstallLock::Result::acquired) {
        report.error(installLockMessage(locked, lock.error()));
        switch (locked) {
        case InstallLock::Result::heldByOther: co_return fleet_exit::anotherInstallation;
        case InstallLock::Result::needsRights: co_return fleet_exit::needsAdmin;
        case InstallLock::Result::acquired:
        case InstallLock::Result::blocked:
        case InstallLock::Result::failed: break;
        }
        co_return fleet_exit::failed;
    }

    // The same controller as the wizard's pages, in a container of its own.
    ui::ProviderContainer container;
    auto subscription = container.listen(installerProvider, [&report](const InstallState& previous,
                                                                        const InstallState& next) {
        for (const std::string& line : unattendedProgressLines(previous, next)) report.out(line);
    });
    report.out("Installing Kavro Proxy for " + config.pbxDomain);
    ui::Task<void> installing = container.notifier(installerProvider).start(config);
    co_await installing;

    const InstallState& state = container.read(installerProvider);
    if (state.phase != InstallPhase::success)
        report.error(state.errorMessage.value_or("The installation did not finish."));
    co_return fleetExitCode(state);
}

}  // namespace kavro
