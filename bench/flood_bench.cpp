// A flood of install lines, watched in a real window.
//
//   flood_bench.exe [RUNS [SECONDS [RATE]]]
//
// Each run shows the wizard's pages in a real window (the engine's view, 96
// DPI, the wizard's client size), starts a real installation with the
// product's install service and goes to the progress page, as "Next" does.
// The service runs powershell.exe, which must be the tests' stand-in (the
// bench's own Wine prefix has it; tools/bench.sh makes that prefix): it plays
// a script that appends RATE lines a second (default 10,000) to the install
// log for SECONDS seconds (default 30), every line stamped with the time it
// was written. The log then takes the product's way: the service's log
// poll, the log tailer, the line cleaning, the installer controller, the
// page.
//
// The first half of the flood measures the page left alone:
//   - how many frames after a line reaches the installer's log the page
//     shows it (by design the second frame: the first lays the new rows out
//     below the view, the second has jumped to them), and how long the line
//     took from the log file to the screen (this includes the service's
//     log poll);
// the second half a user who turns the mouse wheel over the log 20 times a
// second, through the system's input (SendInput); each turn scrolls the
// view, so a frame is always wanted:
//   - frames per second, over each second;
//   - how many frames it took to answer each turn (counted from when it was
//     sent to the first frame painted after the window took it).
// Over the whole flood: how much the process's private memory grew against
// the size of the log it now holds. After the flood the script stays quiet
// for 20 s before it ends: the process's CPU time and the frames drawn
// while the progress page waits. The bench's own message loop wakes only
// when one of its timed steps is due (during the flood at least every
// 100 ms), so that its wake-ups are not counted as the page's.
//
// Frames are counted as the window presents them; the figures of RUNS runs
// are reported with their medians. FLOOD_BENCH_TRACE=1 prints every wheel
// turn and every message that kept the thread for more than 40 ms.

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <charconv>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../app/tests/scripted_installer.h"
#include "app.h"
#include "core/router/app_router.h"
#include "features/installer/data/install_service.h"
#include "features/installer/presentation/components/log_view.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "ui/async/event_loop.h"
#include "ui/async/timer.h"
#include "ui/core/component.h"
#include "ui/core/provider_scope.h"
#include "ui/io/files.h"
#include "ui/io/text.h"
#include "ui/text/utf8.h"
#include "ui/view.h"

