#include "features/installer/data/log_tailer.h"

#include <algorithm>
#include <span>

#include "ui/io/files.h"
#include "ui/io/text.h"

namespace kavro {

LogTailer::LogTailer(std::string logFile) : logFile_(std::move(logFile)) {}

std::string LogTailer::_stripBom(std::string text) {
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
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
// after the offset, or why they could not be read, and the file's length.
struct Appended {
    bool fromStart = false;
    ui::FileResult<ui::Bytes> bytes = ui::Bytes{};
    std::int64_t length = 0;
};

Appended readAppended(const std::string& path, std::int64_t offset) {
    if (!ui::fileExistsSync(path)) return {};
    auto length = ui::fileLengthSync(path);
    if (!length) return {.bytes = std::unexpected(length.error())};
    Appended appended{.length = *length};
    if (*length < offset) {
        // Truncated, or replaced by a shorter file: its content is new.
        appended.fromStart = true;
        offset = 0;
    }
    if (*length == offset) return appended;
    const std::int64_t size = std::min(*length - offset, readSlice);
    auto file = ui::ReadableFile::openSync(path);
    if (!file) {
        appended.bytes = std::unexpected(file.error());
    } else if (auto moved = file->setPosition(offset); !moved) {
        appended.bytes = std::unexpected(moved.error());
    } else {
        appended.bytes = file->readSync(static_cast<std::size_t>(size));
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
        auto work = ui::inBackground([path = logFile_, offset = offset_] { return readAppended(path, offset); });
        Appended appended = co_await work;
        if (appended.fromStart) {
            offset_ = 0;
            pending_.clear();
        }
        if (!appended.bytes) co_return std::unexpected(appended.bytes.error());
        const ui::Bytes& bytes = *appended.bytes;
        // The file may have shrunk between the length and the read; what was
        // read is what counts, so that no byte is skipped or read twice.
        offset_ += static_cast<std::int64_t>(bytes.size());
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        _deliver(onLine);
        if (end < 0) end = appended.length;
        if (bytes.empty() || offset_ >= end) break;
    }
    co_return std::expected<void, ui::FileError>{};
}

void LogTailer::_deliver(const LineCallback& onLine) {
    const auto lastLf = std::find(pending_.rbegin(), pending_.rend(), std::uint8_t('\n'));
    if (lastLf == pending_.rend()) return;
    const auto cut = lastLf.base();  // just after the last LF
    const auto completeLength = static_cast<std::size_t>(cut - pending_.begin());
    // A mark never holds an LF, so removing the marks from the whole text
    // removes exactly those of each line.
    const std::string text = _stripBom(ui::decodeUtf8Lenient(std::span(pending_.data(), completeLength)));
    pending_.erase(pending_.begin(), cut);

    // Every part between LFs is delivered, empty ones included; that takes
    // in the empty part after the final LF, which the run's line sink drops
    // like any other blank line.
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', start);
        onLine(std::string_view(text).substr(start, lf == std::string::npos ? std::string::npos : lf - start));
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
