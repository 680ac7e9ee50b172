// Log ingestion through the installer controller.
//
//   installer_bench.exe [N [RUNS]]      runs every measurement below, each in
//                                       a child process, and prints a summary
//   installer_bench.exe MODE N          one measurement, one result line
//
// "tailer" is the path a run's log takes: N lines are written to a log file
// the way the install script writes them (UTF-8, CR LF), then the log tailer
// reads them, each line is cleaned as process output is, handed to the
// controller as an output line and published. "read" only reads the same
// file, decodes it and splits it into lines: the floor under the real path.
// The two are measured alternately, RUNS times each, and compared by their
// medians, so that a busy machine weighs on both alike.
//
// Three more measurements, interleaved with those two, take the real path
// apart, so that the summary can say which piece costs what per line:
// "tail" stops after the tailer and the line cleaning (the lines are only
// counted), "stream" goes on to hand each line to the run's event stream and
// takes the events out again as the controller does, and "controller" feeds
// lines that were queued on the stream before the clock started through the
// controller alone (appending to the log and publishing to an observer).
// "keep" only makes the lines the log keeps (each text, of the length of its
// line, and its slot in the log), without reading or publishing anything:
// what holding every line costs, which no faster path can avoid.
//
// "shared" feeds N output lines through the real controller: a scripted
// install service emits them on the run's event stream in batches, the
// controller classifies each line, appends it to the shared-prefix log and
// publishes a new state to an observer, as a page would see it.
// "naive" does the same with a log that is a std::vector copied for every
// line, the straightforward way of keeping every published state immutable.
//
// Each measurement runs in its own process, so that its peak memory is its own.

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "features/installer/data/log_tailer.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "ui/async/event_loop.h"
#include "ui/io/files.h"
#include "ui/io/text.h"
#include "ui/text/utf8.h"
#include "ui/text/white_space.h"

namespace {

using kavro::InstallEvent;
using kavro::InstallFinished;
using kavro::InstallOutputLine;

std::string lineText(std::size_t i) {
    switch (i % 3) {
    case 0: return "[INFO] Step " + std::to_string(i) + ": configuring the tunnel component";
    case 1: return "Plain output line " + std::to_string(i) + " from the install script";
    default: return "[OK] Component " + std::to_string(i) + " is ready";
    }
}

// Emits `count` lines in batches from posted work, then a successful end, so
// that the events are not all buffered at once (that would be measured as
// the controller's memory).
class LineService : public kavro::InstallService {
public:
    explicit LineService(std::size_t count) : _count(count) {}

    ui::Task<std::expected<void, ui::FileError>> stagePayload() override {
        co_return std::expected<void, ui::FileError>{};
    }

    ui::Stream<InstallEvent> run(kavro::InstallConfig) override {
        auto controller = std::make_shared<ui::StreamController<InstallEvent>>();
        ui::Stream<InstallEvent> stream = controller->stream();
        produce(controller, 0);
        return stream;
    }

private:
    void produce(std::shared_ptr<ui::StreamController<InstallEvent>> controller, std::size_t from) {
        ui::EventLoop::instance().post([this, controller, from] {
            const std::size_t to = std::min(_count, from + batch);
            for (std::size_t i = from; i < to; ++i) controller->add(InstallOutputLine{lineText(i)});
            if (to < _count) return produce(controller, to);
            controller->add(InstallFinished{0});
            controller->close();
        });
    }

    static constexpr std::size_t batch = 4096;
    std::size_t _count;
};

// Reads an already written log through the tailer and the run's line
// cleaning, as the real service does for the log channel, then ends the run
// successfully.
class TailerService : public kavro::InstallService {
public:
    explicit TailerService(std::string logFile) : _logFile(std::move(logFile)) {}

    ui::Task<std::expected<void, ui::FileError>> stagePayload() override {
        co_return std::expected<void, ui::FileError>{};
    }

