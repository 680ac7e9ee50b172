// InstallService::run: the install script's run, from the log reset to the
// closed event stream.

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/installer/data/install_service.h"
#include "features/installer/data/key_file.h"
#include "features/installer/data/log_tailer.h"
#include "features/installer/data/product_registration.h"
#include "ui/async/background.h"
#include "ui/async/event_loop.h"
#include "ui/async/timer.h"
#include "ui/io/files.h"
#include "ui/io/process.h"
#include "ui/text/white_space.h"

namespace kavro {

namespace {

constexpr std::string_view startErrorMessage = "Could not start PowerShell. Ensure Windows PowerShell is installed.";
constexpr std::string_view timedOutMessage = "The installer stopped responding and was terminated.";
constexpr std::int64_t cancelledByUser = 1223;  // ERROR_CANCELLED
// Before the text of an exception that ended a run.
constexpr std::string_view followFailedMessage = "Setup could not follow the installer: ";
constexpr std::string_view keyFileFailedMessage = "Setup could not hand the auth key to the installer: ";

// White space for trimming a line: Unicode White_Space and the byte-order
// mark, which UTF-8 logs and UTF-16 console output both leave behind.
bool isLineSpace(char32_t c) noexcept { return c == 0xFEFF || ui::isWhiteSpace(c); }

// What one run holds while it lasts. _runElevated and the two console
// readers share it, so that it outlives an exception that ends _runElevated
// while the readers still run; the timers and pumps that point at it are
// its own members.
struct RunState {
    ui::StreamController<InstallEvent> controller;
    InstallTimings timings;
    LogTailer tailer{std::string(InstallService::installLog)};
    // The key's file exists exactly while the run holds it.
    std::optional<KeyFile> keyFile;
    // Started with its own kill-on-close job: dropping it ends the script
    // and everything it started.
    std::optional<ui::Process> process;

    ui::Timer watchdog;
    ui::Timer poll;
    bool watchdogArmed = false;  // false once the process has exited
    bool timedOut = false;       // the watchdog expired and no line came since
    ui::TimePoint lastLine;      // the watchdog's silence is counted from here

    std::optional<ui::Task<void>> pumpInFlight;
    // The first exception thrown while a line was handled. Lines keep being
    // read (a child whose pipe is not drained would block), and the run ends
    // with an error instead of its exit code.
    std::exception_ptr failure;

    void armWatchdog() {
        lastLine = ui::EventLoop::instance().now();
        watchdogUntil(lastLine + timings.watchdog);
    }

    // A line only moves lastLine; the running timer, when it falls due,
    // waits on for what is left of the silence since then. Replacing the
    // timer for every line would cost a timer per line, and a script can
    // print very many.
    void watchdogUntil(ui::TimePoint due) {
        watchdog = ui::Timer::oneShot(due - ui::EventLoop::instance().now(), [this] {
            const ui::TimePoint silenceEnds = lastLine + timings.watchdog;
            if (silenceEnds > ui::EventLoop::instance().now()) {
                watchdogUntil(silenceEnds);
                return;
            }
            timedOut = true;
            // The whole tree: a child the script started would otherwise
            // run on, and could hold the console pipes open.
            if (process) process->killTree();
        });
    }

