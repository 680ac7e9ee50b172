#include "features/installer/data/log_tailer.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include <windows.h>

#include "ui/async/background.h"
#include "ui/io/checked_file.h"

#include "ui/io/files.h"
#include "ui/text/utf8.h"

namespace kavro {

LogTailer::LogTailer(std::string logFile) : _logFile(std::move(logFile)) {}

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

namespace {

// The most one read takes from the log. A log that grew by megabytes since
// the last pump (a chatty script, or a pump that came late) is read in
// slices: it is never held in memory more than a slice at once besides the
// lines made of it, and the event loop runs between slices.
constexpr std::int64_t readSlice = 256 * 1024;

constexpr std::string_view linkText =
    " is a junction or symbolic link; Setup does not follow links in the install folder. Remove the link and try "
    "again.";
constexpr std::string_view hardLinkText =
    " has more than one name (a hard link); Setup does not read or delete such a file. Remove it and try again.";

// The folder of `path`, or "" at a root.
std::string folderOf(const std::string& path) {
    const auto cut = path.find_last_of('\\');
    return cut == std::string::npos || cut < 3 ? std::string() : path.substr(0, cut);
}

// The log opened and checked, or why not: `refusal` when it must not be
// read at all (a link, a path that led elsewhere, a hard link).
struct Opened {
    ui::CheckedHandle handle;
    std::optional<ui::FileError> error;
    std::optional<std::string> refusal;
    std::int64_t length = 0;
    std::optional<LogTailer::Identity> identity;
};

Opened openChecked(const std::string& path, bool forDelete) {
    Opened opened;
    // Never through a link: the handle is the file's own, and it is checked
    // before a byte of it is read or it is deleted.
    auto file = ui::CheckedHandle::open(
        path, ui::CheckedHandle::Options{.access = GENERIC_READ | (forDelete ? DELETE : 0u)});
    if (!file) {
        ui::FileError& error = file.error();
        if (error.kind == ui::FileError::Kind::reparsePoint) {
            // The message names the folder when that is the link.
            const std::string folder = folderOf(path);
            opened.refusal = (!folder.empty() && ui::pathInfoSync(folder).reparsePoint ? folder : path) + std::string(linkText);
        } else if (error.kind == ui::FileError::Kind::notFound) {
            // A linked folder on the way that leads nowhere is still a link.
            if (const std::string folder = folderOf(path); !folder.empty() && ui::pathInfoSync(folder).reparsePoint)
                opened.refusal = folder + std::string(linkText);
            opened.error = std::move(error);
        } else if (error.kind == ui::FileError::Kind::other && !error.osError) {
            // A check failed: a folder where the log would be is no log
            // yet; the only other check of a file is its one name.
            if (error.check == ui::FileError::Check::notAFile) {
                error.kind = ui::FileError::Kind::notFound;
                opened.error = std::move(error);
            } else {
                opened.refusal = path + std::string(hardLinkText);
            }
        } else {
            opened.error = std::move(error);
        }
        return opened;
    }
    opened.handle = std::move(*file);
    opened.identity = opened.handle.identity();
    auto length = opened.handle.length();
    if (!length) {
        opened.error = std::move(length.error());
        return opened;
    }
    opened.length = *length;
    return opened;
}

// What one read found in the log: whether it is read again from its start
// (it became shorter than what was read, or another file took its name), up
// to readSlice bytes after the offset in the buffer the read was given, or
// why they could not be read, and the file's length and identity.
struct Appended {
    bool fromStart = false;
    ui::Bytes bytes;
    std::optional<ui::FileError> error;
    std::optional<std::string> refusal;
    std::int64_t length = 0;
    std::optional<LogTailer::Identity> identity;
};

// One open of the log serves its checks, its length and the read: each
// query is a trip through the system (under Wine, through its server), and
// a log read in slices is opened once per slice. `buffer` is the tailer's,
// handed over and back so that a slice is read into memory that is already
// there.
Appended readAppended(const std::string& path, std::int64_t offset, std::optional<LogTailer::Identity> known,
                      ui::Bytes buffer) {
    Appended appended{.bytes = std::move(buffer)};
    appended.bytes.clear();
    Opened file = openChecked(path, false);
    if (file.refusal) {
        appended.refusal = std::move(file.refusal);
        return appended;
    }
    if (!file.handle.isOpen()) {
        // No file (or a folder where the log would be) is no log yet. A file
        // that cannot be opened is an error only when there is something to
        // read: its length is asked of the system by its path.
        if (file.error && file.error->kind == ui::FileError::Kind::notFound) return appended;
        auto length = ui::fileLengthSync(path);
        if (!length) {
            if (!ui::fileExistsSync(path)) return appended;
            appended.error = length.error();
            return appended;
        }
        if (*length == offset) return appended;
        appended.error = file.error;
        return appended;
    }
    if (file.error) {
        appended.error = std::move(file.error);
        return appended;
    }
    appended.length = file.length;
    appended.identity = file.identity;
    if (file.length < offset || (known && file.identity && !(*known == *file.identity))) {
        // Truncated, or another file under the log's name: its content is
        // new, all of it.
        appended.fromStart = true;
        offset = 0;
    }
    if (file.length == offset) return appended;
    appended.bytes.resize(static_cast<std::size_t>(std::min(file.length - offset, readSlice)));
    LARGE_INTEGER position{};
    position.QuadPart = offset;
    DWORD got = 0;
    if (!SetFilePointerEx(file.handle.native(), position, nullptr, FILE_BEGIN) ||
        !ReadFile(file.handle.native(), appended.bytes.data(), static_cast<DWORD>(appended.bytes.size()), &got, nullptr)) {
        appended.error = ui::fileErrorFromOs("Cannot read file", path, GetLastError());
        appended.bytes.clear();
    } else {
        appended.bytes.resize(got);
    }
    return appended;
}

}  // namespace

ui::Task<std::expected<void, ui::FileError>> LogTailer::reset() {
    _offset = 0;
    _pending.clear();
    _identity.reset();
    _refusal.reset();
    struct Outcome {
        std::optional<ui::FileError> error;
        std::optional<std::string> refusal;
        std::int64_t offset = 0;
        std::optional<Identity> identity;
    };
    // Named before it is awaited: GCC 12 destroys a lambda built inside a
    // co_await operand twice, and with it the path it holds.
    auto work = ui::inBackground([path = _logFile] {
        Outcome result;
        // The delete goes through the checked handle: what is deleted is the
        // file that was checked, whatever is put under its name meanwhile.
        Opened file = openChecked(path, true);
        if (!file.handle.isOpen() && !file.refusal && file.error && file.error->kind == ui::FileError::Kind::sharingViolation)
            file = openChecked(path, false);  // held without delete sharing: it stays
        if (file.refusal) {
            result.refusal = std::move(file.refusal);
            return result;
        }
        if (!file.handle.isOpen()) {
            if (file.error && file.error->kind != ui::FileError::Kind::notFound) result.error = std::move(file.error);
            return result;
        }
        if (file.error) {
            result.error = std::move(file.error);
            return result;
        }
        if (file.handle.markForDeletion()) return result;
        // Deleting failed, most likely because another process holds the
        // file: skip what it holds now, and know the file by its identity.
        result.offset = file.length;
        result.identity = file.identity;
        return result;
    });
    Outcome outcome = co_await work;
    if (outcome.refusal) {
        _refusal = outcome.refusal;
        co_return std::unexpected(ui::FileError{
            .kind = ui::FileError::Kind::reparsePoint, .message = *outcome.refusal, .path = _logFile});
    }
    if (outcome.error) co_return std::unexpected(std::move(*outcome.error));
    _offset = outcome.offset;
    _identity = outcome.identity;
    co_return std::expected<void, ui::FileError>{};
}

ui::Task<std::expected<void, ui::FileError>> LogTailer::pump(LineCallback onLine) {
    // The run pumps every few hundred milliseconds for as long as the script
    // runs: each read is one trip to an engine thread. A pump reads what
    // the log held when it began; what is written meanwhile waits for the
    // next pump, so that a script that writes faster than it is read cannot
    // keep one pump going for good.
    // A log found to be a link (or to lead elsewhere) is never read again.
    if (_refusal) {
        co_return std::unexpected(
            ui::FileError{.kind = ui::FileError::Kind::reparsePoint, .message = *_refusal, .path = _logFile});
    }
    std::int64_t end = -1;
    for (;;) {
        auto work = ui::inBackground(
            [path = _logFile, offset = _offset, known = _identity, buffer = std::move(_readBuffer)]() mutable {
                return readAppended(path, offset, known, std::move(buffer));
            });
        Appended appended = co_await work;
        const ui::Bytes& bytes = appended.bytes;
        if (appended.refusal) {
            _refusal = appended.refusal;
            _readBuffer = std::move(appended.bytes);
            co_return std::unexpected(
                ui::FileError{.kind = ui::FileError::Kind::reparsePoint, .message = *_refusal, .path = _logFile});
        }
        if (appended.fromStart) {
            _offset = 0;
            _pending.clear();
        }
        if (appended.identity) _identity = appended.identity;
        if (appended.error) {
            _readBuffer = std::move(appended.bytes);
            co_return std::unexpected(std::move(*appended.error));
        }
        // The file may have shrunk between the length and the read; what was
        // read is what counts, so that no byte is skipped or read twice.
        _offset += static_cast<std::int64_t>(bytes.size());
        _pending.insert(_pending.end(), bytes.begin(), bytes.end());
        const bool nothingRead = bytes.empty();
        _readBuffer = std::move(appended.bytes);
        _deliver(onLine);
        if (end < 0) end = appended.length;
        if (nothingRead || _offset >= end) break;
    }
    co_return std::expected<void, ui::FileError>{};
}

void LogTailer::_deliver(const LineCallback& onLine) {
    const auto lastLf = std::find(_pending.rbegin(), _pending.rend(), std::uint8_t('\n'));
    if (lastLf == _pending.rend()) return;
    const auto cut = lastLf.base();  // just after the last LF
    const auto completeLength = static_cast<std::size_t>(cut - _pending.begin());
    // Decoded into a string kept from one delivery to the next. A mark never
    // holds an LF, so removing the marks from the whole text removes
    // exactly those of each line.
    _decoded.clear();
    ui::appendUtf8Lenient(_decoded, std::span(_pending.data(), completeLength));
    if (_decoded.find(bom) != std::string::npos) _decoded = _stripBom(std::move(_decoded));
    const std::string_view text = _decoded;
    _pending.erase(_pending.begin(), cut);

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
    if (_pending.empty()) return;
    const std::string text = _stripBom(ui::decodeUtf8Lenient(_pending));
    _pending.clear();
    onLine(text);
}

}  // namespace kavro