    ui::Stream<InstallEvent> run(kavro::InstallConfig) override {
        ui::StreamController<InstallEvent> controller;
        ui::Stream<InstallEvent> stream = controller.stream();
        ui::spawn(follow(_logFile, controller));
        return stream;
    }

private:
    static ui::Task<void> follow(std::string logFile, ui::StreamController<InstallEvent> controller) {
        kavro::LogTailer tailer(std::move(logFile));
        const auto sink = [&controller](std::string_view raw) {
            std::string line = kavro::sanitizeProcessLine(raw);
            if (ui::trimStart(line, ui::isWhiteSpace).empty()) return;
            controller.add(InstallOutputLine{std::move(line)});
        };
        auto pumped = co_await tailer.pump(sink);
        if (!pumped) std::fprintf(stderr, "reading the log failed: %s\n", pumped.error().text().c_str());
        tailer.flush(sink);
        controller.add(InstallFinished{0});
        controller.close();
    }

    std::string _logFile;
};

// The tailer and the line cleaning of the real path, without the event
// stream: every delivered line is cleaned, tested for blankness and counted.
ui::Task<void> tailOnly(std::string logFile, std::size_t& lines, bool& done) {
    kavro::LogTailer tailer(std::move(logFile));
    const auto sink = [&lines](std::string_view raw) {
        std::string line = kavro::sanitizeProcessLine(raw);
        if (ui::trimStart(line, ui::isWhiteSpace).empty()) return;
        ++lines;
    };
    auto pumped = co_await tailer.pump(sink);
    if (!pumped) std::fprintf(stderr, "reading the log failed: %s\n", pumped.error().text().c_str());
    tailer.flush(sink);
    done = true;
}

// Takes the events of a run the way the controller does and counts its
// output lines, without appending or publishing anything.
ui::Task<void> countEvents(ui::Stream<InstallEvent> events, std::size_t& lines, bool& done) {
    while (auto event = co_await events.next()) {
        if (std::holds_alternative<InstallOutputLine>(*event)) ++lines;
    }
    done = true;
}

// A run whose events were all queued before it was asked for, so that a
// measurement of the controller leaves out how they were made.
class QueuedService : public kavro::InstallService {
public:
    explicit QueuedService(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) _controller.add(InstallOutputLine{lineText(i)});
        _controller.add(InstallFinished{0});
        _controller.close();
    }

    ui::Task<std::expected<void, ui::FileError>> stagePayload() override {
        co_return std::expected<void, ui::FileError>{};
    }

    ui::Stream<InstallEvent> run(kavro::InstallConfig) override { return _controller.stream(); }

private:
    ui::StreamController<InstallEvent> _controller;
};

std::string benchLogPath(std::size_t count) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return ui::fromWide(folder) + "kavro_bench_" + std::to_string(count) + ".log";
}

// The log as the install script leaves it: UTF-8 lines ending in CR LF.
bool writeBenchLog(const std::string& path, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += lineText(i) + "\r\n";
    return ui::writeFileSync(path, ui::bytesOf(text)).has_value();
}

// The naive controller: the same per-line work as InstallerNotifier, with a
// log that is copied whole for every line.
struct NaiveState {
    kavro::InstallPhase phase = kavro::InstallPhase::running;
    std::vector<kavro::InstallLogLine> log;
    double progress = 0.1;
    std::string statusText;
};

class NaiveNotifier : public ui::Notifier<NaiveState> {
public:
    NaiveState build() override { return {}; }

    ui::Task<void> consume(ui::Stream<InstallEvent> events) {
        while (auto event = co_await events.next()) {
            if (auto* output = std::get_if<InstallOutputLine>(&*event)) appendLine(std::move(output->line));
            else break;
        }
        NaiveState done = state();
        done.phase = kavro::InstallPhase::success;
        setState(std::move(done));
    }

private:
    void appendLine(std::string raw) {
        const NaiveState& current = state();
        kavro::InstallLogLine line = kavro::InstallLogLine::parse(std::move(raw));
        NaiveState next{.phase = current.phase, .log = current.log, .progress = current.progress,
                        .statusText = current.statusText};
        if (line.level != kavro::LogLevel::plain) {
            next.progress = std::min(current.progress + 0.06, 0.95);
            next.statusText = line.text;
        }
        next.log.push_back(std::move(line));
        setState(std::move(next));
    }
};

