#include "e2e_support.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kWindowClass[] = L"KavroTunnelSetupWindow";
constexpr wchar_t kBackupSuffix[] = L".kavro-e2e-backup";

// Reverses the hex that stand_in.cpp writes, two digits to a byte: "6e6574" gives "net". A lone
// last digit is dropped, and text that is not hexadecimal makes std::stoi throw.
std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

struct FindWindowOf {
    DWORD pid;
    HWND found = nullptr;
    bool outside = false;  // any process but `pid`
};

BOOL CALLBACK findWindowOf(HWND window, LPARAM param) {
    auto search = reinterpret_cast<FindWindowOf*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    // With outside false this accepts only windows of pid; with outside true the comparison flips
    // and the windows of pid are the ones skipped.
    if ((pid == search->pid) != search->outside && std::wstring(name) == kWindowClass) {
        search->found = window;
        // FALSE ends the enumeration, so the first match in EnumWindows order is the one kept.
        return FALSE;
    }
    return TRUE;
}

// Picks the linked token when this process is elevated and has one, and its own token otherwise.
// Returns a duplicate that the caller must close, or null when opening or duplicating fails.
HANDLE limitedPrimaryToken() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token)) return nullptr;
    HANDLE source = token;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (currentTokenIsElevated() &&
        GetTokenInformation(token, TokenLinkedToken, &linked, sizeof(linked), &size)) {
        source = linked.LinkedToken;
    }
    HANDLE primary = nullptr;
    // CreateProcessAsUserW accepts only a primary token, hence the duplicate even when the source
    // is this process's own token.
    DuplicateTokenEx(source, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &primary);
    // Without a linked token both variables hold the same handle, which must be closed only once.
    if (source != token) CloseHandle(source);
    CloseHandle(token);
    return primary;
}

}  // namespace

fs::path testFolder() { return fs::path(kavro_test::thisExecutable()).parent_path(); }

fs::path distFolder() { return fs::weakly_canonical(testFolder() / ".." / "dist"); }

fs::path systemFolder() {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

fs::path tempFolder() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return folder;
}

bool currentTokenIsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
    CloseHandle(token);
    return ok && elevation.TokenIsElevated;
}

Program::Program(const Launch& launch) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (launch.showCommand) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = *launch.showCommand;
    }
    HANDLE stderrWrite = nullptr;
    if (launch.captureStderr) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        CreatePipe(&_stderrRead, &stderrWrite, &inherit, 0);
        SetHandleInformation(_stderrRead, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdError = stderrWrite;
        startup.hStdOutput = stderrWrite;
        startup.hStdInput = nullptr;
    }
    HANDLE stdinRead = nullptr;
    if (launch.standardInput) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE stdinWrite = nullptr;
        CreatePipe(&stdinRead, &stdinWrite, &inherit, 0);
        SetHandleInformation(stdinWrite, HANDLE_FLAG_INHERIT, 0);
        DWORD written = 0;
        WriteFile(stdinWrite, launch.standardInput->data(), static_cast<DWORD>(launch.standardInput->size()),
                  &written, nullptr);
        CloseHandle(stdinWrite);
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = stdinRead;
    }
    const BOOL inheritHandles = launch.captureStderr || launch.standardInput.has_value();
    std::wstring commandLine = L"\"" + launch.executable.wstring() + L"\"";
    for (const auto& argument : launch.arguments) commandLine += L" \"" + argument + L"\"";
    // Started from another folder: the program must find its files next to
    // itself, never in the current folder.
    std::wstring workingFolder = tempFolder().wstring();
    PROCESS_INFORMATION info{};
    BOOL ok = FALSE;
    if (launch.limitedToken) {
        HANDLE token = limitedPrimaryToken();
        ok = token && CreateProcessAsUserW(token, launch.executable.c_str(), commandLine.data(), nullptr, nullptr,
                                           inheritHandles, 0, nullptr, workingFolder.c_str(), &startup, &info);
        if (token) CloseHandle(token);
    } else {
        ok = CreateProcessW(launch.executable.c_str(), commandLine.data(), nullptr, nullptr, inheritHandles, 0,
                            nullptr, workingFolder.c_str(), &startup, &info);
    }
    if (!ok) _startError = GetLastError();
    if (stderrWrite) CloseHandle(stderrWrite);
    if (stdinRead) CloseHandle(stdinRead);
    if (!ok) return;
    _process = info.hProcess;
    _thread = info.hThread;
    _pid = info.dwProcessId;
}

