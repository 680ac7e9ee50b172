#include "features/installer/data/log_tailer.h"

#include <algorithm>

#include "ui/io/files.h"
#include "ui/io/text.h"

namespace kavro {

LogTailer::LogTailer(std::string logFile) : logFile_(std::move(logFile)) {}

std::string LogTailer::_stripBom(std::string_view text) {
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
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

ui::Task<std::expected<void, ui::FileError>> LogTailer::pump(LineCallback onLine) {
    const bool exists = co_await ui::fileExists(logFile_);
    if (!exists) co_return std::expected<void, ui::FileError>{};
    auto length = co_await ui::fileLength(logFile_);
    if (!length) co_return std::unexpected(length.error());
    const std::int64_t end = *length;
    if (end < offset_) {
        // Truncated, or replaced by a shorter file: its content is new.
        offset_ = 0;
        pending_.clear();
    }
    if (end == offset_) co_return std::expected<void, ui::FileError>{};

    auto file = co_await ui::ReadableFile::open(logFile_);
    if (!file) co_return std::unexpected(file.error());
    if (auto moved = file->setPosition(offset_); !moved) co_return std::unexpected(moved.error());
    auto bytes = co_await file->read(static_cast<std::size_t>(end - offset_));
    file->close();
    if (!bytes) co_return std::unexpected(bytes.error());
    // The file may have shrunk between the length and the read; what was
    // read is what counts, so that no byte is skipped or read twice.
    offset_ += static_cast<std::int64_t>(bytes->size());
    pending_.insert(pending_.end(), bytes->begin(), bytes->end());

    const auto lastLf = std::find(pending_.rbegin(), pending_.rend(), std::uint8_t('\n'));
    if (lastLf == pending_.rend()) co_return std::expected<void, ui::FileError>{};
    const auto cut = lastLf.base();  // just after the last LF
    std::vector<std::uint8_t> complete(pending_.begin(), cut);
    pending_.erase(pending_.begin(), cut);

    // Every part between LFs is delivered, empty ones included; that takes
    // in the empty part after the final LF, which the run's line sink drops
    // like any other blank line.
    const std::string text = ui::decodeUtf8Lenient(complete);
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', start);
        onLine(_stripBom(std::string_view(text).substr(start, lf == std::string::npos ? std::string::npos : lf - start)));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    co_return std::expected<void, ui::FileError>{};
}

void LogTailer::flush(const LineCallback& onLine) {
    if (pending_.empty()) return;
    std::string text = _stripBom(ui::decodeUtf8Lenient(pending_));
    pending_.clear();
    onLine(std::move(text));
}

}  // namespace kavro