const ui::NotifierProvider<NaiveNotifier> naiveProvider{"naiveProvider"};

struct Memory {
    double workingSetMb;
    double peakWorkingSetMb;
    double peakPrivateMb;
};

// User plus kernel time of this process: the machine that runs the benchmark
// may be busy, and then wall time says more about the neighbours.
double cpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) * 100e-9;
}

Memory memory() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    return {counters.WorkingSetSize / 1048576.0, counters.PeakWorkingSetSize / 1048576.0,
            counters.PeakPagefileUsage / 1048576.0};
}

int measure(const std::string& mode, std::size_t count) {
    auto service = std::make_shared<LineService>(count);
    ui::ProviderContainer container({kavro::installServiceProvider.overrideWithValue(service)});
    std::size_t publishes = 0;
    std::size_t lastSize = 0;

    ui::EventLoop::instance();  // its window is created once, outside the measurement
    const std::string logPath = benchLogPath(count);
    const bool readsLog = mode == "tailer" || mode == "read" || mode == "tail" || mode == "stream";
    if (readsLog && !ui::fileExistsSync(logPath) && !writeBenchLog(logPath, count)) {
        std::fprintf(stderr, "could not write %s\n", logPath.c_str());
        return 1;
    }
    // Made before the clock starts: its constructor queues every event.
    std::shared_ptr<QueuedService> queued;
    if (mode == "controller") queued = std::make_shared<QueuedService>(count);
    std::vector<std::size_t> lengths;
    if (mode == "keep")
        for (std::size_t i = 0; i < count; ++i) lengths.push_back(lineText(i).size());
    bool finished = false;
    // A whole installation through the real controller with `installer` as
    // its service, watched as a page would watch it.
    const auto install = [&](std::shared_ptr<kavro::InstallService> installer) {
        ui::ProviderContainer installing({kavro::installServiceProvider.overrideWithValue(std::move(installer))});
        auto watch = installing.watch(kavro::installerProvider, [&](const kavro::InstallState& s) {
            ++publishes;
            lastSize = s.log.size();
            finished = s.phase == kavro::InstallPhase::success;
        });
        ui::spawn(installing.notifier(kavro::installerProvider).start({"acme.pbx.kavro.example", "0123456789"}));
        ui::EventLoop::instance().runUntil([&] { return finished; }, std::chrono::minutes(10));
    };
    const Memory before = memory();
    const double cpuBegin = cpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    if (mode == "shared") {
        auto watch = container.watch(kavro::installerProvider, [&](const kavro::InstallState& s) {
            ++publishes;
            lastSize = s.log.size();
            finished = s.phase == kavro::InstallPhase::success;
        });
        ui::spawn(container.notifier(kavro::installerProvider).start({"acme.pbx.kavro.example", "0123456789"}));
        while (!finished) ui::EventLoop::instance().drainPosted();
    } else if (mode == "tailer") {
        install(std::make_shared<TailerService>(logPath));
    } else if (mode == "tail") {
        ui::spawn(tailOnly(logPath, lastSize, finished));
        ui::EventLoop::instance().runUntil([&] { return finished; }, std::chrono::minutes(10));
        publishes = 0;
    } else if (mode == "stream") {
        TailerService tailing(logPath);
        ui::spawn(countEvents(tailing.run({}), lastSize, finished));
        ui::EventLoop::instance().runUntil([&] { return finished; }, std::chrono::minutes(10));
    } else if (mode == "controller") {
        install(queued);
    } else if (mode == "keep") {
        kavro::InstallLog log;
        std::vector<kavro::InstallLogLine> batch;
        for (std::size_t i = 0; i < count; ++i) {
            batch.push_back({std::string(lengths[i], 'x'), kavro::LogLevel::plain});
            if (batch.size() == 4096 || i + 1 == count) log = log.appendAll(std::exchange(batch, {}));
        }
        lastSize = log.size();
    } else if (mode == "read") {
        auto file = ui::readFileSync(logPath);
        if (!file) return 1;
        const std::string text = ui::decodeUtf8Lenient(*file);
        std::size_t characters = 0;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t lf = text.find('\n', start);
            if (lf == std::string::npos) lf = text.size();
            characters += lf - start;
            ++lastSize;
            start = lf + 1;
        }
        publishes = characters > 0 ? 1 : 0;
    } else {
        auto watch = container.watch(naiveProvider, [&](const NaiveState& s) {
            ++publishes;
            lastSize = s.log.size();
            finished = s.phase == kavro::InstallPhase::success;
        });
        ui::spawn(container.notifier(naiveProvider).consume(service->run({})));
        while (!finished) ui::EventLoop::instance().drainPosted();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double cpu = cpuSeconds() - cpuBegin;
    const Memory after = memory();

    if (lastSize != count) {
        std::fprintf(stderr, "expected %zu lines in the last state, got %zu\n", count, lastSize);
        return 1;
    }
    std::printf("%s %zu %.9f %.9f %.1f %.1f %.1f %zu\n", mode.c_str(), count, seconds, cpu, before.workingSetMb,
                after.peakWorkingSetMb, after.peakPrivateMb, publishes);
    return 0;
}

