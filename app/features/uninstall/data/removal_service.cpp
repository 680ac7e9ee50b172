#include "features/uninstall/data/removal_service.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <utility>

#include "features/installer/data/install_lock.h"
#include "features/installer/data/product_registration.h"
#include "features/uninstall/data/folder_removal.h"
#include "ui/async/background.h"
#include "ui/io/process.h"
#include "ui/io/unique_handle.h"
#include "ui/text/utf8.h"

namespace kavro {

namespace {

// How many of the entries that stayed a failure names.
constexpr std::size_t namedEntries = 5;

std::string listed(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < namedEntries; ++i) text += "\n" + lines[i];
    if (lines.size() > namedEntries) text += "\n… and " + std::to_string(lines.size() - namedEntries) + " more";
    return text;
}

// One removal's working state, shared by the steps that run one after
// another off the UI thread. Only one step touches it at a time.
struct Removal {
    RemovalOptions options;
    ServiceRemovalTimings timings;
    std::optional<HeldFolder> folder;
    Quarantine quarantine;
    bool serviceLingers = false;
    std::vector<std::string> failures;
    std::vector<std::string> leftToRestart;  // files in use, not this program's own

    // The folder, the service and the entry as they are now; an outcome
    // when the removal ends here.
    std::optional<RemovalOutcome> survey() {
        removeStaleQuarantines();
        auto opened = HeldFolder::open(std::string(RemovalService::installFolder));
        if (!opened) {
            switch (opened.error().kind) {
            case HeldFolder::OpenError::missing: break;
            case HeldFolder::OpenError::link:
                return RemovalOutcome::failedWith(
                    RemovalFailure::folderIsLink,
                    std::string(RemovalService::installFolder) +
                        " is a junction or symbolic link, not the install folder. The removal does not follow links "
                        "there, so nothing was removed. Delete the link, then run the removal again.");
            case HeldFolder::OpenError::other:
                return RemovalOutcome::failedWith(RemovalFailure::files, opened.error().message);
            }
        } else {
            folder.emplace(std::move(*opened));
        }
        bool folderHoldsSomething = false;
        if (folder) {
            const std::vector<std::string> names = folder->names();
            const std::wstring logs = ui::toWide(RemovalService::logsFolderName);
            for (const std::string& name : names) {
                const bool keptLogs = !options.removeLogs &&
                                      CompareStringOrdinal(ui::toWide(name).c_str(), -1, logs.c_str(), -1, TRUE) ==
                                          CSTR_EQUAL;
                if (!keptLogs) folderHoldsSomething = true;
            }
            // An empty folder is something to remove too; one that holds only
            // the kept logs is what an earlier removal left.
            if (names.empty()) folderHoldsSomething = true;
        }
        if (!folderHoldsSomething && !serviceExists(RemovalService::serviceName) && !productRegistrationExists())
            return RemovalOutcome{RemovalResult::nothingToRemove, std::nullopt, {}};
        return std::nullopt;
    }

    std::optional<RemovalOutcome> removeTheService() {
        // What the service's stop may have left running from the folder:
        // the proxy that nssm started, or nssm itself.
        auto endLeftovers = [](void*) {
            const std::string root(RemovalService::installFolder);
            (void)endProcessesRunning({root + "\\sipproxy.exe", root + "\\nssm.exe"});
        };
        auto removed = kavro::removeService(RemovalService::serviceName, timings, endLeftovers, nullptr);
        if (!removed)
            return RemovalOutcome::failedWith(
                removed.error().stopTimedOut ? RemovalFailure::serviceWouldNotStop : RemovalFailure::service,
                removed.error().message);
        // Without a service there may still be a proxy started by hand.
        if (*removed == ServiceRemoval::absent) endLeftovers(nullptr);
        serviceLingers = *removed == ServiceRemoval::markedForDeletion;
        return std::nullopt;
    }

    // The configuration holds the auth key: it goes first, before anything
    // else can fail.
    void removeConfiguration() {
        if (!folder) return;
        // A config folder that is a link is not entered; the walk removes
        // the link itself.
        auto config = HeldFolder::open(std::string(RemovalService::configFolder));
        if (!config) return;
        FolderRemovalReport report;
        removeOne(std::string(RemovalService::configFile), &quarantine, report);
        failures.insert(failures.end(), report.failures.begin(), report.failures.end());
    }

