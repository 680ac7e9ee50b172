#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/io/checked_file.h"

namespace kavro {

// How the removal treats one entry of a folder, decided on the attributes
// read through a handle opened without following links: a junction, a
// symbolic link or any other reparse point is removed as itself, and what it
// points to is never opened; a folder is emptied and removed; anything else
// is a file.
enum class EntryKind { file, folder, link };
EntryKind entryKindOf(std::uint32_t attributes);

// A folder opened without following a link, checked through that handle
// (a real folder, reached by the path asked for) and held without delete
// sharing, so that nobody can rename or replace it while the removal works
// below it (FolderAccess::removal).
class HeldFolder {
public:
    enum class OpenError { missing, link, other };
    struct Failure {
        OpenError kind = OpenError::other;
        std::string message;
    };
    static std::expected<HeldFolder, Failure> open(const std::string& path);
    // A folder this process has just created through `handle`, which was
    // opened with the rights and sharing of FolderAccess::removal.
    static HeldFolder adopt(ui::CheckedHandle handle) { return HeldFolder(std::move(handle)); }

    HeldFolder(HeldFolder&&) noexcept = default;
    HeldFolder& operator=(HeldFolder&&) noexcept = default;
    ~HeldFolder() = default;

    const std::string& path() const { return _handle.path(); }
    void* native() const { return _handle.native(); }
    // The names in the folder, read through the handle ("." and ".." left out).
    std::vector<std::string> names() const;

private:
    explicit HeldFolder(ui::CheckedHandle handle) : _handle(std::move(handle)) {}
    ui::CheckedHandle _handle;
};

// Where every removed file goes before it is deleted, so that one that
// cannot be deleted at once (a running program's image, a file another
// program holds open) no longer keeps its folder from going: a fresh folder
// %SystemRoot%\Temp\kavro-uninstall-<32 hexadecimal digits>, created new with
// an access list for Administrators and SYSTEM only, made on first use.
// Files are moved into it through their own handles, so the delete that
// Windows carries out at the next restart, by name, names a place that only
// administrators can change.
class Quarantine {
public:
    Quarantine();
    ~Quarantine();
    Quarantine(const Quarantine&) = delete;
    Quarantine& operator=(const Quarantine&) = delete;

    // The folder the quarantines live in, from the system, not from the
    // environment.
    static std::string root();
    static constexpr char prefix[] = "kavro-uninstall-";

    // Moves the open file `file` (opened with DELETE), which lies at
    // `originalPath`, here under a name of its own. Returns its new path.
    std::expected<std::string, std::string> admit(void* file, const std::string& originalPath);
    // After the removal: schedules what is still here (held open by a
    // program; everything was marked for deletion when it came) and then the
    // folder for deletion at the next restart, or removes the folder now when
    // it is empty. Returns the original paths of the files left to the
    // restart. `problems` receives what could not be scheduled.
    std::vector<std::string> settle(std::vector<std::string>& problems);
    const std::string& folder() const { return _folder; }

private:
    std::expected<void, std::string> _create();

    std::unique_ptr<HeldFolder> _held;
    std::string _folder;
    int _counter = 0;
    struct Admitted {
        std::string original;
        std::string now;
    };
    std::vector<Admitted> _admitted;
};

// What a removal below a folder did.
struct FolderRemovalReport {
    // "<path>: <reason>" for each entry that stays.
    std::vector<std::string> failures;
};

// Removes everything below `folder` except the entries directly inside it
// whose names are in `keep` (compared without case), and then the folder
// itself when it is empty and `removeFolderItself`. Each entry is opened
// without following links and checked through its handle before it is
// touched; a file is moved into `quarantine` (when given) and deleted
// through its handle. Blocking.
void removeBelow(HeldFolder& folder, const std::vector<std::string>& keep, bool removeFolderItself,
                 Quarantine* quarantine, FolderRemovalReport& report);

// Removes the one file or link at `path` (the folder it lies in must be
// held by the caller), the same way. Nothing when it does not exist.
void removeOne(const std::string& path, Quarantine* quarantine, FolderRemovalReport& report);

// Removes the quarantines of earlier removals that nothing holds any more.
// What stays (still in use until a restart) is left alone, silently.
void removeStaleQuarantines();

// Whether `path` lies inside `folder` (both full paths), compared without case.
bool isInside(const std::string& path, const std::string& folder);

}  // namespace kavro
