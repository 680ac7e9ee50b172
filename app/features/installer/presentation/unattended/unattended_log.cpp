// The log files of a run without a window: the one named by --log, and the
// default one under ProgramData.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <utility>
#include <vector>

#include "features/installer/data/install_folder.h"
#include "features/installer/data/install_service.h"
#include "features/installer/data/utc_stamp.h"
#include "features/installer/presentation/unattended/unattended_install.h"
#include "ui/io/files.h"
#include "ui/io/unique_handle.h"
#include "ui/text/utf8.h"

namespace kavro {

namespace {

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

// The folders of the default log, from ProgramData down.
constexpr const char* kDefaultLogFolders[] = {"Kavro", "Setup", "logs"};

// Runs that start within the same second get a number after the time.
constexpr int kNamesPerSecond = 20;

// ProgramData from the known-folder API. The environment variable would
// let whoever starts the program choose where an elevated copy writes.
std::expected<std::string, std::string> programDataFolder() {
    ui::UniqueTaskMemory<PWSTR> path;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, path.put());
    std::string folder = SUCCEEDED(result) && path ? ui::fromWide(path.get()) : std::string();
    path.reset();
    if (folder.empty()) return std::unexpected(std::string("the ProgramData folder cannot be found"));
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    return folder;
}

std::string noLog(const std::string& why) {
    return "Setup writes no log: " + why + ". Name a log file with --log to keep one.";
}

}  // namespace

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
    if (!log) return std::unexpected("Cannot open the log file " + path + ": " + plainFileReason(log.error()) + ".");

    // The same test on where the open really led (a short name, say).
    std::wstring final(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(static_cast<HANDLE>(log->native()), final.data(),
                                                   static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= final.size()) {
        const DWORD code = GetLastError();
        if (log->created()) (void)log->markForDeletion();
        return std::unexpected("Cannot open the log file " + path + ": " +
                               plainFileReason(ui::fileErrorFromOs("Cannot find where the file lies", path, code)) +
                               ".");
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

std::expected<ui::CheckedHandle, std::string> openDefaultUnattendedLog(std::string_view namePrefix) {
    const auto root = programDataFolder();
    if (!root) return std::unexpected(noLog(root.error()));
    return _openDefaultUnattendedLogIn(*root, namePrefix, [](const std::string&, const void* securityDescriptor) {
        return judgeInstallFolderSecurity(securityDescriptor);
    });
}

std::expected<ui::CheckedHandle, std::string> _openDefaultUnattendedLogIn(const std::string& root,
                                                                          std::string_view namePrefix,
                                                                          const LogFolderJudge& judge) {
    // This runs elevated, often as SYSTEM, in a folder where every user may
    // create folders: any of the three may have been made beforehand by a
    // user, as a junction, or with an access list that lets them replace
    // the file once it is written. So each folder is created here with the
    // install folder's protected access list (Administrators and SYSTEM
    // full control, Users read, Administrators as owner), or, when it
    // exists, opened without following a link and used only when its owner
    // and access list let nobody else change it. Each stays open without
    // delete sharing until the file exists, so none can be renamed away and
    // replaced on the way down.
    const std::vector<std::uint8_t> protectedFolder = installFolderSecurityDescriptor(true);
    if (protectedFolder.empty()) return std::unexpected(noLog("its folder's access list cannot be built"));

    std::vector<ui::CheckedHandle> held;
    std::string folder = root;
    for (const char* name : kDefaultLogFolders) {
        folder += "\\";
        folder += name;
        ui::CheckedHandle::Options options{
            .kind = ui::ExpectedKind::directory,
            .access = READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE,
            .share = FILE_SHARE_READ | FILE_SHARE_WRITE,
            .disposition = CREATE_NEW,
            .securityDescriptor = protectedFolder.data(),
        };
        auto made = ui::CheckedHandle::open(folder, options);
        if (made) {
            held.push_back(std::move(*made));
            continue;
        }
        if (made.error().kind != ui::FileError::Kind::alreadyExists)
            return std::unexpected(noLog("the folder " + folder + " cannot be made: " + plainFileReason(made.error())));

        options.disposition = OPEN_EXISTING;
        options.securityDescriptor = nullptr;
        auto opened = ui::CheckedHandle::open(folder, options);
        if (!opened) return std::unexpected(noLog(folder + " cannot be used: " + plainFileReason(opened.error())));
        const std::vector<std::uint8_t> security = securityDescriptorOf(*opened);
        const FolderTrustVerdict verdict = judge(folder, security.empty() ? nullptr : security.data());
        if (!verdict.trusted)
            return std::unexpected(noLog(folder + " is not safe to write to (" + verdict.reason +
                                         "); an administrator should delete it"));
        held.push_back(std::move(*opened));
    }

    // Created new, never an existing file (or a link planted under its
    // name); it inherits the folder's access list. Read sharing only:
    // nobody writes into it while the run does.
    const std::string stamp = utcStamp(UtcStampForm::logName);
    for (int n = 1; n <= kNamesPerSecond; ++n) {
        std::string path = folder + "\\" + std::string(namePrefix) + "-" + stamp;
        if (n > 1) {
            path += '-';
            path += std::to_string(n);
        }
        path += ".log";
        auto file = ui::CheckedHandle::open(path, {.access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                                   .share = FILE_SHARE_READ,
                                                   .disposition = CREATE_NEW});
        if (file) return std::move(*file);
        if (file.error().kind != ui::FileError::Kind::alreadyExists)
            return std::unexpected(noLog("the file " + path + " cannot be made: " + plainFileReason(file.error())));
    }
    return std::unexpected(noLog("every name for this second in " + folder + " is taken"));
}

namespace {

// Opens the default log for a run that was given no --log: `logFile`
// receives it and `report` writes to it from then on.
void useDefaultUnattendedLog(std::optional<ui::CheckedHandle>& logFile, UnattendedReport& report,
                             std::string_view namePrefix) {
    auto opened = openDefaultUnattendedLog(namePrefix);
    if (!opened) {
        report.error(opened.error());
        return;
    }
    logFile = std::move(*opened);
    report.setLog(&*logFile);
    report.out("Setup writes its log to " + logFile->path());
}

// The --log file when one was named (opened by openUnattendedLog), none
// when not.
std::expected<std::optional<ui::CheckedHandle>, std::string> openRequestedUnattendedLog(
    const std::optional<std::string>& path) {
    if (!path) return std::optional<ui::CheckedHandle>();
    auto opened = openUnattendedLog(*path);
    if (!opened) return std::unexpected(opened.error());
    return std::optional<ui::CheckedHandle>(std::move(*opened));
}

}  // namespace

ui::Task<std::expected<std::unique_ptr<UnattendedOutput>, int>> beginUnattendedRun(
    const std::optional<std::string>& logPath, std::string_view needsRightsMessage, std::string_view namePrefix) {
    auto requested = openRequestedUnattendedLog(logPath);
    if (!requested) {
        UnattendedReport(nullptr).error(requested.error());
        co_return std::unexpected(fleet_exit::invalidArguments);
    }
    auto output = std::make_unique<UnattendedOutput>();
    output->logFile = std::move(*requested);
    if (output->logFile) output->report.setLog(&*output->logFile);

    // Never a prompt and never a hand-over: without rights the run ends here.
    const bool admin = co_await _hasAdministratorRights();
    if (!admin) {
        output->report.error(std::string(needsRightsMessage));
        co_return std::unexpected(fleet_exit::needsAdmin);
    }
    if (!output->logFile) useDefaultUnattendedLog(output->logFile, output->report, namePrefix);
    co_return output;
}

}  // namespace kavro
