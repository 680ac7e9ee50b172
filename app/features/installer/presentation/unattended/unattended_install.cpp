#include "features/installer/presentation/unattended/unattended_install.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <utility>

#include "features/installer/data/install_lock.h"
#include "features/installer/data/install_service.h"
#include "features/installer/domain/install_config.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/unattended/unattended_report.h"
#include "main.h"
#include "ui/io/checked_file.h"
#include "ui/io/files.h"
#include "ui/io/text.h"
#include "ui/state/provider_container.h"
#include "ui/text/white_space.h"

namespace kavro {

namespace {

// Standard input holds one key; more than this is not a key file.
constexpr std::size_t longestKeyInput = 64 * 1024;

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// `path` without a \\?\ prefix; a \\?\UNC\ one is left alone (never local).
std::wstring_view withoutLongPrefix(std::wstring_view path) {
    if (path.starts_with(L"\\\\?\\") && !path.starts_with(L"\\\\?\\UNC\\")) path.remove_prefix(4);
    return path;
}

// Whether `path` (full) is the install folder or lies inside it, compared
// without case.
bool insideInstallFolder(std::wstring_view path) {
    path = withoutLongPrefix(path);
    const std::wstring folder = ui::toWide(InstallService::installFolder);
    if (path.size() < folder.size()) return false;
    if (CompareStringOrdinal(path.data(), static_cast<int>(folder.size()), folder.data(),
                             static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL)
        return false;
    return path.size() == folder.size() || path[folder.size()] == L'\\' || path[folder.size()] == L'/';
}

std::expected<std::string, std::string> readStandardInput() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return std::unexpected(std::string("No auth key on standard input: it is not redirected."));
    }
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

bool isOption(const std::string& lower, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (lower == name) return true;
    }
    return false;
}

}  // namespace

std::string unattendedUsage() {
    return "Usage: kavro_tunnel.exe /quiet --pbx-domain <domain> --auth-key-file <path> [--log <path>] "
           "[--delete-key-file]\r\n"
           "\r\n"
           "Installs Kavro Proxy without a window. Needs administrator rights.\r\n"
           "  /quiet, --quiet        install without a window\r\n"
           "  --pbx-domain <domain>  the PBX domain, for example acme.pbx.kavro.example\r\n"
           "  --auth-key-file <path> the file whose first line is the auth key; - reads it from standard input\r\n"
           "  --delete-key-file      delete the auth key file once it has been read\r\n"
           "  --log <path>           also append every line of output to this file (UTF-8)\r\n"
           "  /?, --help             show this text\r\n"
           "\r\n"
           "Exit codes: 0 installed and running; 1 installation failed or another one is running; "
           "1223 administrator approval declined; 740 administrator rights required; "
           "87 invalid command line or values.\r\n";
}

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
        if (arguments[i] == kHandedOverArgument) continue;
        if (lower == "--delete-key-file") {
            command.deleteKeyFile = true;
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
        if (!file) return std::unexpected("Cannot read the auth key file " + path + ": " + file.error().text());
        auto bytes = file->readAll();
        if (!bytes) return std::unexpected("Cannot read the auth key file " + path + ": " + bytes.error().text());
        text.assign(bytes->begin(), bytes->end());
        if (deleteAfterReading) {
            const auto deleted = file->markForDeletion();
            if (!deleted && deleteProblem)
                *deleteProblem = "Could not delete the auth key file " + path + ": " + deleted.error().text();
        }
    }
    std::string key = firstLineOfKey(text);
    if (key.empty()) {
        return std::unexpected(path == "-" ? std::string("No auth key on standard input: its first line is empty.")
                                           : "The auth key file " + path + " has no key on its first line.");
    }
    return key;
}

