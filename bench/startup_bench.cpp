// Start-up and idle cost of the wizard, measured from outside its process.
//
//   startup_bench.exe [RUNS] [--wizard WIZARD] [--compare OTHER] [--setup SETUP]   start-up figures
//   startup_bench.exe idle SECONDS                                 the wizard left idle, for tools/bench.sh
//
// Start-up: the time from CreateProcess to the program's first visible
// top-level window, for the wizard (WIZARD, by default this build's
// dist/kavro_tunnel.exe; tools/bench.sh passes the release archive's,
// stripped of debug information as users receive it) and for
// bare_window.exe, the least a Direct2D window program does, drawing
// through a DC render target and, as a second reference, through a window
// render target. All show their window only
// once the first frame is drawn, so the same event ends every clock. They
// are started alternately, RUNS times each, and compared by the median of
// the per-run ratios. With --compare, OTHER (the kavro_tunnel.exe of
// another build, its distribution folder complete) takes its turn in every
// run as well, so that two builds are compared under the same load. With
// --setup, SETUP (a Setup file carrying the same distribution folder) takes
// its turn too: its clock ends at the first painted window of the wizard it
// unpacks and starts, so the ratio to WIZARD is what unpacking adds. The
// elevation test that the wizard must wait for
// before it draws anything (`net session`) is timed the same way, from
// start to exit, to show its share.
//
// Idle: the wizard is started and left alone on the welcome page. A line
// "idle welcome" says that the page is shown and has settled; SECONDS plus
// one later the bench moves on to the details page with the keyboard, where
// the focused domain field's caret blinks (for the caret timeout), and says
// "idle details" once it has settled and the caret has stopped blinking;
// SECONDS plus one later the wizard is closed. Wine does not report another process's CPU times, so
// tools/bench.sh reads them from the host's /proc.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::wstring folderOfThisProgram() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

constexpr wchar_t kWizardClass[] = L"KavroTunnelSetupWindow";
constexpr wchar_t kBareClass[] = L"BareDirect2DWindow";

struct Started {
    PROCESS_INFORMATION process{};
    HWND window = nullptr;
    double seconds = -1;  // to the first visible window, or to exit
};

struct Search {
    DWORD processId;  // 0: a window of any process (the Setup file's wizard is its child)
    HWND found;
    // The program's main window class: only that window's showing ends the
    // clock, whatever other top-level windows the program makes before it
    // (the wizard's view, say, is one until the host puts it into its
    // window).
    const wchar_t* windowClass = nullptr;
};

BOOL CALLBACK findVisible(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if ((search->processId == 0 || owner == search->processId) && IsWindowVisible(window) &&
        (!search->windowClass || std::wcscmp(name, search->windowClass) == 0)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Starts `program` (its output discarded) and waits (at most a minute) for its first visible
// top-level window, or, with `untilExit`, for its end.
bool start(const std::wstring& program, const std::wstring& arguments, const wchar_t* windowClass, bool untilExit,
           Started& started, bool childsWindow = false) {
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    const auto begin = Clock::now();
    const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                       nullptr, &startup, &started.process);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!created) return false;
    const auto deadline = begin + std::chrono::minutes(1);
    for (;;) {
        if (untilExit) {
            if (WaitForSingleObject(started.process.hProcess, 1) == WAIT_OBJECT_0) break;
        } else {
            Search search{childsWindow ? 0 : started.process.dwProcessId, nullptr, windowClass};
            EnumWindows(findVisible, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                started.window = search.found;
                break;
            }
            if (WaitForSingleObject(started.process.hProcess, 1) == WAIT_OBJECT_0) return false;
        }
        if (Clock::now() > deadline) return false;
    }
    started.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return true;
}