namespace {

using namespace kavro;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The wizard's client area at 96 DPI.
constexpr int kWidth = 754;
constexpr int kHeight = 515;
// A point inside the log list on the progress page, in client pixels.
constexpr POINT kOverLog{377, 290};
constexpr auto kWheelInterval = std::chrono::milliseconds(50);
// After the flood the script stays quiet this long before it ends: the
// progress page with nothing happening.
constexpr int kIdleSeconds = 20;
// The event that ends the script's quiet (it waits at most two minutes).
constexpr char kQuietEnds[] = "kavro_flood_bench_quiet_ends";

// FLOOD_BENCH_TRACE, read once: the message loop asks for every message.
bool tracing() {
    static const bool trace = std::getenv("FLOOD_BENCH_TRACE") != nullptr;
    return trace;
}

double msSince(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

template <class T>
T median(std::vector<T> v) {
    if (v.empty()) return T{};
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class T>
T maximum(const std::vector<T>& v) {
    return v.empty() ? T{} : *std::max_element(v.begin(), v.end());
}

std::uint64_t preciseNow() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return (std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// The write time the stand-in put at the end of a flood line ("... @T").
std::optional<std::uint64_t> stampOf(std::string_view line) {
    const auto at = line.rfind(" @");
    if (at == std::string_view::npos) return std::nullopt;
    std::uint64_t stamp = 0;
    std::from_chars(line.data() + at + 2, line.data() + line.size(), stamp);
    return stamp;
}

// The process's private memory. Wine leaves PrivateUsage at 0 and reports
// private memory as the page-file usage.
double privateMb() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    return std::max(counters.PrivateUsage, counters.PagefileUsage) / 1048576.0;
}

// The log view on the page, found in the element tree.
LogViewState* findLogView(ui::Element& element) {
    if (auto* stateful = dynamic_cast<ui::StatefulElement*>(&element)) {
        if (auto* log = dynamic_cast<LogViewState*>(&stateful->state())) return log;
    }
    LogViewState* found = nullptr;
    element.visitChildren([&](ui::Element& child) {
        if (!found) found = findLogView(child);
    });
    return found;
}

struct Frame {
    Clock::time_point at;
    bool painted = false;
    std::size_t lastLineShown = 0;  // the log's size when the view stands at its end, else 0
};

// When the window took each wheel turn off its queue (WH_GETMESSAGE).
std::mutex wheelMutex;
std::vector<Clock::time_point> wheelTaken;

LRESULT CALLBACK getMessageHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE && reinterpret_cast<MSG*>(lParam)->message == WM_MOUSEWHEEL) {
        std::lock_guard lock(wheelMutex);
        wheelTaken.push_back(Clock::now());
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

struct RunResult {
    std::size_t lines = 0;
    double floodSeconds = 0;
    std::vector<int> lineLatencyFrames;     // per arrival in the installer's log
    std::vector<double> fileToScreenMs;     // per painted frame that shows a new last line
    std::vector<int> framesPerSecond;       // each whole second of the input half
    std::vector<int> inputLatencyFrames;    // per wheel turn
    std::vector<double> inputLatencyMs;
    double quietFramesPerSecond = 0;
    double memoryGrowthMb = 0;
    double logFileMb = 0;
    double logHeldMb = 0;
    double cpuShare = 0;  // of one core, over the flood
    double idleCpuShare = 0;  // of one core, while the page waits after the flood
    int idleFrames = 0;
};

double cpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) * 100e-9;
}

std::optional<RunResult> runOnce(int seconds) {
    std::unique_ptr<ui::View> view = ui::View::create(kWidth, kHeight);
    if (!view) {
        std::fprintf(stderr, "the view could not be created\n");
        return std::nullopt;
    }
    SetWindowPos(view->hwnd(), HWND_TOP, 0, 0, kWidth, kHeight, SWP_SHOWWINDOW);

    // Staging copies the distribution folder as the uninstaller; this
    // program runs from the bench folder, beside the build's.
    const std::string dist = ui::executableFolder() + "\\..\\dist";
    ui::ProviderContainer container{{installServiceProvider.overrideWithValue(std::make_shared<InstallService>(
        InstallTimings{}, DistributionSource{dist, dist + "\\kavro_tunnel.exe"}))}};
    ui::Router router{appRoutes()};
    view->setRoot(ui::ProviderScope{.container = &container, .child = KavroInstallerApp{.router = &router}});

    // What the installer's log holds, as it grows.
    struct Arrival {
        Clock::time_point at;
        std::size_t size;
    };
    std::vector<Arrival> arrivals;  // the first publish after each frame, with the size of the last one
    bool newSinceFrame = false;
    std::size_t logSize = 0;
    InstallPhase phase = InstallPhase::idle;
    Clock::time_point floodBegin{}, floodEnd{};
    double memoryAtBegin = 0, cpuAtBegin = 0, memoryAtEnd = 0, cpuAtEnd = 0, cpuAtIdle = 0, idleCpu = -1;
    Clock::time_point idleBegin{}, idleEnd{};
    auto watch = container.watch(installerProvider, [&](const InstallState& s) {
        phase = s.phase;
        if (s.log.size() == logSize) return;
        logSize = s.log.size();
        if (floodBegin == Clock::time_point{} && s.log.back().text.find(" @") != std::string::npos) {
            floodBegin = Clock::now();
            memoryAtBegin = privateMb();
            cpuAtBegin = cpuSeconds();
        }
        if (!newSinceFrame) arrivals.push_back({Clock::now(), logSize});
        arrivals.back().size = logSize;
        newSinceFrame = true;
    });

    std::vector<Frame> frames;
    std::size_t linesInLastFrame = 0;
    bool previousEndedAtItsLastLine = false;
    std::function<void()> onFrame = [&] {
        Frame f{.at = Clock::now(), .painted = !view->pipeline().lastFrameAreas().empty()};
        // This runs after the frame's own jump to the rows it laid out, so
        // the frame was painted where the previous one left the view: when
        // that was the end of the previous frame's rows, the frame shows
        // the previous frame's last line at its bottom (and rows added
        // since lie below it, shown by the next frame).
        f.lastLineShown = previousEndedAtItsLastLine ? linesInLastFrame : 0;
        if (ui::Element* root = view->pipeline().root()) {
            if (LogViewState* log = findLogView(*root)) {
                ui::ScrollController& scroll = log->scrollController();
                linesInLastFrame = log->widget().lines.size();
                previousEndedAtItsLastLine = scroll.hasClients() && scroll.offset() >= scroll.maxScrollExtent() - 0.5f;
            }
        }
        frames.push_back(f);
        newSinceFrame = false;
        view->onNextFrame(onFrame);
    };
    view->onNextFrame(onFrame);

    const HANDLE quietEnds = CreateEventW(nullptr, FALSE, FALSE, ui::toWide(kQuietEnds).c_str());
    const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, getMessageHook, nullptr, GetCurrentThreadId());
    {
        std::lock_guard lock(wheelMutex);
        wheelTaken.clear();
    }

