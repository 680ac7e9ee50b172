#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/async/task.h"
#include "ui/io/checked_file.h"
#include "ui/io/file_error.h"

namespace kavro {

// Follows the install log while the install script appends to it and hands
// every complete new line to a callback, byte-exactly: each byte of the file
// is read once, and a line is decoded only when its LF has been read, so a
// character that a read cuts in two is never decoded in halves.
//
// One read at a time: pump() must not be called while another pump() runs,
// and flush() not while a pump() runs (offset advances only after a read, so
// overlapping pumps would deliver the same bytes twice). The caller keeps
// the tailer alive until its pump has completed.
class LogTailer {
public:
    // The line's text lives only for the call: it is a view into the text
    // of the whole read, so that a line costs no copy of its own here.
    using LineCallback = std::function<void(std::string_view line)>;

    // Which file the log is: a file that takes its name (a rotated or
    // replaced log) has another. NTFS never gives a new file the index of
    // a deleted one (its file ids carry a sequence number); a file system
    // that does (Wine's host file systems reuse inode numbers) makes a log
    // deleted and written anew between two polls look like the same file.
    using Identity = ui::FileIdentity;

    explicit LogTailer(std::string logFile);

    // Every open of the log is checked through its handle before the file
    // is read or deleted: opened without following a link, not a reparse
    // point, a file with exactly one name, its final path the log's path.
    // A log that fails the check is refused for good: reset() and every
    // later pump() fail with a FileError of kind reparsePoint whose message
    // is refusal(), and nothing of it is read or deleted.

    // Forgets what was read and deletes the log of an earlier run through
    // the checked handle. A log that cannot be deleted (another process
    // holds it) stays, and reading starts at its current end so that its
    // old content is never delivered. Fails only when that length cannot be
    // read either, or the log is refused.
    ui::Task<std::expected<void, ui::FileError>> reset();

    // Reads what was appended since the last pump and delivers each complete
    // line (UTF-8 decoded leniently, U+FEFF removed, a CR before the LF
    // kept). A missing file is no error; a file shorter than what was read
    // is read again from its start, and so is another file that took the
    // log's name (its identity differs). A long stretch is read and delivered in
    // slices, with the event loop running between them; the empty part
    // after the last LF of each slice is delivered too.
    ui::Task<std::expected<void, ui::FileError>> pump(LineCallback onLine);

    // Delivers the bytes of an unterminated last line, if any, as one line.
    void flush(const LineCallback& onLine);

    // `text` without any U+FEFF, wherever it stands.
    static std::string _stripBom(std::string text);

    const std::string& logFile() const { return _logFile; }
    std::int64_t offset() const { return _offset; }
    const std::vector<std::uint8_t>& pending() const { return _pending; }
    // The text the user reads when the log was refused (it names the path
    // that is a link), if it was.
    const std::optional<std::string>& refusal() const { return _refusal; }

private:
    // Delivers the complete lines in _pending and keeps the rest.
    void _deliver(const LineCallback& onLine);

    std::string _logFile;
    std::int64_t _offset = 0;
    std::optional<Identity> _identity;  // of the file the offset belongs to
    std::optional<std::string> _refusal;
    std::vector<std::uint8_t> _pending;
    // Where the reads go, and the text of the complete lines of the last
    // delivery, kept from one to the next.
    std::vector<std::uint8_t> _readBuffer;
    std::string _decoded;
};

}  // namespace kavro
