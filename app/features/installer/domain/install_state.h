#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kavro {

// The stages of one installation, in the order an installation passes them.
enum class InstallPhase { idle, staging, running, success, failure };

// The kind of an output line, decided by the tag it starts with.
enum class LogLevel { info, ok, fail, plain };

// The tag that starts a line of `level`: "[INFO]", "[OK]" or "[FAIL]"; none
// for a plain line.
constexpr std::string_view logTag(LogLevel level) {
    switch (level) {
    case LogLevel::info: return "[INFO]";
    case LogLevel::ok: return "[OK]";
    case LogLevel::fail: return "[FAIL]";
    case LogLevel::plain: break;
    }
    return {};
}

// Why an installation ended without success. Exit codes are derived from
// this, never from a message's text.
enum class InstallFailure {
    staging,         // the payload could not be put into the install folder
    couldNotStart,   // the script, its log or its key file could not be prepared or started
    logRefused,      // the install log is not a plain file of the install folder
    timedOut,        // the script stopped responding and was ended
    declined,        // administrator approval was declined
    scriptFailed,    // the script ended with a non-zero exit code
    newerInstalled,  // a newer version is installed and a downgrade was not allowed
    registration,    // the service runs, but its Apps & features entry could not be written
    internal,        // the run stopped without reporting a result, or threw
};

// One line of install output as the pages show it.
struct InstallLogLine {
    std::string text;  // exactly as received, tag included
    LogLevel level = LogLevel::plain;

    // Classifies `raw` by the tag at its very first character: "[OK]", then
    // "[FAIL]", then "[INFO]", case-sensitive, nothing trimmed or removed.
    static InstallLogLine parse(std::string raw);

    bool operator==(const InstallLogLine&) const = default;
};

// A line as a log holds it: its text is kept by the log and stays valid as
// long as any log that contains the line.
struct InstallLogLineView {
    std::string_view text;
    LogLevel level = LogLevel::plain;

    bool operator==(const InstallLogLineView&) const = default;
    friend bool operator==(const InstallLogLineView& a, const InstallLogLine& b) {
        return a.text == b.text && a.level == b.level;
    }
};

// The log of one installation: an immutable list of lines.
//
// An installation can print any number of lines, and each batch of them
// publishes a new state, so copying the list for each state would make a
// run quadratic. Instead, all the logs of one run share one append-only buffer:
// a log is a view of the buffer's first size() lines. append() adds to the
// shared buffer when this log is its newest view (O(1)), so earlier logs keep
// seeing exactly their own lines and are never changed. Appending to an
// older view copies that view's lines into a buffer of its own first.
//
// The texts of the lines are copied into large blocks that never move (no
// allocation per line), and a line is read as a view of its text, valid as
// long as any log that contains it. Not thread-safe: logs are made and read
// on the UI thread.
class InstallLog {
public:
    class const_iterator;
    using value_type = InstallLogLineView;
    using size_type = std::size_t;
    using iterator = const_iterator;

    InstallLog() = default;
    InstallLog(std::initializer_list<InstallLogLine> lines);

    // What a log keeps for each line besides the line's text.
    static constexpr std::size_t lineRecordBytes = 16;

    std::size_t size() const noexcept { return _size; }
    bool empty() const noexcept { return _size == 0; }
    InstallLogLineView operator[](std::size_t index) const;
    InstallLogLineView back() const { return (*this)[_size - 1]; }

    // This log with `line` added at the end. This log is not changed.
    [[nodiscard]] InstallLog append(InstallLogLine line) const;

    // This log with `lines` added at the end, in order: the same log as
    // appending them one by one, without a new view per line.
    [[nodiscard]] InstallLog appendAll(std::vector<InstallLogLine> lines) const;

    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;

    friend bool operator==(const InstallLog& a, const InstallLog& b);

private:
    struct Buffer;
    InstallLog(std::shared_ptr<Buffer> buffer, std::size_t size) : _buffer(std::move(buffer)), _size(size) {}
    std::shared_ptr<Buffer> _bufferToExtend() const;

    std::shared_ptr<Buffer> _buffer;
    std::size_t _size = 0;
};

class InstallLog::const_iterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = InstallLogLineView;
    using difference_type = std::ptrdiff_t;
    // Lines are read as views made on the spot.
    struct pointer {
        InstallLogLineView line;
        const InstallLogLineView* operator->() const { return &line; }
    };
    using reference = InstallLogLineView;

    const_iterator() = default;
    const_iterator(const InstallLog* log, std::size_t index) : _log(log), _index(index) {}

    reference operator*() const { return (*_log)[_index]; }
    pointer operator->() const { return {(*_log)[_index]}; }
    reference operator[](difference_type n) const { return (*_log)[_index + n]; }

    const_iterator& operator++() { return ++_index, *this; }
    const_iterator operator++(int) { auto old = *this; ++_index; return old; }
    const_iterator& operator--() { return --_index, *this; }
    const_iterator operator--(int) { auto old = *this; --_index; return old; }
    const_iterator& operator+=(difference_type n) { return _index += n, *this; }
    const_iterator& operator-=(difference_type n) { return _index -= n, *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
        return difference_type(a._index) - difference_type(b._index);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a._index == b._index; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a._index <=> b._index; }

private:
    const InstallLog* _log = nullptr;
    std::size_t _index = 0;
};

inline InstallLog::const_iterator InstallLog::begin() const noexcept { return {this, 0}; }
inline InstallLog::const_iterator InstallLog::end() const noexcept { return {this, _size}; }

// What the installer controller publishes and the pages display. A value
// type; a published state is never changed (its log shares lines with later
// states, see InstallLog). The default value is the initial state.
struct InstallState {
    InstallPhase phase = InstallPhase::idle;
    InstallLog log;
    double progress = 0.0;  // fraction of the progress bar, 0.0 to 1.0
    std::string statusText = "Preparing…";
    std::optional<std::string> errorMessage;  // why the installation failed
    std::optional<std::int64_t> exitCode;     // the install script's, once it has ended
    std::optional<InstallFailure> failure;    // why, in a failure state

    // The fields copyWith may replace. An absent field keeps the old value,
    // so copyWith never clears errorMessage, exitCode or failure: only a state built
    // whole does.
    struct Changes {
        std::optional<InstallPhase> phase;
        std::optional<InstallLog> log;
        std::optional<double> progress;
        std::optional<std::string> errorMessage;
        std::optional<std::int64_t> exitCode;
        std::optional<InstallFailure> failure;
    };

    // A new state with `statusText` (always replaced) and `changes`:
    //   state.copyWith("Installation complete", {.phase = InstallPhase::success, .progress = 1.0});
    [[nodiscard]] InstallState copyWith(std::string statusText, Changes changes = {}) const;

    bool operator==(const InstallState&) const = default;
};

// The events of one run of the install script: zero or more output lines,
// then exactly one InstallError or InstallFinished, then the end.
struct InstallOutputLine {
    std::string line;  // cleaned by the service, never blank
    bool operator==(const InstallOutputLine&) const = default;
};

struct InstallError {
    std::string message;  // why the run did not complete, for the user
    InstallFailure kind = InstallFailure::internal;
    bool operator==(const InstallError&) const = default;
};

struct InstallFinished {
    std::int64_t exitCode = 0;  // 0 means success
    bool operator==(const InstallFinished&) const = default;
};

using InstallEvent = std::variant<InstallOutputLine, InstallError, InstallFinished>;

}  // namespace kavro