    ui::spawn(container.notifier(installerProvider).start({"acme.pbx.kavro.example", "0123456789abcdef"}));
    router.go(kProgressPath);

    // The second half of the flood: a wheel turn every 50 ms, sent from
    // another thread as the system would deliver it.
    std::vector<Clock::time_point> wheelSent;
    std::atomic<bool> stopWheel{false};
    std::atomic<bool> wheelStarted{false};
    std::thread wheel;
    POINT overLog = kOverLog;
    ClientToScreen(view->hwnd(), &overLog);
    const HWND target = view->hwnd();

    const auto deadline = Clock::now() + std::chrono::seconds(seconds + 120);
    MSG msg;
    while (Clock::now() < deadline) {
        if (phase == InstallPhase::success || phase == InstallPhase::failure) break;
        if (floodBegin != Clock::time_point{} && !wheelStarted &&
            Clock::now() >= floodBegin + std::chrono::milliseconds(seconds * 500)) {
            wheelStarted = true;
            // The pointer goes over the log the way a user's does, so that
            // the wheel turns reach the view.
            // Wheel turns go to the window that has the keyboard focus.
            SetForegroundWindow(target);
            SetActiveWindow(target);
            SetFocus(target);
            SetCursorPos(overLog.x, overLog.y);
            INPUT move{.type = INPUT_MOUSE};
            move.mi.dx = overLog.x * 65535 / std::max(1, GetSystemMetrics(SM_CXSCREEN) - 1);
            move.mi.dy = overLog.y * 65535 / std::max(1, GetSystemMetrics(SM_CYSCREEN) - 1);
            move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
            SendInput(1, &move, sizeof(move));
            wheel = std::thread([&] {
                // The pointer reaches its place asynchronously: turns sent
                // before it is there go elsewhere.
                for (int i = 0; i < 200 && !stopWheel; ++i) {
                    POINT at{};
                    GetCursorPos(&at);
                    if (at.x == overLog.x && at.y == overLog.y && WindowFromPoint(at) == target) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                while (!stopWheel) {
                    wheelSent.push_back(Clock::now());
                    INPUT turn{.type = INPUT_MOUSE};
                    turn.mi.dwFlags = MOUSEEVENTF_WHEEL;
                    turn.mi.mouseData = WHEEL_DELTA;
                    SendInput(1, &turn, sizeof(turn));
                    std::this_thread::sleep_for(kWheelInterval);
                }
            });
        }
        // Wakes when the bench's next timed step is due (the wheel's start,
        // the end of the settling and of the quiet period) and while lines
        // come at least every 100 ms; what follows the page's state is
        // looked at after every message. The product's host waits in
        // GetMessage: the bench's own wake-ups must not be counted as the
        // page's.
        const auto waitFrom = Clock::now();
        Clock::time_point due = waitFrom + 100ms;
        if (floodBegin != Clock::time_point{} && !wheelStarted)
            due = std::min(due, floodBegin + std::chrono::milliseconds(seconds * 500));
        if (floodEnd != Clock::time_point{} && idleBegin == Clock::time_point{}) {
            due = floodEnd + 2s;
        } else if (idleBegin != Clock::time_point{} && idleEnd == Clock::time_point{}) {
            due = idleBegin + kIdleSeconds * 1s;
        }
        const auto wait =
            std::max<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(due - waitFrom).count(), 0);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(wait), QS_ALLINPUT);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            const auto t0 = Clock::now();
            const std::size_t framesBefore = frames.size();
            const std::size_t linesBefore = logSize;
            DispatchMessageW(&msg);
            if (tracing() && msSince(t0, Clock::now()) > 40)
                std::printf("dispatch %04x to %s took %.0f ms (%zu frames, %zu lines)\n", msg.message,
                            msg.hwnd == target ? "view" : "other", msSince(t0, Clock::now()), frames.size() - framesBefore,
                            logSize - linesBefore);
        }
        // The flood ends with its last stamped line; the script's closing line
        // follows within a poll.
        if (floodBegin != Clock::time_point{} && floodEnd == Clock::time_point{} && logSize > 0 &&
            container.read(installerProvider).log.back().text.find("Flood finished") != std::string::npos) {
            floodEnd = Clock::now();
            stopWheel = true;
            if (wheel.joinable()) wheel.join();
            memoryAtEnd = privateMb();
            cpuAtEnd = cpuSeconds();
        }
        // Then the page waits with nothing to show: its CPU time, after it
        // has settled.
        const auto now = Clock::now();
        if (floodEnd != Clock::time_point{} && idleBegin == Clock::time_point{} && now >= floodEnd + 2s) {
            idleBegin = now;
            cpuAtIdle = cpuSeconds();
        }
        if (idleBegin != Clock::time_point{} && idleEnd == Clock::time_point{} && now >= idleBegin + kIdleSeconds * 1s) {
            idleEnd = now;
            idleCpu = cpuSeconds() - cpuAtIdle;
            SetEvent(quietEnds);
        }
    }
    stopWheel = true;
    if (wheel.joinable()) wheel.join();
    UnhookWindowsHookEx(hook);
    CloseHandle(quietEnds);
    if (floodEnd == Clock::time_point{}) {
        floodEnd = Clock::now();
        memoryAtEnd = privateMb();
        cpuAtEnd = cpuSeconds();
    }

    const InstallState& last = container.read(installerProvider);
    if (last.phase != InstallPhase::success || floodBegin == Clock::time_point{}) {
        std::fprintf(stderr,
                     "the flood did not run (phase %d, %zu lines): is powershell.exe the tests' stand-in in this "
                     "prefix? Run the bench through tools/bench.sh.\n",
                     int(last.phase), last.log.size());
        if (last.errorMessage) std::fprintf(stderr, "  %s\n", last.errorMessage->c_str());
        return std::nullopt;
    }

    RunResult r;
    r.lines = last.log.size();
    r.floodSeconds = std::chrono::duration<double>(floodEnd - floodBegin).count();
    r.memoryGrowthMb = memoryAtEnd - memoryAtBegin;
    r.cpuShare = (cpuAtEnd - cpuAtBegin) / r.floodSeconds;
    r.idleCpuShare = idleCpu < 0 ? -1 : idleCpu / kIdleSeconds;
    for (const Frame& f : frames) r.idleFrames += f.at >= idleBegin && f.at < idleEnd && idleEnd != Clock::time_point{};
    std::size_t held = 0;
    // The log keeps each line's text and a record of where it is.
    for (InstallLogLineView line : last.log) held += InstallLog::lineRecordBytes + line.text.size();
    r.logHeldMb = held / 1048576.0;
    if (auto size = ui::fileLengthSync(std::string(InstallService::installLog))) r.logFileMb = double(*size) / 1048576.0;

    const Clock::time_point inputBegin = floodBegin + std::chrono::milliseconds(seconds * 500);
    // Line latency, the quiet half: frames presented after a line reached
    // the log until one shows it as the last line.
    int quietFrames = 0;
    for (const Frame& f : frames) quietFrames += f.painted && f.at >= floodBegin && f.at < inputBegin;
    r.quietFramesPerSecond = quietFrames / std::chrono::duration<double>(inputBegin - floodBegin).count();
    for (const Arrival& a : arrivals) {
        if (a.at < floodBegin || a.at >= inputBegin) continue;
        int count = 0;
        for (const Frame& f : frames) {
            if (f.at <= a.at) continue;
            ++count;
            if (f.lastLineShown >= a.size) break;
        }
        r.lineLatencyFrames.push_back(count);
    }
    // From the log file to the screen: the newest line each painted frame
    // shows first, and when it was written.
    {
        std::size_t shownBefore = 0;
        for (const Frame& f : frames) {
            if (f.at < floodBegin || f.at >= inputBegin || !f.painted || f.lastLineShown <= shownBefore) continue;
            shownBefore = f.lastLineShown;
            const auto stamp = stampOf(last.log[f.lastLineShown - 1].text);
            if (!stamp) continue;
            // Frame times are steady-clock points; the stamps are system time.
            // Both are read here once to relate them.
            const double ageNowMs = double(preciseNow() - *stamp) / 1e4;
            r.fileToScreenMs.push_back(ageNowMs - msSince(f.at, Clock::now()));
        }
    }
    // The input half: frames per whole second, and the answer to each turn.
    for (Clock::time_point s = inputBegin; s + std::chrono::seconds(1) <= floodEnd; s += std::chrono::seconds(1)) {
        int count = 0;
        for (const Frame& f : frames) count += f.painted && f.at >= s && f.at < s + std::chrono::seconds(1);
        r.framesPerSecond.push_back(count);
    }
    std::vector<Clock::time_point> taken;
    {
        std::lock_guard lock(wheelMutex);
        taken = wheelTaken;
    }
    if (tracing())
        std::printf("%zu wheel turns sent, %zu taken by the window\n", wheelSent.size(), taken.size());
    for (std::size_t i = 0; i < wheelSent.size() && i < taken.size(); ++i) {
        if (taken[i] >= floodEnd) break;
        int count = 0;
        for (const Frame& f : frames) {
            if (f.at <= wheelSent[i]) continue;
            ++count;
            if (f.at > taken[i] && f.painted) {
                r.inputLatencyFrames.push_back(count);
                r.inputLatencyMs.push_back(msSince(wheelSent[i], f.at));
                if (tracing())
                    std::printf("wheel %zu: taken after %.0f ms, answered after %.0f ms, %d frames\n", i,
                                msSince(wheelSent[i], taken[i]), msSince(wheelSent[i], f.at), count);
                break;
            }
        }
    }
    return r;
}

