#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/async/task.h"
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

    explicit LogTailer(std::string logFile);

    // Forgets what was read and deletes the log of an earlier run. A log
    // that cannot be deleted (another process holds it) stays, and reading
    // starts at its current end so that its old content is never delivered.
    // Fails only when that length cannot be read either.
    ui::Task<std::expected<void, ui::FileError>> reset();

    // Reads what was appended since the last pump and delivers each complete
    // line (UTF-8 decoded leniently, U+FEFF removed, a CR before the LF
    // kept). A missing file is no error; a file shorter than what was read
    // is read again from its start. A long stretch is read and delivered in
    // slices, with the event loop running between them; the empty part
    // after the last LF of each slice is delivered too.
    ui::Task<std::expected<void, ui::FileError>> pump(LineCallback onLine);

    // Delivers the bytes of an unterminated last line, if any, as one line.
    void flush(const LineCallback& onLine);

    // `text` without any U+FEFF, wherever it stands.
    static std::string _stripBom(std::string text);

    const std::string& logFile() const { return logFile_; }
    std::int64_t offset() const { return offset_; }
    const std::vector<std::uint8_t>& pending() const { return pending_; }

private:
    // Delivers the complete lines in pending_ and keeps the rest.
    void _deliver(const LineCallback& onLine);

    std::string logFile_;
    std::int64_t offset_ = 0;
    std::vector<std::uint8_t> pending_;
    // Where the reads go, and the text of the complete lines of the last
    // delivery, kept from one to the next.
    std::vector<std::uint8_t> readBuffer_;
    std::string decoded_;
};

}  // namespace kavro