    void removeFiles() {
        if (!folder) return;
        std::vector<std::string> keep;
        if (!options.removeLogs) keep.emplace_back(RemovalService::logsFolderName);
        FolderRemovalReport report;
        removeBelow(*folder, keep, true, &quarantine, report);
        failures.insert(failures.end(), report.failures.begin(), report.failures.end());
        // The folder, marked for deletion when it is empty, goes when this
        // handle closes.
        folder.reset();

        std::vector<std::string> problems;
        const std::string ownFolder = ui::executableFolder();
        for (const std::string& file : quarantine.settle(problems)) {
            // This program's own files are in use until it ends: they wait
            // for the restart in the quarantine, and the product is gone.
            if (!isInside(file, ownFolder)) leftToRestart.push_back(file);
        }
        failures.insert(failures.end(), problems.begin(), problems.end());
    }

    RemovalOutcome finish() {
        if (!failures.empty())
            return RemovalOutcome::failedWith(
                RemovalFailure::files, "Some files could not be removed:" + listed(failures) +
                                           "\nClose the programs that use them, then run the removal again.");
        if (auto unregistered = removeProductRegistration(); !unregistered)
            return RemovalOutcome::failedWith(RemovalFailure::registry, unregistered.error());
        removeEmptyVendorKey();
        std::string rest;
        if (serviceLingers)
            rest += "\nThe KavroProxy service is marked for deletion, but another program (the Services console, for "
                    "one) still has it open. Windows removes it when that program closes, or at the restart.";
        if (!leftToRestart.empty())
            rest += "\nThese files are still in use and are deleted at the restart:" + listed(leftToRestart);
        if (rest.empty()) return RemovalOutcome{RemovalResult::removed, std::nullopt, {}};
        return RemovalOutcome{RemovalResult::restartNeeded, std::nullopt, rest.substr(1)};
    }
};

}  // namespace

bool productRegistrationExists() {
    for (const wchar_t* path : {kUninstallEntryKey, kDetectionKey}) {
        ui::UniqueRegistryKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_WOW64_64KEY | KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS)
            return true;
    }
    return false;
}

void removeEmptyVendorKey() {
    constexpr wchar_t vendor[] = L"SOFTWARE\\Kavro";
    ui::UniqueRegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, vendor, 0, KEY_WOW64_64KEY | KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return;
    DWORD subkeys = 0, values = 0;
    const LSTATUS read = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                          nullptr, nullptr, nullptr, nullptr);
    key.reset();
    // A key with subkeys is never deleted by RegDeleteKeyExW, whatever is
    // added between the test and the delete.
    if (read == ERROR_SUCCESS && subkeys == 0 && values == 0)
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, vendor, KEY_WOW64_64KEY, 0);
}

ui::Task<RemovalOutcome> RemovalService::remove(RemovalOptions options,
                                                std::function<void(const RemovalStep&)> onStep) {
    auto step = [&onStep](std::string text, double progress) {
        if (onStep) onStep(RemovalStep{std::move(text), progress});
    };
    // The mark is a mutex, which belongs to the thread that takes it: it is
    // taken here, on the UI thread, and held until the removal has ended.
    InstallLock lock;
    const InstallLock::Result locked = lock.acquire();
    if (locked == InstallLock::Result::needsRights)
        co_return RemovalOutcome::failedWith(RemovalFailure::notAdmin, kRemovalNeedsRightsMessage);
    if (locked == InstallLock::Result::heldByOther)
        co_return RemovalOutcome::failedWith(RemovalFailure::busy, kRemovalBusyMessage);
    if (locked != InstallLock::Result::acquired)
        co_return RemovalOutcome::failedWith(RemovalFailure::internal, installLockMessage(locked, lock.error()));

    // A current folder inside the install folder would keep it from being
    // removed (the program's own, when it was started from there).
    SetCurrentDirectoryW(ui::toWide(ui::systemDirectory()).c_str());

    auto removal = std::make_shared<Removal>();
    removal->options = options;
    removal->timings = _timings;

    step("Checking what is installed…", 0.05);
    auto survey = [removal] { return removal->survey(); };
    std::optional<RemovalOutcome> surveyed = co_await ui::inBackground(survey);
    if (surveyed) co_return *surveyed;

    step("Stopping and removing the Kavro Proxy service…", 0.2);
    auto service = [removal] { return removal->removeTheService(); };
    std::optional<RemovalOutcome> serviceOutcome = co_await ui::inBackground(service);
    if (serviceOutcome) co_return *serviceOutcome;

    step("Removing the configuration…", 0.5);
    auto configuration = [removal] { removal->removeConfiguration(); };
    co_await ui::inBackground(configuration);

    step(std::string("Removing the files in ") + std::string(installFolder) + "…", 0.6);
    auto files = [removal] { removal->removeFiles(); };
    co_await ui::inBackground(files);

    step("Removing the Apps & features entry…", 0.9);
    auto finish = [removal] { return removal->finish(); };
    RemovalOutcome outcome = co_await ui::inBackground(finish);
    co_return outcome;
}

}  // namespace kavro