Program::~Program() {
    if (_process) {
        if (WaitForSingleObject(_process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(_process, 99);
            WaitForSingleObject(_process, 5000);
        }
        CloseHandle(_process);
        CloseHandle(_thread);
    }
    if (_stderrRead) CloseHandle(_stderrRead);
}

HWND Program::window() const {
    FindWindowOf search{_pid};
    EnumWindows(findWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND programWindowOutside(DWORD pid) {
    FindWindowOf search{pid, nullptr, true};
    EnumWindows(findWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void Program::watch() {
    HWND w = window();
    if (w && IsWindowVisible(w)) _everVisible = true;
}

// Polls about every 5 ms. The condition is tested before the deadline, so even a zero timeout
// checks once and a condition met during the last sleep still counts.
bool Program::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        watch();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Keeps this thread's own messages moving (SendInput, focus changes).
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(5);
    }
}

Program::Prepared Program::waitUntilPrepared(unsigned dpi) {
    Prepared result;
    result.prepared = waitFor([&] {
        // Looked up anew in each round, because the window may not exist yet; after a timeout the
        // result holds whatever the last round found, possibly null.
        result.window = window();
        return result.window && preparedDifferences(result.window, dpi).empty();
    });
    return result;
}

std::optional<DWORD> Program::waitForExit(std::chrono::milliseconds timeout) {
    if (!_process) return std::nullopt;
    bool ended = waitFor([&] { return WaitForSingleObject(_process, 0) == WAIT_OBJECT_0; }, timeout);
    if (!ended) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(_process, &code);
    return code;
}

std::string Program::stderrText() {
    std::string text;
    if (!_stderrRead) return text;
    char buffer[4096];
    DWORD available = 0, read = 0;
    while (PeekNamedPipe(_stderrRead, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ReadFile(_stderrRead, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        text.append(buffer, read);
    }
    return text;
}

// An empty result means the window is fully prepared; otherwise each deviation is appended with ";
// " after it.
std::string preparedDifferences(HWND window, unsigned dpi) {
    std::ostringstream out;
    double scale = dpi / 96.0;
    RECT r{};
    GetWindowRect(window, &r);
    long width = r.right - r.left, height = r.bottom - r.top;
    // The size is truncated, not rounded. At 144 dpi the scale is 1.5, giving 1140x810.
    long expectedWidth = static_cast<long>(760 * scale), expectedHeight = static_cast<long>(540 * scale);
    if (width != expectedWidth || height != expectedHeight)
        out << "outer size " << width << "x" << height << " instead of " << expectedWidth << "x" << expectedHeight
            << "; ";

    // Centred in the work area of the display under the cursor, computed in
    // logical pixels as the application does.
    POINT cursor{};
    GetCursorPos(&cursor);
    HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONULL);
    // The cursor can lie outside all displays, in which case the primary one is taken.
    if (!monitor) monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{sizeof(info)};
    GetMonitorInfoW(monitor, &info);
    const RECT& work = info.rcWork;
    // Example: a work area 1920 wide starting at 0, at scale 1.5 with a window 1140 wide, gives 0
    // + 640 - 380 = 260 logical pixels, so 390 physical ones.
    double left = work.left / scale + (work.right - work.left) / scale / 2 - width / scale / 2;
    double top = work.top / scale + ((work.bottom - work.top) / scale / 2 - height / scale / 2);
    long expectedLeft = static_cast<long>(std::trunc(left * scale));
    long expectedTop = static_cast<long>(std::trunc(top * scale));
    // One pixel of tolerance absorbs floating-point error ahead of the truncation.
    if (std::abs(r.left - expectedLeft) > 1 || std::abs(r.top - expectedTop) > 1)
        out << "position " << r.left << "," << r.top << " instead of " << expectedLeft << "," << expectedTop << "; ";

    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    if (style & WS_THICKFRAME) out << "resizable; ";
    if (style & WS_MAXIMIZEBOX) out << "maximisable; ";
    // WS_CAPTION is made of two bits, so the whole mask is compared; a plain test would accept a
    // window with only a border.
    if ((style & WS_CAPTION) != WS_CAPTION || !(style & WS_SYSMENU)) out << "no normal title bar; ";
    if (!IsWindowVisible(window)) out << "hidden; ";
    if (IsIconic(window)) out << "minimised; ";
    if (IsZoomed(window)) out << "maximised; ";
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    if (std::wstring(title) != L"Setup - Kavro Proxy") out << "wrong title; ";
    if (GetForegroundWindow() != window) out << "not in the foreground; ";
    GUITHREADINFO thread{sizeof(thread)};
    // GetFocus reports only the calling thread's focus, so the focus in the other process is read
    // through its GUI thread. Focus on a child window counts too.
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
    if (thread.hwndFocus != window && !IsChild(window, thread.hwndFocus)) out << "no keyboard focus; ";
    return out.str();
}

void closeWithAltF4(HWND window) {
    // SendInput delivers keys to the foreground window, not to a given handle, so the target has
    // to come to the front first.
    SetForegroundWindow(window);
    INPUT keys[4] = {};
    WORD codes[4] = {VK_MENU, VK_F4, VK_F4, VK_MENU};
    for (int i = 0; i < 4; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = codes[i];
        // Entries 0 and 1 press Alt and F4; entries 2 and 3 release F4 and then Alt, so no key
        // stays down for later tests.
        keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    SendInput(4, keys, sizeof(INPUT));
}

// --- stand-ins -------------------------------------------------------------

struct SystemStandIns::Replaced {
    fs::path target;
    bool hadOriginal = false;
    std::unique_ptr<kavro_test::ScopedRegistryValue> override;

    fs::path backup() const { return fs::path(target.wstring() + kBackupSuffix); }
};

SystemStandIns::SystemStandIns() {
    _work = tempFolder() / ("kavro-e2e-standins-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(_work);
    fs::path standIn = testFolder() / "doubles" / "stand_in.exe";
    struct Entry {
        fs::path target;
        const wchar_t* overrideName;
    } entries[] = {
        {systemFolder() / "net.exe", L"net.exe"},
        {systemFolder() / "WindowsPowerShell" / "v1.0" / "powershell.exe", L"powershell.exe"},
    };
    for (const auto& entry : entries) {
        auto replaced = std::make_unique<Replaced>();
        replaced->target = entry.target;
        std::error_code error;
        // A backup left by a run that did not finish is the real original.
        if (fs::exists(replaced->backup())) fs::rename(replaced->backup(), replaced->target, error);
        fs::create_directories(replaced->target.parent_path(), error);
        replaced->hadOriginal = fs::exists(replaced->target);
        if (replaced->hadOriginal) fs::rename(replaced->target, replaced->backup(), error);
        fs::copy_file(standIn, replaced->target, fs::copy_options::overwrite_existing, error);
        // Wine runs its built-in programs of these names unless told to
        // prefer the file in the system folder.
        replaced->override = scopedRegistryString(L"Software\\Wine\\DllOverrides", entry.overrideName, L"native");
        _replaced.push_back(std::move(replaced));
    }
    SetEnvironmentVariableW(L"KAVRO_DOUBLE_RECORD", (_work / "record.txt").c_str());
}

SystemStandIns::~SystemStandIns() {
    SetEnvironmentVariableW(L"KAVRO_DOUBLE_RECORD", nullptr);
    SetEnvironmentVariableW(L"KAVRO_DOUBLE_NET", nullptr);
    SetEnvironmentVariableW(L"KAVRO_DOUBLE_COMMAND", nullptr);
    for (auto& replaced : _replaced) {
        std::error_code error;
        fs::remove(replaced->target, error);
        if (replaced->hadOriginal) fs::rename(replaced->backup(), replaced->target, error);
        replaced->override.reset();
    }
    std::error_code error;
    fs::remove_all(_work, error);
}

void SystemStandIns::scenario(const std::string& role, const std::string& commands) {
    fs::path file = _work / (role + ".txt");
    std::ofstream(file, std::ios::binary) << commands;
    std::wstring variable = L"KAVRO_DOUBLE_" + std::wstring(role.begin(), role.end());
    SetEnvironmentVariableW(variable.c_str(), file.c_str());
}

std::vector<std::vector<std::string>> SystemStandIns::starts() const {
    std::vector<std::vector<std::string>> result;
    std::ifstream in(_work / "record.txt", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) fields.push_back(fields.empty() ? field : unhex(field));
        if (!fields.empty()) result.push_back(std::move(fields));
    }
    return result;
}

SystemStandIns::Hidden::Hidden(fs::path file) : _file(std::move(file)) {
    std::error_code error;
    fs::rename(_file, _file.wstring() + L".kavro-e2e-hidden", error);
    _moved = !error;
}

SystemStandIns::Hidden::~Hidden() {
    std::error_code error;
    if (_moved) fs::rename(_file.wstring() + L".kavro-e2e-hidden", _file, error);
}

std::unique_ptr<SystemStandIns::Hidden> SystemStandIns::withoutPowerShell() {
    return std::make_unique<Hidden>(systemFolder() / "WindowsPowerShell" / "v1.0" / "powershell.exe");
}

void SystemStandIns::clear() {
    std::error_code error;
    fs::remove(_work / "record.txt", error);
}

// --- folders and registry ---------------------------------------------------

DistCopy::DistCopy(const fs::path& folder) : _folder(folder) {
    std::error_code error;
    fs::remove_all(_folder, error);
    fs::create_directories(_folder.parent_path(), error);
    fs::copy(distFolder(), _folder, fs::copy_options::recursive, error);
}

DistCopy::~DistCopy() {
    std::error_code error;
    fs::remove_all(_folder, error);
}

std::unique_ptr<kavro_test::ScopedRegistryValue> scopedRegistryString(std::wstring key, std::wstring name,
                                                                      const std::wstring& value) {
    // Held by pointer so that an owner can end it early with reset(), as ~SystemStandIns does.
    auto scoped = std::make_unique<kavro_test::ScopedRegistryValue>(std::move(key), std::move(name));
    scoped->setString(value);
    return scoped;
}

}  // namespace e2e