void stop(Started& started) {
    if (started.window) PostMessageW(started.window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(started.process.hProcess, 5000) != WAIT_OBJECT_0) {
        TerminateProcess(started.process.hProcess, 1);
        WaitForSingleObject(started.process.hProcess, 5000);
    }
    CloseHandle(started.process.hProcess);
    CloseHandle(started.process.hThread);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::wstring netProgram() {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\net.exe";
}

// The engine's view window inside one of the process's top-level windows.
HWND findView(DWORD processId) {
    Search search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* search = reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != search->processId) return TRUE;
            search->found = FindWindowExW(window, nullptr, L"KavroWidgetView", nullptr);
            return search->found ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Leaves the wizard idle on its first page; see the top of this file.
int idle(double seconds) {
    const std::wstring wizard = folderOfThisProgram() + L"..\\dist\\kavro_tunnel.exe";
    Started w;
    if (!start(wizard, L"", kWizardClass, false, w)) {
        std::fprintf(stderr, "kavro_tunnel.exe showed no window\n");
        return 1;
    }
    Sleep(2000);  // the window's completion steps and the first frames settle
    std::printf("idle welcome\n");
    Sleep(DWORD((seconds + 1) * 1000));
    // On to the details page as a keyboard user goes: the focus starts on
    // "Install", so Enter alone presses it (a Tab first would move on to
    // "Cancel" and close the wizard). The domain field takes the focus, so
    // its caret blinks there, for the system's caret timeout.
    if (HWND view = findView(w.process.dwProcessId)) {
        PostMessageW(view, WM_KEYDOWN, VK_RETURN, 1);
        PostMessageW(view, WM_KEYUP, VK_RETURN, 1u | 3u << 30);
        // The page transition ends, and the caret blinks for the caret
        // timeout from when the field took the focus; the figure is the
        // page's once the caret stays shown (every blink draws a frame,
        // which costs what drawing costs).
        DWORD caretTimeout = 0;
        if (!SystemParametersInfoW(0x2022 /* SPI_GETCARETTIMEOUT */, 0, &caretTimeout, 0) || caretTimeout == 0) {
            caretTimeout = 5000;
        }
        Sleep(2300 + caretTimeout);
        if (WaitForSingleObject(w.process.hProcess, 0) == WAIT_OBJECT_0 || !IsWindow(view)) {
            std::fprintf(stderr, "the wizard closed instead of showing the details page\n");
            stop(w);
            return 1;
        }
        std::printf("idle details\n");
        Sleep(DWORD((seconds + 1) * 1000));
    } else {
        std::fprintf(stderr, "the wizard's view window was not found\n");
    }
    stop(w);
    std::printf("idle done\n");
    return 0;
}

struct Program {
    const char* name;
    std::wstring path;
    std::wstring arguments;
    const wchar_t* windowClass;
    std::vector<double> seconds;
    bool childsWindow = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 3 && std::string(argv[1]) == "idle") return idle(std::atof(argv[2]));
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::wstring here = folderOfThisProgram();
    Program bare{"bare (DC target)", here + L"bare_window.exe", L"", kBareClass, {}};
    Program bareHwnd{"bare (window target)", here + L"bare_window.exe", L"hwnd", kBareClass, {}};
    Program wizard{"wizard", here + L"..\\dist\\kavro_tunnel.exe", L"", kWizardClass, {}};
    Program other{"other wizard", L"", L"", kWizardClass, {}};
    Program setupFile{"Setup file", L"", L"", kWizardClass, {}, true};
    if (argc > 2 && argc % 2 != 0) {
        std::fprintf(stderr, "usage: startup_bench.exe [RUNS] [--wizard WIZARD] [--compare OTHER] [--setup SETUP]\n");
        return 2;
    }
    for (int i = 2; i + 1 < argc; i += 2) {
        wchar_t path[MAX_PATH] = {};
        MultiByteToWideChar(CP_ACP, 0, argv[i + 1], -1, path, MAX_PATH);
        if (std::string(argv[i]) == "--compare") {
            other.path = path;
        } else if (std::string(argv[i]) == "--setup") {
            setupFile.path = path;
        } else if (std::string(argv[i]) == "--wizard") {
            wizard.path = path;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    std::vector<Program*> programs{&bare, &wizard, &bareHwnd};
    if (!other.path.empty()) programs.push_back(&other);
    if (!setupFile.path.empty()) programs.push_back(&setupFile);

    std::vector<double> netTimes, ratios, hwndRatios, otherRatios, setupRatios;
    for (int i = 0; i < runs; ++i) {
        std::printf("run %d:", i + 1);
        for (Program* program : programs) {
            Started started;
            if (!start(program->path, program->arguments, program->windowClass, false, started, program->childsWindow)) {
                std::fprintf(stderr, "\n%s showed no window\n", program->name);
                return 1;
            }
            stop(started);
            program->seconds.push_back(started.seconds);
            std::printf("  %s %.0f ms", program->name, started.seconds * 1e3);
        }
        Started net;
        if (start(netProgram(), L"session", nullptr, true, net)) netTimes.push_back(net.seconds);
        stop(net);
        std::printf("  net session %.0f ms\n", net.seconds * 1e3);
        ratios.push_back(wizard.seconds.back() / bare.seconds.back());
        hwndRatios.push_back(wizard.seconds.back() / bareHwnd.seconds.back());
        if (!other.seconds.empty()) otherRatios.push_back(other.seconds.back() / bare.seconds.back());
        if (!setupFile.seconds.empty()) setupRatios.push_back(setupFile.seconds.back() / wizard.seconds.back());
    }
    std::printf("start-up to the first painted window, medians of %d runs:", runs);
    for (Program* program : programs)
        std::printf("  %s %.0f ms", program->name, median(program->seconds) * 1e3);
    std::printf("\n");
    if (!netTimes.empty())
        std::printf("  the elevation test the wizard waits for first (net session): %.0f ms\n",
                    median(netTimes) * 1e3);
    std::printf("start-up ratio (wizard / bare, same DC target), median of per-run ratios: %.2f x  [target <= 1.2 x]\n",
                median(ratios));
    std::printf("start-up ratio (wizard / bare with a window render target): %.2f x\n", median(hwndRatios));
    if (!otherRatios.empty())
        std::printf("start-up ratio (other wizard / bare, same DC target): %.2f x\n", median(otherRatios));
    if (!setupRatios.empty())
        std::printf("start-up ratio (Setup file / the same wizard unpacked): %.2f x  [target <= 1.15 x]; "
                    "Setup file / bare: %.2f x\n",
                    median(setupRatios), median(setupFile.seconds) / median(bare.seconds));
    return 0;
}
