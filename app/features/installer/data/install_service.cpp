/*
 * Puts the payload files into the install folder, one after another. The folder is secured first,
 * then the old service is stopped, and then each file goes through the same steps: refuse a link,
 * delete the old copy, bring in the new one and check its length. Failures travel back as error
 * values, and the first one ends the staging; files already replaced by then stay as they are.
 */
#include "features/installer/data/install_service.h"

#include <array>

#include "features/installer/data/install_folder.h"
#include "ui/async/timer.h"
#include "ui/io/asset_store.h"
#include "ui/io/files.h"
#include "ui/io/process.h"

namespace kavro {

namespace {

// The payload files, in the order they are staged.
constexpr std::array<std::string_view, 4> payloadFiles = {"sipproxy.exe", "nssm.exe", "install-offline.ps1",
                                                          "run-elevated.ps1"};

constexpr int deleteAttempts = 5;

std::unexpected<ui::FileError> stagingError(ui::FileError::Kind kind, std::string message, std::string path) {
    return std::unexpected(ui::FileError{.kind = kind, .message = std::move(message), .path = std::move(path)});
}

}  // namespace

// The pointer must not be null, since rethrowing a null one is undefined. Anything thrown that
// does not derive from std::exception gets the fixed text.
std::string exceptionText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

ui::Task<std::expected<void, ui::FileError>> InstallService::stagePayload() {
    const std::string folder(installFolder);
    // Comes before the service is stopped, so that a refused folder, such as a link, leaves a
    // running installation undisturbed.
    auto prepared = co_await prepareInstallFolder(folder);
    if (!prepared) co_return std::unexpected(prepared.error());

    // A running program keeps its file locked, so this has to come before the deletes below. It
    // reports no result: if the program still runs, the failed delete shows it.
    co_await _stopExistingService();

    // A payload file is copied from where the packaged asset store keeps it
    // on disk; when it is not there, the current asset store is asked.
    const ui::PackagedAssetStore packaged;
    for (std::string_view name : payloadFiles) {
        // For sipproxy.exe this gives the install folder plus "\sipproxy.exe", while the asset key
        // takes the prefix and a forward slash.
        const std::string destination = folder + "\\" + std::string(name);
        const std::string key = std::string(payloadKeyPrefix) + "/" + std::string(name);
        const std::string source = packaged.pathOf(key);

        // A link here would make the delete and the copy below act on
        // whatever it points to; Setup refuses it instead.
        const ui::PathInfo existing = co_await ui::pathInfo(destination);
        if (existing.reparsePoint) {
            co_return stagingError(ui::FileError::Kind::reparsePoint,
                                   "Cannot replace " + std::string(name) +
                                       " — it is a junction or symbolic link, which Setup does not follow",
                                   destination);
        }
        // Asked once per file, because the answer steers three later steps: whether a locked file
        // can be compared, where the content comes from, and whether the lengths are compared.
        const bool sourceOnDisk = co_await ui::fileExists(source);

        if (existing.kind == ui::PathKind::file) {
            const bool deleted = co_await _tryDelete(destination);
            if (!deleted) {
                // A file that cannot be replaced is fine when it already is
                // the payload (a running service holds its own program).
                bool same = false;
                // With no source on disk there is nothing to compare against, so a locked file
                // then ends the staging even if its content is right.
                if (sourceOnDisk) {
                    auto compared = co_await _sameContent(source, destination);
                    if (!compared) co_return std::unexpected(compared.error());
                    same = *compared;
                }
                // Skips the copy and the length checks, as the comparison has already covered
                // every byte.
                if (same) continue;
                co_return stagingError(ui::FileError::Kind::sharingViolation,
                                       "Cannot replace " + std::string(name) +
                                           " — it is locked by a running process. Run Setup as administrator, or "
                                           "stop the KavroProxy service (or reboot) and try again",
                                       destination);
            }
        }

        if (sourceOnDisk) {
            auto copied = co_await ui::copyFile(source, destination);
            if (!copied) co_return std::unexpected(copied.error());
        } else {
            auto bytes = co_await ui::AssetStore::current().loadAsync(key);
            if (!bytes) {
                // Only a missing asset gets the message that names the file and key; any other
                // error is passed on unchanged.
                if (bytes.error().kind != ui::FileError::Kind::notFound) co_return std::unexpected(bytes.error());
                co_return stagingError(ui::FileError::Kind::notFound,
                                       "Payload file " + std::string(name) +
                                           " is missing from Setup's files (asset key '" + key + "')",
                                       source);
            }
            auto written = co_await ui::writeFile(destination, std::move(*bytes));
            if (!written) co_return std::unexpected(written.error());
        }

        // Measured on the file at the destination rather than taken from the copy's result, so an
        // empty file is caught whichever way it was written.
        auto stagedLength = co_await ui::fileLength(destination);
        if (!stagedLength) co_return std::unexpected(stagedLength.error());
        if (*stagedLength == 0)
            co_return stagingError(ui::FileError::Kind::other, "Staged file is empty", destination);
        // Content from the asset store gets only the check for emptiness. A copied file must also
        // match its source: 5000 bytes there and 4096 here ends the staging.
        if (sourceOnDisk) {
            auto sourceLength = co_await ui::fileLength(source);
            if (!sourceLength) co_return std::unexpected(sourceLength.error());
            if (*sourceLength != *stagedLength)
                co_return stagingError(ui::FileError::Kind::other, "Staged file size mismatch", destination);
        }
    }
    co_return std::expected<void, ui::FileError>{};
}

// The two commands run in turn: the service is asked to stop first, then taskkill forcibly ends
// whatever still runs under the program's image name, whether or not the service started it.
ui::Task<void> InstallService::_stopExistingService() {
    // Both by their full path in the system folder; their output, exit code
    // and failure to start do not matter, and a child that outlasts its
    // limit is left alone.
    std::vector<std::string> stopService = {"-NoProfile", "-Command",
                                            "Stop-Service -Name 'KavroProxy' -Force -ErrorAction SilentlyContinue"};
    auto stopped = co_await ui::runProcess(ui::systemProgramPath(ui::SystemProgram::powershell),
                                           std::move(stopService), timings_.stopServiceLimit);
    (void)stopped;
    std::vector<std::string> taskkill = {"/F", "/IM", "sipproxy.exe"};
    auto killed = co_await ui::runProcess(ui::systemProgramPath(ui::SystemProgram::taskkill), std::move(taskkill),
                                          timings_.taskkillLimit);
    (void)killed;
}

// Treats every failure alike and drops its reason, so the caller learns only that the file could
// not be deleted. The path is taken by value so that the coroutine owns it across its suspensions.
ui::Task<bool> InstallService::_tryDelete(std::string file) {
    for (int attempt = 0; attempt < deleteAttempts; ++attempt) {
        auto deleted = co_await ui::deleteFile(file);
        if (deleted) co_return true;
        // The pause follows the last failed attempt too: with a retry time of 200 ms, a file that
        // stays locked costs five pauses, one second, before false is returned.
        co_await ui::delay(timings_.deleteRetry);
    }
    co_return false;
}

// An answer of false means the files were read and differ; a file that cannot be measured or read
// gives an error instead, which ends the staging.
ui::Task<std::expected<bool, ui::FileError>> InstallService::_sameContent(std::string source,
                                                                          std::string destination) {
    auto sourceLength = co_await ui::fileLength(source);
    if (!sourceLength) co_return std::unexpected(sourceLength.error());
    auto destinationLength = co_await ui::fileLength(destination);
    if (!destinationLength) co_return std::unexpected(destinationLength.error());
    // Files of different length are told apart here without reading either; past this point both
    // are held in memory whole.
    if (*sourceLength != *destinationLength) co_return false;
    auto sourceBytes = co_await ui::readFile(source);
    if (!sourceBytes) co_return std::unexpected(sourceBytes.error());
    auto destinationBytes = co_await ui::readFile(destination);
    if (!destinationBytes) co_return std::unexpected(destinationBytes.error());
    co_return *sourceBytes == *destinationBytes;
}

}  // namespace kavro