struct Result {
    std::string mode;
    std::size_t lines = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    double startWorkingSetMb = 0;
    double peakWorkingSetMb = 0;
    double peakPrivateMb = 0;
    std::size_t publishes = 0;
};

// Runs this program again with `mode` and `count` and reads its result line.
bool runChild(const std::string& mode, std::size_t count, Result& result) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + std::wstring(mode.begin(), mode.end()) + L" " +
                               std::to_wstring(count);

    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return false;
    }
    std::string output;
    char buffer[512];
    DWORD read = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0) output.append(buffer, read);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);

    char name[16] = {};
    return exitCode == 0 && std::sscanf(output.c_str(), "%15s %zu %lf %lf %lf %lf %lf %zu", name, &result.lines,
                                        &result.seconds, &result.cpuSeconds, &result.startWorkingSetMb, &result.peakWorkingSetMb,
                                        &result.peakPrivateMb, &result.publishes) == 8 &&
           (result.mode = name, true);
}

void print(const char* label, const Result& r) {
    std::printf("%-32s %8zu lines  wall %9.3f s = %9.1f ns/line  cpu %9.3f s = %9.1f ns/line\n", label, r.lines,
                r.seconds, r.seconds * 1e9 / double(r.lines), r.cpuSeconds, r.cpuSeconds * 1e9 / double(r.lines));
    std::printf("%-32s working set %6.1f MB at start, peak %6.1f MB; peak private %6.1f MB\n", "", r.startWorkingSetMb,
                r.peakWorkingSetMb, r.peakPrivateMb);
}

}  // namespace

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int main(int argc, char** argv) {
    const bool oneMeasurement = argc == 3 && !std::isdigit(static_cast<unsigned char>(argv[1][0]));
    if (oneMeasurement) return measure(argv[1], std::strtoull(argv[2], nullptr, 10));

    std::size_t naiveLines = 100000;
    if (argc >= 2) naiveLines = std::strtoull(argv[1], nullptr, 10);
    const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5;
    constexpr std::size_t logLines = 1000000;

    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The log file is written once, by a first "read", outside the figures.
    Result warmUp;
    if (!runChild("read", logLines, warmUp)) {
        std::fprintf(stderr, "writing the log failed\n");
        return 1;
    }
    // The pieces of the real path, measured in the same rounds as the two
    // figures of the ratio.
    struct Piece {
        const char* mode;
        const char* label;
        std::vector<double> wall;
        std::vector<double> cpu;
        std::size_t publishes = 0;
    };
    Piece pieces[] = {
        {"tailer", "real path"}, {"read", "read only"}, {"tail", "tailer + cleaning"},
        {"stream", "... + event stream"}, {"controller", "controller only"}, {"keep", "keeping the lines"},
    };
    std::vector<double> ratios, cpuRatios;
    Result tailer, read;
    for (int i = 0; i < runs; ++i) {
        for (Piece& piece : pieces) {
            Result r;
            if (!runChild(piece.mode, logLines, r)) {
                std::fprintf(stderr, "a measurement (%s) failed\n", piece.mode);
                return 1;
            }
            piece.wall.push_back(r.seconds);
            piece.cpu.push_back(r.cpuSeconds);
            piece.publishes = r.publishes;
            if (piece.mode == std::string("tailer")) tailer = r;
            if (piece.mode == std::string("read")) read = r;
        }
        ratios.push_back(tailer.seconds / read.seconds);
        cpuRatios.push_back(tailer.cpuSeconds / read.cpuSeconds);
    }
    (void)ui::deleteFileSync(benchLogPath(logLines));
    print("log file -> tailer -> controller", tailer);
    print("read + decode + split only", read);
    std::printf("%zu lines, %d runs each, medians: real path %.3f s (cpu %.3f s), read only %.3f s (cpu %.3f s)\n",
                logLines, runs, median(pieces[0].wall), median(pieces[0].cpu), median(pieces[1].wall),
                median(pieces[1].cpu));
    std::printf("ingestion ratio (real path / read only), median of per-run ratios: %.2f x  [target <= 2 x]\n",
                median(ratios));
    std::printf("ingestion ratio in cpu time, median of per-run ratios:            %.2f x\n", median(cpuRatios));

    // Each piece as the difference of the medians of two measurements that
    // differ by that piece alone; "controller only" is measured by itself.
    const auto perLine = [&](const std::vector<double>& v) { return median(v) * 1e9 / double(logLines); };
    std::printf("breakdown per line (medians of %d runs), wall / cpu ns per line:\n", runs);
    for (const Piece& piece : pieces)
        std::printf("  %-20s %-10s %8.1f / %8.1f   publishes %zu\n", piece.label, piece.mode, perLine(piece.wall),
                    perLine(piece.cpu), piece.publishes);
    const auto step = [&](const char* label, const Piece& with, const Piece& without) {
        std::printf("  = %-36s %8.1f / %8.1f\n", label, perLine(with.wall) - perLine(without.wall),
                    perLine(with.cpu) - perLine(without.cpu));
    };
    std::printf("  = %-36s %8.1f / %8.1f\n", "read, decode, split (the floor)", perLine(pieces[1].wall),
                perLine(pieces[1].cpu));
    step("tailer + cleaning above the floor", pieces[2], pieces[1]);
    step("event stream hand-over", pieces[3], pieces[2]);
    step("controller: append + publish", pieces[0], pieces[3]);
    // Measured alone, with a text made for every line: not a share of the
    // step above, which takes its texts from the service.
    std::printf("  (keeping lines alone, texts made: keep) %7.1f / %8.1f\n", perLine(pieces[5].wall),
                perLine(pieces[5].cpu));

    Result shared1m, shared, naive;
    if (!runChild("shared", logLines, shared1m) || !runChild("shared", naiveLines, shared) ||
        !runChild("naive", naiveLines, naive)) {
        std::fprintf(stderr, "a measurement failed\n");
        return 1;
    }
    print("shared-prefix log (controller)", shared1m);
    print("shared-prefix log (controller)", shared);
    print("naive copy-per-line log", naive);
    std::printf("naive / shared-prefix for %zu lines: %.1f x wall time, %.1f x cpu time\n", naiveLines,
                naive.seconds / shared.seconds, naive.cpuSeconds / shared.cpuSeconds);
    return 0;
}