// The stand-in's script: a line on the console, the flood, a last log line.
bool writeScript(const std::string& path, int seconds, int rate) {
    const std::string text = "out [INFO] Flooding the install log\r\nflood " + std::to_string(rate) + " " +
                             std::to_string(seconds) + "\r\nlog [OK] Flood finished\\r\\n\r\nwait " +
                             std::string(kQuietEnds) + "\r\nexit 0\r\n";
    return ui::writeFileSync(path, ui::bytesOf(text)).has_value();
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(4, std::atoi(argv[2])) : 30;
    const int rate = argc > 3 ? std::max(10, std::atoi(argv[3])) : 10000;

    testing::useDistributionAssets();
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::string script = ui::fromWide(folder) + "kavro_flood_script.txt";
    if (!writeScript(script, seconds, rate)) {
        std::fprintf(stderr, "could not write %s\n", script.c_str());
        return 1;
    }
    SetEnvironmentVariableW(L"KAVRO_DOUBLE_SCRIPT", ui::toWide(script).c_str());

    std::printf("flood: %d lines a second for %d s, then %d s of quiet; %d run(s); 96 DPI, %dx%d\n", rate, seconds,
                kIdleSeconds, runs, kWidth, kHeight);
    std::vector<double> lineMedian, lineMax, fileMs, fpsLowest, fpsMedian, inputMedian, inputMax, inputMs, growth,
        growthToFile, growthToHeld, cpu, quietFps, idleCpu, idleFrames;
    for (int run = 0; run < runs; ++run) {
        const std::optional<RunResult> r = runOnce(seconds);
        if (!r) return 1;
        if (r->inputLatencyFrames.empty() && !r->framesPerSecond.empty()) {
            std::fprintf(stderr, "run %d: no wheel turn reached the window (the display delivered no input to it)\n",
                         run + 1);
            return 1;
        }
        if (r->lineLatencyFrames.empty() || r->framesPerSecond.empty()) {
            std::fprintf(stderr, "run %d measured nothing: %zu arrivals, %zu seconds with the wheel\n", run + 1,
                         r->lineLatencyFrames.size(), r->framesPerSecond.size());
            return 1;
        }
        const int lowest = *std::min_element(r->framesPerSecond.begin(), r->framesPerSecond.end());
        std::printf("run %d: %zu lines in %.1f s, CPU %.0f %% of a core\n", run + 1, r->lines, r->floodSeconds,
                    100 * r->cpuShare);
        std::printf("  left alone: %.1f frames/s; newest line shown %d frames after it reached the log (median; max %d);"
                    " from the log file to the screen %.0f ms (median; max %.0f)\n",
                    r->quietFramesPerSecond, median(r->lineLatencyFrames), maximum(r->lineLatencyFrames),
                    median(r->fileToScreenMs), maximum(r->fileToScreenMs));
        std::printf("  wheel turning: %d frames/s (median; lowest second %d); a turn answered after %d frames (median;"
                    " max %d), %.0f ms (median)\n",
                    median(r->framesPerSecond), lowest, median(r->inputLatencyFrames), maximum(r->inputLatencyFrames),
                    median(r->inputLatencyMs));
        std::printf("  memory +%.1f MB for a log of %.1f MB on disk, %.1f MB held; then %d s quiet: %.2f %% of a core,"
                    " %d frames\n",
                    r->memoryGrowthMb, r->logFileMb, r->logHeldMb, kIdleSeconds, 100 * r->idleCpuShare, r->idleFrames);
        lineMedian.push_back(median(r->lineLatencyFrames));
        lineMax.push_back(maximum(r->lineLatencyFrames));
        fileMs.push_back(median(r->fileToScreenMs));
        fpsLowest.push_back(lowest);
        fpsMedian.push_back(median(r->framesPerSecond));
        quietFps.push_back(r->quietFramesPerSecond);
        inputMedian.push_back(median(r->inputLatencyFrames));
        inputMax.push_back(maximum(r->inputLatencyFrames));
        inputMs.push_back(median(r->inputLatencyMs));
        growth.push_back(r->memoryGrowthMb);
        growthToFile.push_back(r->memoryGrowthMb / std::max(1e-9, r->logFileMb));
        growthToHeld.push_back(r->memoryGrowthMb / std::max(1e-9, r->logHeldMb));
        cpu.push_back(r->cpuShare);
        idleCpu.push_back(r->idleCpuShare);
        idleFrames.push_back(r->idleFrames);
    }
    std::printf("medians of %d run(s):\n", runs);
    std::printf("  frames per second while the wheel turns: %.0f, lowest second %.0f  [target >= 10]\n",
                median(fpsMedian), median(fpsLowest));
    std::printf("  frames per second with the page left alone: %.1f (a frame is drawn only when the log changed)\n",
                median(quietFps));
    std::printf("  newest line shown, frames after it reached the installer's log: median %.0f, max %.0f  [target <= 2]\n",
                median(lineMedian), median(lineMax));
    std::printf("  newest line, log file to screen: %.0f ms (the install service reads the log every %lld ms)\n",
                median(fileMs), static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           InstallTimings{}.poll).count()));
    std::printf("  a wheel turn answered after: median %.0f frames, max %.0f, %.0f ms  [target <= 2 frames]\n",
                median(inputMedian), median(inputMax), median(inputMs));
    std::printf("  private memory growth over the flood: %.1f MB = %.2f x the log file, %.2f x the log as held in"
                " memory  [target: the log's own size]\n",
                median(growth), median(growthToFile), median(growthToHeld));
    std::printf("  CPU over the flood: %.0f %% of one core\n", 100 * median(cpu));
    std::printf("  progress page idle (%d s, the script quiet): %.2f %% of one core, %.0f frames  [target <= 2 %%]\n",
                kIdleSeconds, 100 * median(idleCpu), median(idleFrames));
    (void)ui::deleteFileSync(script);
    return 0;
}
