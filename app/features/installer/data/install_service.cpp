#include "features/installer/data/install_service.h"

#include <windows.h>

#include <array>
#include <cctype>
#include <functional>
#include <memory>
#include <vector>

#include "features/installer/data/folder_tree.h"
#include "features/installer/data/install_folder.h"
#include "features/installer/data/product_registration.h"
#include "ui/async/timer.h"
#include "ui/io/asset_store.h"
#include "ui/io/checked_file.h"
#include "ui/io/files.h"
#include "ui/io/process.h"
#include "ui/io/unique_handle.h"
#include "ui/text/utf8.h"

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

DistributionSource DistributionSource::running() { return {ui::executableFolder(), ui::executablePath()}; }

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

namespace {

using FileResultVoid = std::expected<void, ui::FileError>;

std::string lockedMessage(std::string_view name) {
    return "Cannot replace " + std::string(name) +
           " — it is locked by a running process. Run Setup as administrator, or stop the KavroProxy service (or "
           "reboot) and try again";
}

std::string readOnlyMessage(std::string_view name) {
    return "Cannot replace " + std::string(name) +
           " — it is read-only, and this copy of Setup may not change that. Run Setup as administrator, or clear "
           "the file's read-only attribute and try again";
}

// The install folder at its path is still the one staging holds. The hold
// (no delete sharing) keeps it from being renamed; this catches anything that
// got past it before Setup stages another file.
FileResultVoid sameFolder(const ui::CheckedHandle& held, const std::string& folder) {
    auto now = ui::CheckedHandle::open(folder, ui::CheckedHandle::Options{.kind = ui::ExpectedKind::directory,
                                                                          .access = FILE_READ_ATTRIBUTES});
    if (now && now->identity() == held.identity()) return {};
    return stagingError(ui::FileError::Kind::other,
                        "The install folder was replaced while Setup was working in it; nothing was staged into "
                        "the new one. Try again",
                        folder);
}

// The elevated install script holds install.lock open without any sharing
// while it runs. A file that cannot be opened for that reason belongs to a
// script that an earlier Setup started and that is still working; any other
// state is fine, and a file nobody holds any more is removed.
FileResultVoid checkScriptLock(const std::string& folder) {
    const std::string lock = folder + "\\install.lock";
    auto held = ui::CheckedHandle::open(lock, ui::CheckedHandle::Options{.access = GENERIC_READ | DELETE});
    if (!held) {
        if (held.error().kind != ui::FileError::Kind::sharingViolation) return {};
        return stagingError(ui::FileError::Kind::sharingViolation,
                            "An installation started earlier is still running its install script. Wait until it "
                            "has finished (or restart Windows), then try again",
                            lock);
    }
    (void)held->markForDeletion();
    return {};
}

enum class Removal { absent, removed, busy, readOnly };

// One attempt at removing an existing payload file: opened without following
// a link, checked, and deleted through that handle. A read-only file has the
// attribute cleared first when `clearReadOnly` allows it.
std::expected<Removal, ui::FileError> removeOnce(const std::string& path, std::string_view name, bool clearReadOnly) {
    const DWORD access = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE | (clearReadOnly ? FILE_WRITE_ATTRIBUTES : 0);
    auto file = ui::CheckedHandle::open(path, ui::CheckedHandle::Options{.access = access});
    if (!file) {
        switch (file.error().kind) {
        case ui::FileError::Kind::notFound:
            return Removal::absent;
        case ui::FileError::Kind::sharingViolation:
            return Removal::busy;
        case ui::FileError::Kind::accessDenied: {
            // Only to choose the message: nothing is done through the path.
            const DWORD attributes = GetFileAttributesW(ui::toWide(path).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
                return Removal::readOnly;
            return Removal::busy;
        }
        case ui::FileError::Kind::reparsePoint:
            return stagingError(ui::FileError::Kind::reparsePoint,
                                "Cannot replace " + std::string(name) +
                                    " — it is a junction or symbolic link, which Setup does not follow",
                                path);
        default: {
            // A hard link, a folder in the file's place, or another failure
            // of the check, in the same sentence as the other reasons.
            std::string reason = file.error().message;
            if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
            return stagingError(file.error().kind, "Cannot replace " + std::string(name) + " — " + reason, path);
        }
        }
    }
    auto attributes = file->attributes();
    if (!attributes) return std::unexpected(attributes.error());
    const bool readOnly = (*attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) {
        if (!clearReadOnly) return Removal::readOnly;
        if (!file->setAttributes(*attributes & ~FILE_ATTRIBUTE_READONLY)) return Removal::readOnly;
    }
    auto deleted = file->markForDeletion();
    if (deleted) return Removal::removed;
    if (readOnly) (void)file->setAttributes(*attributes);
    return Removal::busy;
}

// Creates the payload file new (never an existing one emptied in place),
// writes it, makes it durable and checks its length through the same handle.
FileResultVoid writeNew(const std::string& path, std::string_view name, const ui::Bytes& bytes, bool replaced) {
    auto file = ui::CheckedHandle::open(
        path, ui::CheckedHandle::Options{.access = GENERIC_READ | GENERIC_WRITE | DELETE,
                                         .share = 0,
                                         .disposition = CREATE_NEW,
                                         .flags = FILE_ATTRIBUTE_NORMAL});
    if (!file) {
        // The old file's name lingers while someone still holds it open, or
        // another one took its place: either way it is not Setup's to use.
        const auto kind = file.error().kind;
        if (replaced && (kind == ui::FileError::Kind::accessDenied || kind == ui::FileError::Kind::alreadyExists))
            return stagingError(ui::FileError::Kind::sharingViolation, lockedMessage(name), path);
        return std::unexpected(file.error());
    }
    auto written = file->write(bytes);
    if (written) written = file->flush();
    if (!written) {
        (void)file->markForDeletion();
        return std::unexpected(written.error());
    }
    auto length = file->length();
    if (!length) return std::unexpected(length.error());
    if (*length == 0) return stagingError(ui::FileError::Kind::other, "Staged file is empty", path);
    if (*length != static_cast<std::int64_t>(bytes.size()))
        return stagingError(ui::FileError::Kind::other, "Staged file size mismatch", path);
    return {};
}

// What the uninstaller copy is made of, by relative name under uninstall\.
struct DistributionContent {
    std::vector<std::string> folders;  // parents before their subfolders
    struct File {
        std::string source;
        std::string relative;
    };
    std::vector<File> files;
};

bool endsWithDll(std::string_view name) {
    if (name.size() < 4) return false;
    std::string tail(name.substr(name.size() - 4));
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".dll";
}

ui::FileError linkInDistribution(const std::string& path) {
    return ui::FileError{.kind = ui::FileError::Kind::reparsePoint,
                         .message = "Setup's own files hold a junction or symbolic link, which Setup does not copy",
                         .path = path};
}

// Adds `relative` (a folder of the distribution) and everything under it.
FileResultVoid collectFolder(const std::string& root, const std::string& relative, DistributionContent& content) {
    const std::string path = root + "\\" + relative;
    auto opened = openFolder(path, FolderAccess::listing);
    if (!opened) {
        if (opened.error().kind == ui::FileError::Kind::reparsePoint) return std::unexpected(linkInDistribution(path));
        return std::unexpected(opened.error());
    }
    auto entries = listFolder(*opened);
    if (!entries) return std::unexpected(entries.error());
    content.folders.push_back(relative);
    for (const FolderEntry& entry : *entries) {
        const std::string inner = relative + "\\" + entry.name;
        if (entry.isLink) return std::unexpected(linkInDistribution(root + "\\" + inner));
        if (entry.isFolder) {
            if (auto added = collectFolder(root, inner, content); !added) return added;
        } else {
            content.files.push_back({root + "\\" + inner, inner});
        }
    }
    return {};
}

// The running program as kavro_tunnel.exe (whatever the user renamed it
// to), every DLL beside it, and data\ with all it holds: what the program
// loads, its plug-ins, its application module and the payload, so that the
// copy can remove the product and also install it again.
ui::FileResult<DistributionContent> distributionContent(const DistributionSource& source) {
    DistributionContent content;
    content.files.push_back({source.program, "kavro_tunnel.exe"});
    auto opened = openFolder(source.folder, FolderAccess::listing);
    if (!opened) return std::unexpected(opened.error());
    auto entries = listFolder(*opened);
    if (!entries) return std::unexpected(entries.error());
    bool hasData = false;
    for (const FolderEntry& entry : *entries) {
        const bool isData = entry.isFolder && CompareStringOrdinal(ui::toWide(entry.name).c_str(), -1, L"data", -1,
                                                                   TRUE) == CSTR_EQUAL;
        const bool isDll = !entry.isFolder && endsWithDll(entry.name);
        if (!isData && !isDll) continue;
        if (entry.isLink) return std::unexpected(linkInDistribution(source.folder + "\\" + entry.name));
        if (isDll) content.files.push_back({source.folder + "\\" + entry.name, entry.name});
        if (isData) {
            hasData = true;
            if (auto added = collectFolder(source.folder, entry.name, content); !added)
                return std::unexpected(added.error());
        }
    }
    if (!hasData)
        return std::unexpected(ui::FileError{.kind = ui::FileError::Kind::notFound,
                                             .message = "Setup's own files are incomplete: its data folder is missing",
                                             .path = source.folder + "\\data"});
    return content;
}

// Whether uninstall\ is the folder this copy of Setup runs from, compared
// by identity through handles (any spelling of the path). A missing
// uninstall\ is not; one that is a link is refused.
ui::FileResult<bool> runsFromUninstaller(const std::string& sourceFolder, const std::string& uninstaller) {
    auto target = ui::CheckedHandle::open(uninstaller, ui::CheckedHandle::Options{.kind = ui::ExpectedKind::directory,
                                                                                  .access = FILE_READ_ATTRIBUTES});
    if (!target) {
        if (target.error().kind == ui::FileError::Kind::notFound) return false;
        if (target.error().kind == ui::FileError::Kind::reparsePoint)
            return stagingError(ui::FileError::Kind::reparsePoint,
                                "Cannot replace the uninstall folder — it is a junction or symbolic link, which Setup "
                                "does not follow",
                                uninstaller);
        return std::unexpected(target.error());
    }
    // By the path as given: the program's folder is read, not written.
    const ui::UniqueHandle source(CreateFileW(ui::toWide(sourceFolder).c_str(), FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!source) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(source.get(), &info)) return false;
    const ui::FileIdentity sourceIdentity{info.dwVolumeSerialNumber,
                                          (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return sourceIdentity == target->identity();
}

// Creates the uninstall folder and its subfolders new and copies every file
// into them, checking before each one that the install folder is still the
// one held.
FileResultVoid writeUninstaller(const DistributionContent& content, const std::string& uninstaller,
                                const std::function<FileResultVoid()>& stillSameFolder) {
    const auto createFolder = [&](const std::string& path) -> FileResultVoid {
        auto made = ui::CheckedHandle::open(path, ui::CheckedHandle::Options{.kind = ui::ExpectedKind::directory,
                                                                             .access = FILE_READ_ATTRIBUTES,
                                                                             .disposition = CREATE_NEW});
        if (made) return {};
        // The old folder's name lingers while someone holds it open.
        if (path == uninstaller && (made.error().kind == ui::FileError::Kind::accessDenied ||
                                    made.error().kind == ui::FileError::Kind::alreadyExists))
            return stagingError(ui::FileError::Kind::sharingViolation, lockedMessage("uninstall"), path);
        return std::unexpected(made.error());
    };
    if (auto same = stillSameFolder(); !same) return same;
    if (auto made = createFolder(uninstaller); !made) return made;
    for (const std::string& folder : content.folders)
        if (auto made = createFolder(uninstaller + "\\" + folder); !made) return made;
    for (const DistributionContent::File& file : content.files) {
        if (auto same = stillSameFolder(); !same) return same;
        if (auto copied = copyToNewFile(file.source, uninstaller + "\\" + file.relative); !copied) return copied;
    }
    return {};
}

}  // namespace

ui::Task<std::expected<void, ui::FileError>> InstallService::stagePayload() {
    const std::string folder(installFolder);
    auto opened = co_await openInstallFolder(folder);
    if (!opened) co_return std::unexpected(opened.error());
    // Held for the whole of staging, and shared with the background jobs.
    auto held = std::make_shared<InstallFolder>(std::move(*opened));
    auto stillSameFolder = [held, folder] { return sameFolder(held->handle, folder); };

    auto lockCheck = ui::inBackground([folder] { return checkScriptLock(folder); });
    auto lock = co_await lockCheck;
    if (!lock) co_return std::unexpected(lock.error());

    co_await _stopExistingService();

    // A payload file is copied from where the packaged asset store keeps it
    // on disk; when it is not there, the current asset store is asked.
    const ui::PackagedAssetStore packaged;
    for (std::string_view name : payloadFiles) {
        const std::string destination = folder + "\\" + std::string(name);
        const std::string key = std::string(payloadKeyPrefix) + "/" + std::string(name);
        const std::string source = packaged.pathOf(key);

        auto before = ui::inBackground(stillSameFolder);
        auto same = co_await before;
        if (!same) co_return std::unexpected(same.error());

        // Loaded before the old file goes, so that a payload missing from
        // Setup's files leaves the installed one in place.
        const bool sourceOnDisk = co_await ui::fileExists(source);
        ui::Bytes bytes;
        if (sourceOnDisk) {
            auto read = co_await ui::readFile(source);
            if (!read) co_return std::unexpected(read.error());
            bytes = std::move(*read);
        } else {
            auto loaded = co_await ui::AssetStore::current().loadAsync(key);
            if (!loaded) {
                if (loaded.error().kind != ui::FileError::Kind::notFound) co_return std::unexpected(loaded.error());
                co_return stagingError(ui::FileError::Kind::notFound,
                                       "Payload file " + std::string(name) +
                                           " is missing from Setup's files (asset key '" + key + "')",
                                       source);
            }
            bytes = std::move(*loaded);
        }

        // A file that cannot be replaced is a failure, even when its bytes
        // match the payload's: whoever holds it open can change them later.
        auto removal = co_await _removeExisting(destination, std::string(name), held->administrator);
        if (!removal) co_return std::unexpected(removal.error());

        auto between = ui::inBackground(stillSameFolder);
        same = co_await between;
        if (!same) co_return std::unexpected(same.error());

        const bool replaced = *removal;
        auto write = ui::inBackground([destination, name, bytes = std::move(bytes), replaced] {
            return writeNew(destination, name, bytes, replaced);
        });
        auto written = co_await write;
        if (!written) co_return std::unexpected(written.error());
    }

    auto uninstaller = co_await _stageUninstaller(held, folder);
    if (!uninstaller) co_return std::unexpected(uninstaller.error());
    co_return std::expected<void, ui::FileError>{};
}

ui::Task<std::optional<std::string>> InstallService::installedVersion() {
    auto reading = ui::inBackground([] { return readInstalledVersion(); });
    co_return co_await reading;
}

ui::Task<std::expected<void, ui::FileError>> InstallService::_stageUninstaller(std::shared_ptr<InstallFolder> held,
                                                                               std::string folder) {
    const DistributionSource source = _distribution ? *_distribution : DistributionSource::running();
    const std::string uninstaller = folder + "\\uninstall";
    auto stillSameFolder = [held, folder] { return sameFolder(held->handle, folder); };

    auto asking = ui::inBackground([source, uninstaller] { return runsFromUninstaller(source.folder, uninstaller); });
    auto fromCopy = co_await asking;
    if (!fromCopy) co_return std::unexpected(fromCopy.error());
    // This copy of Setup is the installed uninstaller: it is already there,
    // and its files are in use.
    if (*fromCopy) co_return std::expected<void, ui::FileError>{};

    auto listing = ui::inBackground([source] { return distributionContent(source); });
    auto content = co_await listing;
    if (!content) co_return std::unexpected(content.error());

    auto removed = co_await _removeTree(uninstaller, "uninstall", held->administrator);
    if (!removed) co_return std::unexpected(removed.error());

    auto writing = ui::inBackground([content = std::move(*content), uninstaller, stillSameFolder] {
        return writeUninstaller(content, uninstaller, stillSameFolder);
    });
    auto written = co_await writing;
    if (!written) co_return std::unexpected(written.error());
    co_return std::expected<void, ui::FileError>{};
}

ui::Task<std::expected<void, ui::FileError>> InstallService::_removeTree(std::string path, std::string name,
                                                                         bool clearReadOnly) {
    // The folder is held from its listing to its deletion, without delete
    // sharing: what is listed, emptied and deleted is one folder, which
    // nobody can rename or replace meanwhile.
    struct Held {
        std::shared_ptr<ui::CheckedHandle> folder;
        std::vector<FolderEntry> entries;
    };
    auto listing = ui::inBackground([path]() -> ui::FileResult<Held> {
        auto opened = openFolder(path, FolderAccess::removal);
        if (!opened) return std::unexpected(opened.error());
        auto entries = listFolder(*opened);
        if (!entries) return std::unexpected(entries.error());
        return Held{std::make_shared<ui::CheckedHandle>(std::move(*opened)), std::move(*entries)};
    });
    auto held = co_await listing;
    if (!held) {
        const ui::FileError& error = held.error();
        // Nothing there is nothing to remove.
        if (error.kind == ui::FileError::Kind::notFound) co_return std::expected<void, ui::FileError>{};
        if (error.kind == ui::FileError::Kind::sharingViolation)
            co_return stagingError(ui::FileError::Kind::sharingViolation, lockedMessage(name), path);
        if (error.kind == ui::FileError::Kind::reparsePoint)
            co_return stagingError(ui::FileError::Kind::reparsePoint,
                                   "Cannot replace " + name +
                                       " — it is a junction or symbolic link, which Setup does not follow",
                                   path);
        if (error.check == ui::FileError::Check::notAFolder)
            co_return stagingError(ui::FileError::Kind::alreadyExists,
                                   "Cannot replace " + name + " — a file has taken the folder's name", path);
        co_return std::unexpected(error);
    }
    for (const FolderEntry& entry : held->entries) {
        const std::string inner = path + "\\" + entry.name;
        const std::string innerName = name + "\\" + entry.name;
        if (entry.isFolder && !entry.isLink) {
            auto removed = co_await _removeTree(inner, innerName, clearReadOnly);
            if (!removed) co_return std::unexpected(removed.error());
            continue;
        }
        // A link is refused there, naming it; nothing it points to is touched.
        auto removed = co_await _removeExisting(inner, innerName, clearReadOnly);
        if (!removed) co_return std::unexpected(removed.error());
    }
    // The folder goes when the held handle closes, at the end of this step.
    auto removing = ui::inBackground([folder = std::move(held->folder), path, name]() mutable -> FileResultVoid {
        auto marked = folder->markForDeletion();
        folder.reset();
        if (!marked)
            return stagingError(ui::FileError::Kind::sharingViolation, lockedMessage(name), path);
        return {};
    });
    auto removedFolder = co_await removing;
    if (!removedFolder) co_return std::unexpected(removedFolder.error());
    co_return std::expected<void, ui::FileError>{};
}

ui::Task<void> InstallService::_stopExistingService() {
    // Both by their full path in the system folder; their output, exit code
    // and failure to start do not matter, and a child that outlasts its
    // limit is left alone.
    std::vector<std::string> stopService = {"-NoProfile", "-Command",
                                            "Stop-Service -Name 'KavroProxy' -Force -ErrorAction SilentlyContinue"};
    auto stopped = co_await ui::runProcess(ui::systemProgramPath(ui::SystemProgram::powershell),
                                           std::move(stopService), _timings.stopServiceLimit);
    (void)stopped;
    std::vector<std::string> taskkill = {"/F", "/IM", "sipproxy.exe"};
    auto killed = co_await ui::runProcess(ui::systemProgramPath(ui::SystemProgram::taskkill), std::move(taskkill),
                                          _timings.taskkillLimit);
    (void)killed;
}

ui::Task<std::expected<bool, ui::FileError>> InstallService::_removeExisting(std::string file, std::string name,
                                                                            bool clearReadOnly) {
    for (int attempt = 0; attempt < deleteAttempts; ++attempt) {
        auto work = ui::inBackground([&] { return removeOnce(file, name, clearReadOnly); });
        auto removal = co_await work;
        if (!removal) co_return std::unexpected(removal.error());
        if (*removal == Removal::absent) co_return false;
        if (*removal == Removal::removed) co_return true;
        if (*removal == Removal::readOnly)
            co_return stagingError(ui::FileError::Kind::accessDenied, readOnlyMessage(name), file);
        co_await ui::delay(_timings.deleteRetry);
    }
    co_return stagingError(ui::FileError::Kind::sharingViolation, lockedMessage(name), file);
}

}  // namespace kavro