std::expected<ui::CheckedHandle, std::string> openUnattendedLog(const std::string& path) {
    // The install script's log inside the install folder is what the run
    // reads back: a report appended there would be read again and again.
    std::wstring given = ui::toWide(path);
    if (DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr); size > 0) {
        std::wstring full(size, L'\0');
        full.resize(GetFullPathNameW(given.c_str(), size, full.data(), nullptr));
        given = std::move(full);
    }
    const std::string insideMessage = "The log file " + path + " lies inside the install folder " +
                                      std::string(InstallService::installFolder) +
                                      ", whose files Setup reads back; choose a file outside it.";
    if (insideInstallFolder(given)) return std::unexpected(insideMessage);

    // Created new or appended to, never a link, a file with one name, and
    // reached by the path given, not by a link on the way. Delete access
    // lets the check remove a file it created and then refused.
    auto log = ui::CheckedHandle::open(
        path, {.access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE | DELETE,
               .share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
               .disposition = OPEN_ALWAYS});
    if (!log) return std::unexpected("Cannot open the log file " + path + ": " + log.error().text());

    // The same test on where the open really led (a short name, say).
    std::wstring final(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(static_cast<HANDLE>(log->native()), final.data(),
                                                   static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= final.size()) {
        const DWORD code = GetLastError();
        if (log->created()) (void)log->markForDeletion();
        return std::unexpected("Cannot open the log file " + path + ": " +
                               ui::fileErrorFromOs("Cannot find where the file lies", path, code).text());
    }
    final.resize(length);
    if (insideInstallFolder(final)) {
        if (log->created()) (void)log->markForDeletion();
        return std::unexpected(insideMessage);
    }
    auto end = log->length();
    if (end) (void)log->setPosition(*end);
    return std::move(*log);
}

ui::Task<bool> _hasAdministratorRights() {
    const bool netSession = co_await _isElevated();
    co_return netSession || _tokenIsElevated();
}

ui::Task<int> runUnattended(std::vector<std::string> arguments) {
    const auto parsed = parseUnattendedArguments(arguments);
    if (!parsed) {
        UnattendedReport report(nullptr);
        report.error(parsed.error());
        report.error("Run kavro_tunnel.exe /? for the usage.");
        co_return unattended_exit::invalidArguments;
    }
    const UnattendedCommand& command = *parsed;
    if (command.help) {
        UnattendedReport report(nullptr);
        std::string usage = unattendedUsage();
        // The text ends with a line break, which the report adds again.
        usage.resize(usage.size() - 2);
        report.out(usage);
        co_return unattended_exit::installed;
    }

    std::optional<ui::CheckedHandle> logFile;
    if (command.logFile) {
        auto opened = openUnattendedLog(*command.logFile);
        if (!opened) {
            UnattendedReport report(nullptr);
            report.error(opened.error());
            co_return unattended_exit::invalidArguments;
        }
        logFile = std::move(*opened);
    }
    UnattendedReport report(logFile ? &*logFile : nullptr);

    // Never a prompt and never a hand-over: without rights the run ends here.
    const bool admin = co_await _hasAdministratorRights();
    if (!admin) {
        report.error("Setup needs administrator rights. Run it from an elevated prompt or as the system account.");
        co_return unattended_exit::needsAdmin;
    }

    std::optional<std::string> deleteProblem;
    auto key = readAuthKey(command.authKeyFile, command.deleteKeyFile, &deleteProblem);
    if (deleteProblem && key) report.error(*deleteProblem);
    if (!key) {
        report.error(key.error());
        co_return unattended_exit::invalidArguments;
    }

    const InstallConfig config = InstallConfig::fromInput(command.pbxDomain, *key);
    const auto domainProblem = InstallConfig::validateDomain(config.pbxDomain);
    const auto keyProblem = InstallConfig::validateAuthKey(config.authKey);
    if (domainProblem || keyProblem) {
        if (domainProblem) report.error("--pbx-domain: " + *domainProblem);
        if (keyProblem) report.error("Auth key: " + *keyProblem);
        co_return unattended_exit::invalidArguments;
    }

    InstallLock lock;
    const InstallLock::Result locked = lock.acquire();
    if (locked != InstallLock::Result::acquired) {
        report.error(installLockMessage(locked, lock.error()));
        co_return locked == InstallLock::Result::needsRights ? unattended_exit::needsAdmin : unattended_exit::failed;
    }

    // The same controller as the wizard's pages, in a container of its own.
    ui::ProviderContainer container;
    auto subscription = container.listen(installerProvider, [&report](const InstallState& previous,
                                                                        const InstallState& next) {
        for (std::size_t i = previous.log.size(); i < next.log.size(); ++i) report.out(std::string(next.log[i].text));
        if (next.statusText != previous.statusText) report.out("Status: " + next.statusText);
    });
    report.out("Installing Kavro Proxy for " + config.pbxDomain);
    co_await container.notifier(installerProvider).start(config);

    const InstallState& state = container.read(installerProvider);
    int code = unattended_exit::failed;
    if (state.phase == InstallPhase::success) {
        code = unattended_exit::installed;
    } else {
        report.error(state.errorMessage.value_or("The installation did not finish."));
        if (state.failure == InstallFailure::declined) code = unattended_exit::declined;
    }
    co_return code;
}

}  // namespace kavro
