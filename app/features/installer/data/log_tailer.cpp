#include "features/installer/data/log_tailer.h"

#include <algorithm>
#include <optional>
#include <span>

#include "ui/io/files.h"
#include "ui/io/text.h"

namespace kavro {

LogTailer::LogTailer(std::string logFile) : logFile_(std::move(logFile)) {}

namespace {
constexpr std::string_view bom = "\xEF\xBB\xBF";
}  // namespace

std::string LogTailer::_stripBom(std::string text) {
    // Called for all the text of every read, and almost no log holds a
    // mark: one search, and the text is handed back as it is.
    if (text.find(bom) == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, bom.size(), bom) == 0) {
            i += bom.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

ui::Task<std::expected<void, ui::FileError>> LogTailer::reset() {
    offset_ = 0;
    pending_.clear();
    const bool exists = co_await ui::fileExists(logFile_);
    if (!exists) co_return std::expected<void, ui::FileError>{};
    const auto deleted = co_await ui::deleteFile(logFile_);
    if (deleted) co_return std::expected<void, ui::FileError>{};
    // Deleting failed, most likely because another process holds the file:
    // skip what it holds now.
    auto length = co_await ui::fileLength(logFile_);
    if (!length) co_return std::unexpected(length.error());
    offset_ = *length;
    co_return std::expected<void, ui::FileError>{};
}

namespace {

// The most one read takes from the log. A log that grew by megabytes since
// the last pump (a chatty script, or a pump that came late) is read in
// slices: it is never held in memory more than a slice at once besides the
// lines made of it, and the event loop runs between slices.
constexpr std::int64_t readSlice = 256 * 1024;

// What one read found in the log: whether the file had become shorter than
// what was read (so it is read again from its start), up to readSlice bytes
// after the offset in the buffer the read was given, or why they could not
// be read, and the file's length.
struct Appended {
    bool fromStart = false;
    ui::Bytes bytes;
    std::optional<ui::FileError> error;
    std::int64_t length = 0;
};

// One open of the log serves its length and the read: each query is a trip
// through the system (under Wine, through its server), and a log read in
// slices is opened once per slice. `buffer` is the tailer's, handed over
// and back so that a slice is read into memory that is already there.
Appended readAppended(const std::string& path, std::int64_t offset, ui::Bytes buffer) {
    Appended appended{.bytes = std::move(buffer)};
    appended.bytes.clear();
    auto file = ui::ReadableFile::openSync(path);
    ui::FileResult<std::int64_t> length;
    if (file) {
        length = file->length();
    } else {
        // No file (or a folder where the log would be) is no log yet. A file
        // that cannot be opened is an error only when there is something to
        // read: its length is asked of the system as before.
        if (!ui::fileExistsSync(path)) return appended;
        length = ui::fileLengthSync(path);
    }
    if (!length) {
        appended.error = length.error();
        return appended;
    }
    appended.length = *length;
    if (*length < offset) {
        // Truncated, or replaced by a shorter file: its content is new.
        appended.fromStart = true;
        offset = 0;
    }
    if (*length == offset) return appended;
    if (!file) {
        appended.error = file.error();
        return appended;
    }
    appended.bytes.resize(static_cast<std::size_t>(std::min(*length - offset, readSlice)));
    if (auto moved = file->setPosition(offset); !moved) {
        appended.error = moved.error();
        appended.bytes.clear();
    } else if (auto read = file->readSync(std::span(appended.bytes)); !read) {
        appended.error = read.error();
        appended.bytes.clear();
    } else {
        appended.bytes.resize(*read);
    }
    return appended;
}

}  // namespace

ui::Task<std::expected<void, ui::FileError>> LogTailer::pump(LineCallback onLine) {
    // The run pumps every few hundred milliseconds for as long as the script
    // runs: each read is one trip to an engine thread. A pump reads what
    // the log held when it began; what is written meanwhile waits for the
    // next pump, so that a script that writes faster than it is read cannot
    // keep one pump going for good.
    std::int64_t end = -1;
    for (;;) {
        auto work = ui::inBackground([path = logFile_, offset = offset_, buffer = std::move(readBuffer_)]() mutable {
            return readAppended(path, offset, std::move(buffer));
        });
        Appended appended = co_await work;
        const ui::Bytes& bytes = appended.bytes;
        if (appended.fromStart) {
            offset_ = 0;
            pending_.clear();
        }
        if (appended.error) {
            readBuffer_ = std::move(appended.bytes);
            co_return std::unexpected(std::move(*appended.error));
        }
        // The file may have shrunk between the length and the read; what was
        // read is what counts, so that no byte is skipped or read twice.
        offset_ += static_cast<std::int64_t>(bytes.size());
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        const bool nothingRead = bytes.empty();
        readBuffer_ = std::move(appended.bytes);
        _deliver(onLine);
        if (end < 0) end = appended.length;
        if (nothingRead || offset_ >= end) break;
    }
    co_return std::expected<void, ui::FileError>{};
}

void LogTailer::_deliver(const LineCallback& onLine) {
    const auto lastLf = std::find(pending_.rbegin(), pending_.rend(), std::uint8_t('\n'));
    if (lastLf == pending_.rend()) return;
    const auto cut = lastLf.base();  // just after the last LF
    const auto completeLength = static_cast<std::size_t>(cut - pending_.begin());
    // Decoded into a string kept from one delivery to the next. A mark never
    // holds an LF, so removing the marks from the whole text removes
    // exactly those of each line.
    decoded_.clear();
    ui::appendUtf8Lenient(decoded_, std::span(pending_.data(), completeLength));
    if (decoded_.find(bom) != std::string::npos) decoded_ = _stripBom(std::move(decoded_));
    const std::string_view text = decoded_;
    pending_.erase(pending_.begin(), cut);

    // Every part between LFs is delivered, empty ones included; that takes
    // in the empty part after the final LF, which the run's line sink drops
    // like any other blank line.
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', start);
        onLine(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
}

void LogTailer::flush(const LineCallback& onLine) {
    if (pending_.empty()) return;
    const std::string text = _stripBom(ui::decodeUtf8Lenient(pending_));
    pending_.clear();
    onLine(text);
}

}  // namespace kavro
