#include "features/installer/domain/install_state.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace kavro {

namespace {
constexpr std::size_t chunkBits = 10;
constexpr std::size_t chunkSize = std::size_t{1} << chunkBits;  // lines per chunk
constexpr std::size_t textBlockSize = 256 * 1024;                 // bytes of text per block
}  // namespace

// Chunks are reserved at their full size up front and never grow; the outer
// vector moves only the chunks' handles. The texts are copied one after
// another into blocks that are never moved or freed while the buffer lives
// (a longer line gets a block of its own size).
struct InstallLog::Buffer {
    // 16 bytes a line, as a flood holds millions of these: the text's
    // length shares a word with the level, which takes its lowest byte.
    struct Line {
        const char* text;
        std::uint64_t lengthAndLevel;
    };
    static_assert(sizeof(Line) == lineRecordBytes);
    std::vector<std::vector<Line>> chunks;
    std::vector<std::unique_ptr<char[]>> blocks;
    char* free = nullptr;
    std::size_t left = 0;
    std::size_t size = 0;

    void push(std::string_view text, LogLevel level) {
        if (text.size() > left) {
            std::size_t block = std::max(textBlockSize, text.size());
            blocks.push_back(std::make_unique_for_overwrite<char[]>(block));
            free = blocks.back().get();
            left = block;
        }
        if (!text.empty()) std::memcpy(free, text.data(), text.size());
        if (size % chunkSize == 0) {
            chunks.emplace_back();
            chunks.back().reserve(chunkSize);
        }
        chunks.back().push_back({free, (std::uint64_t{text.size()} << 8) | static_cast<std::uint8_t>(level)});
        free += text.size();
        left -= text.size();
        ++size;
    }
    InstallLogLineView at(std::size_t index) const {
        const Line& line = chunks[index >> chunkBits][index & (chunkSize - 1)];
        return {std::string_view(line.text, static_cast<std::size_t>(line.lengthAndLevel >> 8)),
                static_cast<LogLevel>(line.lengthAndLevel & 0xFF)};
    }
};

InstallLogLine InstallLogLine::parse(std::string raw) {
    const std::string_view text = raw;
    LogLevel level = LogLevel::plain;
    for (LogLevel tagged : {LogLevel::ok, LogLevel::fail, LogLevel::info}) {
        if (text.starts_with(logTag(tagged))) {
            level = tagged;
            break;
        }
    }
    return {std::move(raw), level};
}

InstallLog::InstallLog(std::initializer_list<InstallLogLine> lines) {
    if (lines.size() == 0) return;
    _buffer = std::make_shared<Buffer>();
    for (const auto& line : lines) _buffer->push(line.text, line.level);
    _size = lines.size();
}

InstallLogLineView InstallLog::operator[](std::size_t index) const {
    assert(index < _size);
    return _buffer->at(index);
}

std::shared_ptr<InstallLog::Buffer> InstallLog::_bufferToExtend() const {
    if (_buffer && _buffer->size == _size) return _buffer;
    // This log is not the newest view of its buffer (or has none): the lines
    // after ours belong to another log, so start a buffer of our own.
    auto buffer = std::make_shared<Buffer>();
    for (std::size_t i = 0; i < _size; ++i) {
        InstallLogLineView line = _buffer->at(i);
        buffer->push(line.text, line.level);
    }
    return buffer;
}

InstallLog InstallLog::append(InstallLogLine line) const {
    std::shared_ptr<Buffer> buffer = _bufferToExtend();
    buffer->push(line.text, line.level);
    return InstallLog(std::move(buffer), _size + 1);
}

InstallLog InstallLog::appendAll(std::vector<InstallLogLine> lines) const {
    if (lines.empty()) return *this;
    std::shared_ptr<Buffer> buffer = _bufferToExtend();
    for (const InstallLogLine& line : lines) buffer->push(line.text, line.level);
    return InstallLog(std::move(buffer), _size + lines.size());
}

bool operator==(const InstallLog& a, const InstallLog& b) {
    if (a._size != b._size) return false;
    if (a._buffer == b._buffer) return true;
    for (std::size_t i = 0; i < a._size; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

InstallState InstallState::copyWith(std::string statusText, Changes changes) const {
    return InstallState{
        .phase = changes.phase.value_or(phase),
        .log = changes.log ? std::move(*changes.log) : log,
        .progress = changes.progress.value_or(progress),
        .statusText = std::move(statusText),
        .errorMessage = changes.errorMessage ? std::move(changes.errorMessage) : errorMessage,
        .exitCode = changes.exitCode ? changes.exitCode : exitCode,
        .failure = changes.failure ? changes.failure : failure,
    };
}

}  // namespace kavro
