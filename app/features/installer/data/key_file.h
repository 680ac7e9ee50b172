#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "ui/io/file_error.h"
#include "ui/io/unique_handle.h"

namespace kavro {

// The auth key handed to the install script as a file, never on a command
// line: a new file with a random name in the current user's temporary
// folder, readable only by that user, SYSTEM and Administrators, holding the
// key's UTF-8 bytes and nothing else. The file lives exactly as long as this
// object: its one handle was opened delete-on-close, so the system removes
// it when the object goes, and also when this process is killed or crashes.
//
// Move-only. Other processes may open the file for reading while it exists
// (and must allow write and delete sharing to do so).
class KeyFile {
public:
    // Creates the file in GetTempPathW's folder.
    static std::expected<KeyFile, ui::FileError> create(std::string_view key);
    // Creates the file in `folder` (a full path, without a trailing
    // backslash); for tests.
    static std::expected<KeyFile, ui::FileError> createIn(const std::string& folder, std::string_view key);

    KeyFile(KeyFile&& other) noexcept = default;
    KeyFile& operator=(KeyFile&& other) noexcept = default;
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;
    ~KeyFile() = default;

    const std::string& path() const noexcept { return _path; }

    // The access list every key file is created with, in the system's
    // descriptor string form: protected (nothing inherited), full control
    // for `userSid`, SYSTEM and Administrators, no other entry.
    static std::wstring accessListFor(std::wstring_view userSid);

private:
    KeyFile(ui::UniqueHandle handle, std::string path) noexcept
        : _handle(std::move(handle)), _path(std::move(path)) {}
    ui::UniqueHandle _handle;
    std::string _path;
};

}  // namespace kavro
