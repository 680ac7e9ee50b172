#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ui {

// A failed file-system operation, as a value. Its text form is what a user
// reads when staging fails:
//   FileSystemError: <message>, path = '<path>' (OS Error: <os text>, code = <n>)
// The OS part is there only when the operating system reported an error.
struct FileError {
    // What kind of failure, for code that must tell them apart.
    enum class Kind {
        notFound,          // the file or a folder on its path does not exist
        accessDenied,      // no right to do it, or the file is read-only
        sharingViolation,  // another process holds the file open or locked
        alreadyExists,
        reparsePoint,      // a junction or symbolic link where none is allowed
        other,
    };

    struct OsError {
        std::string message;  // the system's text for the code, without the line end
        std::uint32_t code = 0;
    };

    // Which of CheckedHandle's own steps refused, for code that must act on
    // it; `kind` keeps the broad class (a failed check is `other`, a folder
    // that cannot be made has the system's kind).
    enum class Check {
        none,
        notAFile,          // the path names a folder where a file was asked for
        notAFolder,        // the path names a file where a folder was asked for
        folderNotCreated,  // making the folder failed
        isLink,            // the path itself is a junction or symbolic link
    };

    Kind kind = Kind::other;
    std::string message;
    std::string path;
    std::optional<OsError> osError;
    Check check = Check::none;

    std::string text() const {
        std::string out = "FileSystemError: " + message + ", path = '" + path + "'";
        if (osError) out += " (OS Error: " + osError->message + ", code = " + std::to_string(osError->code) + ")";
        return out;
    }
};

}  // namespace ui