    // The sink of all three channels. It never throws: the readers, timers
    // and pumps that call it run detached from anyone who could catch.
    void onLine(std::string_view raw) noexcept {
        try {
            acceptLine(raw);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }

    void acceptLine(std::string_view raw) {
        std::string line = sanitizeProcessLine(raw);
        if (ui::trimStart(line, isLineSpace).empty()) return;
        if (watchdogArmed) {
            timedOut = false;
            // After the watchdog has fired, a line starts a new one.
            if (watchdog.isActive()) {
                lastLine = ui::EventLoop::instance().now();
            } else {
                armWatchdog();
            }
        }
        controller.add(InstallOutputLine{std::move(line)});
    }

    LogTailer::LineCallback sink() {
        return [this](std::string_view line) { onLine(line); };
    }
};

ui::Task<void> readLines(ui::Stream<std::string> lines, std::shared_ptr<RunState> state) {
    for (;;) {
        auto line = co_await lines.next();
        if (!line) break;
        state->onLine(*line);
    }
}

// A poll's pump. Its failure is not reported: the next tick reads again.
// An exception is kept for the end of the run: the Task that holds this pump
// is dropped unawaited.
ui::Task<void> pollPump(RunState* state) {
    try {
        auto pumped = co_await state->tailer.pump(state->sink());
        (void)pumped;
    } catch (...) {
        if (!state->failure) state->failure = std::current_exception();
    }
}

// Ends the stream with an error when the run itself threw, so that the
// consumer still gets its one terminal event and the wizard goes on.
ui::Task<void> reportExceptions(ui::Task<void> run, ui::StreamController<InstallEvent> controller) {
    std::exception_ptr error;
    try {
        co_await run;
    } catch (...) {
        error = std::current_exception();
    }
    if (error && !controller.isClosed()) {
        controller.add(InstallError{std::string(followFailedMessage) + exceptionText(error), InstallFailure::internal});
        controller.close();
    }
}

// The key itself is never among them: a command line is readable by every
// process of the user and recorded by PowerShell's and the system's logs.
// -RegisterVersion asks the elevated script to write the product's
// registration, which this copy cannot (it has no administrator rights).
std::vector<std::string> scriptArguments(const InstallConfig& config, const std::string& keyFile,
                                         RegistrationWriter writer) {
    std::vector<std::string> arguments = {"-NoProfile",
                                          "-NonInteractive",
                                          "-ExecutionPolicy",
                                          "Bypass",
                                          "-File",
                                          std::string(InstallService::installScript),
                                          "-PbxDomain",
                                          std::string(ui::trimWhiteSpace(config.pbxDomain)),
                                          "-AuthKeyFile",
                                          keyFile};
    if (writer == RegistrationWriter::installScript) {
        arguments.push_back("-RegisterVersion");
        arguments.push_back(std::string(productVersion()));
    }
    return arguments;
}

constexpr char escapeChar = '\x1b';

// The length of the escape sequence at `i` (line[i] is ESC, or the first
// byte of U+009B), or 0 when what stands there is no complete sequence. A
// terminal never prints a sequence, so the whole of it goes; what is not a
// complete sequence loses only its ESC, so that no text is taken for part of
// one.
//   CSI  ESC [ or U+009B, parameter bytes 0x30-0x3F, intermediate bytes
//        0x20-0x2F, one final byte 0x40-0x7E ("ESC[31m", "ESC[2K")
//   OSC  ESC ] ... ended by BEL or by ESC and a backslash (a window title)
//   ESC, intermediate bytes 0x20-0x2F, one final byte 0x30-0x7E ("ESC(B",
//        "ESC=", "ESC7")
// U+009B is taken for CSI in its UTF-8 form only: text decoded from a
// Windows code page holds it only where a C1 control was meant (there the
// byte 0x9B is a printable character and decodes to one), while a lone byte
// 0x9B inside UTF-8 text is part of another character.
std::size_t escapeSequenceLength(std::string_view line, std::size_t i) {
    const auto at = [&](std::size_t k) -> unsigned { return k < line.size() ? static_cast<unsigned char>(line[k]) : 0u; };
    std::size_t k = i;
    if (line[i] == escapeChar) {
        const unsigned next = at(i + 1);
        if (next == ']') {
            for (k = i + 2; k < line.size(); ++k) {
                if (at(k) == 0x07) return k + 1 - i;
                if (at(k) == 0x1B && at(k + 1) == 0x5C) return k + 2 - i;
            }
            return 0;
        }
        if (next != '[') {
            k = i + 1;
            while (at(k) >= 0x20 && at(k) <= 0x2F) ++k;
            return at(k) >= 0x30 && at(k) <= 0x7E ? k + 1 - i : 0;
        }
        k = i + 2;
    } else if (at(i) == 0xC2 && at(i + 1) == 0x9B) {
        k = i + 2;
    } else {
        return 0;
    }
    while (at(k) >= 0x30 && at(k) <= 0x3F) ++k;
    while (at(k) >= 0x20 && at(k) <= 0x2F) ++k;
    return at(k) >= 0x40 && at(k) <= 0x7E ? k + 1 - i : 0;
}

}  // namespace

std::string sanitizeProcessLine(std::string_view line) {
    static constexpr std::string_view byteOrderPair = "\u00ff\u00fe";  // FF FE read as Latin-1
    // One pass for every line of output. Pairs are matched in the line as
    // it came, so a pair with a control character inside it stays. C0
    // controls are single bytes in UTF-8 and never part of a longer
    // sequence, so they can be dropped byte by byte, once the escape
    // sequences they start are gone.
    const auto removable = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        // 0xC3 leads both characters of the pair and 0xC2 leads U+009B
        // (both lead other Latin-1 letters and signs, which merely take the
        // slow path).
        return (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0xC3 || b == 0xC2;
    };
    if (std::none_of(line.begin(), line.end(), removable)) {
        // Most lines hold nothing to drop: a plain copy, trimmed.
        return std::string(ui::trimEnd(line, isLineSpace));
    }
    std::string clean;
    clean.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        if (line.compare(i, byteOrderPair.size(), byteOrderPair) == 0) {
            i += byteOrderPair.size();
            continue;
        }
        if (line[i] == escapeChar || static_cast<unsigned char>(line[i]) == 0xC2) {
            if (const std::size_t length = escapeSequenceLength(line, i); length > 0) {
                i += length;
                continue;
            }
        }
        const char c = line[i++];
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') continue;
        clean.push_back(c);
    }
    clean.resize(ui::trimEnd(clean, isLineSpace).size());
    return clean;
}

ui::Stream<InstallEvent> InstallService::run(InstallConfig config) {
    ui::StreamController<InstallEvent> controller;
    ui::Stream<InstallEvent> events = controller.stream();
    ui::spawn(reportExceptions(_runElevated(std::move(config), controller, _timings), controller));
    return events;
}

ui::Task<void> InstallService::_runElevated(InstallConfig config, ui::StreamController<InstallEvent> controller,
                                            InstallTimings timings) {
    auto state = std::make_shared<RunState>(controller, timings);
    // Decided once: the side that writes the registration is the side the
    // script's arguments name.
    const RegistrationWriter writer = registrationWriter();

    // The log of an earlier run must not show up as this run's output,
    // and its reset deletes only a file that really is inside the folder
    // (the tailer refuses a log that is, or lies behind, a link).
    auto reset = co_await state->tailer.reset();
    if (!reset && state->tailer.refusal()) {
        controller.add(InstallError{*state->tailer.refusal(), InstallFailure::logRefused});
        controller.close();
        co_return;
    }
    if (!reset) {
        // The old log can be neither deleted nor measured, so its content
        // cannot be told apart from this run's: stop before the script runs.
        controller.add(InstallError{"Could not prepare the install log: " + reset.error().text(),
                                    InstallFailure::couldNotStart});
        controller.close();
        co_return;
    }

    // The key's file just before the start; PowerShell by its full
    // path, never through the search order, in a job of its own.
    auto keyFile = KeyFile::create(ui::trimWhiteSpace(config.authKey));
    if (!keyFile) {
        controller.add(InstallError{std::string(keyFileFailedMessage) + keyFile.error().text(),
                                    InstallFailure::couldNotStart});
        controller.close();
        co_return;
    }
    state->keyFile.emplace(std::move(*keyFile));
    auto started = ui::Process::start(ui::systemProgramPath(ui::SystemProgram::powershell),
                                      scriptArguments(config, state->keyFile->path(), writer),
                                      ui::ProcessOptions{.ownJob = true});
    if (!started) {
        state->keyFile.reset();
        controller.add(InstallError{std::string(startErrorMessage), InstallFailure::couldNotStart});
        controller.close();
        co_return;
    }
    state->process.emplace(std::move(*started));
    // Nothing is written to the script: a script that reads its input gets
    // its end at once instead of waiting for the watchdog.
    state->process->closeStdin();

    // The watchdog, the log poll and the two console readers, these last:
    // once they run, the state must stay where it is.
    state->watchdogArmed = true;
    state->armWatchdog();
    state->poll = ui::Timer::periodic(timings.poll, [s = state.get()] {
        // A tick that finds the previous pump still reading skips its turn:
        // two pumps at once would deliver the same bytes twice.
        if (s->pumpInFlight && !s->pumpInFlight->done()) return;
        s->pumpInFlight.emplace(pollPump(s));
    });
    ui::Task<void> stdoutReader = readLines(state->process->stdoutLines(), state);
    ui::Task<void> stderrReader = readLines(state->process->stderrLines(), state);

    // The script's end; the timers stop with it.
    const std::int64_t exitCode = co_await state->process->exitCode();
    const bool timedOut = state->timedOut;
    state->watchdogArmed = false;
    state->watchdog.cancel();
    state->poll.cancel();

    // Console output first, then the log's last bytes, the final pump
    // only after a poll's pump that may still be reading. What the script
    // started and left running ends with it: a process that inherited the
    // console pipes would otherwise keep them open, and the page waiting,
    // for as long as it lives. The job holds every process the script
    // started, so once it is ended the pipes close.
    state->process->killTree();
    co_await stdoutReader;
    co_await stderrReader;
    if (state->pumpInFlight && !state->pumpInFlight->done()) co_await *state->pumpInFlight;
    state->pumpInFlight.reset();
    auto lastPump = co_await state->tailer.pump(state->sink());
    // A script's last write may still hold the log locked against reading
    // (a sharing violation): its last lines carry the reason of a failure,
    // so the read is tried again for a while.
    for (ui::TimePoint giveUp = ui::EventLoop::instance().now() + timings.lockedLogRetry;
         !lastPump && lastPump.error().kind == ui::FileError::Kind::sharingViolation &&
         ui::EventLoop::instance().now() < giveUp;) {
        co_await ui::delay(timings.poll);
        lastPump = co_await state->tailer.pump(state->sink());
    }
    if (!lastPump && !state->tailer.refusal()) {
        // The result of the run stands; say why the log may be incomplete.
        state->onLine("Could not read the end of the install log: " + lastPump.error().text());
    }
    state->tailer.flush(state->sink());

    // The run is over: whatever the script left running ends with its job,
    // and the key's file goes, before anyone learns the outcome.
    state->process.reset();
    state->keyFile.reset();

    // A log refused during the run (a link planted after the first
    // check) was never read past that point; the run says why.
    if (state->tailer.refusal()) {
        controller.add(InstallError{*state->tailer.refusal(), InstallFailure::logRefused});
    } else if (state->failure) {
        controller.add(InstallError{std::string(followFailedMessage) + exceptionText(state->failure),
                                    InstallFailure::internal});
    } else if (timedOut && exitCode != 0) {
        controller.add(InstallError{std::string(timedOutMessage), InstallFailure::timedOut});
    } else if (exitCode == cancelledByUser) {
        controller.add(InstallError{std::string(kDeclinedApprovalMessage), InstallFailure::declined});
    } else if (exitCode == 0 && writer == RegistrationWriter::setup) {
        // The service runs; without its registration a deployment tool
        // would not find it, so success is reported only with it.
        auto registering = ui::inBackground([] { return registerInstalledProduct(); });
        auto registered = co_await registering;
        if (registered) {
            controller.add(InstallFinished{exitCode});
        } else {
            controller.add(InstallError{registered.error(), InstallFailure::registration});
        }
    } else {
        controller.add(InstallFinished{exitCode});
    }
    controller.close();
}

}  // namespace kavro
