// A stand-in for the Windows programs that Setup runs (powershell.exe,
// taskkill.exe), and a general child process for the engine's tests. The
// test build installs copies of it under the system folder of the test Wine
// prefix, where Setup looks for the real ones.
//
// What it does is read from a scenario: one command per line.
//
//   out TEXT / err TEXT          TEXT and CR LF on standard output / error
//   out-raw TEXT / err-raw TEXT  TEXT only
//   out-utf16 TEXT / err-utf16   TEXT and CR LF in UTF-16LE; the first such
//                                write on a stream starts with FF FE, as
//                                PowerShell does when it writes UTF-16
//   log TEXT                     appends TEXT to the log file
//   log-file PATH                the log file (C:\KavroProxy\logs\install.log)
//   sleep MS                     waits
//   flood RATE SECONDS           appends RATE lines a second to the log file
//                                for SECONDS seconds, in a piece every 10 ms
//                                (every tenth line tagged "[INFO]", the others
//                                plain); each line ends with its number and
//                                the time it was written, in 100-ns units of
//                                GetSystemTimePreciseAsFileTime, as
//                                "#N @T", so a reader can tell how long it
//                                took to arrive
//   wait NAME                    waits (at most 2 minutes) for the named event
//   signal NAME                  sets the named event
//   echo-args                    writes each received argument as a line
//   read-stdin                   reads standard input to its end
//   record-stdin PATH            reads standard input to its end and appends
//                                what it read to PATH
//   key-file                     reads the file that follows -AuthKeyFile as
//                                the install script does (read access, read,
//                                write and delete sharing, not through a
//                                link) and writes "key-file:" and its bytes
//                                in hexadecimal on standard output; without
//                                such a file "[FAIL] no key file" and exit 2
//   spawn-holder SECONDS         starts a copy of itself that inherits the
//                                standard handles and sleeps SECONDS, and
//                                writes "holder:PID" on standard output
//   hang                         waits (at most 10 minutes) until killed
//   start-file-path [fresh-environment]
//                                starts the program that the -Command text
//                                names with $psi.FileName = '...', with the
//                                arguments of $psi.Arguments = '...', as an
//                                ordinary child, without elevation and without
//                                waiting for it: what "run as administrator"
//                                does where no elevation happens. With
//                                fresh-environment the child gets a new
//                                environment built from the user's profile,
//                                as a copy started through the elevation
//                                prompt does, keeping only the KAVRO_DOUBLE_*
//                                variables that drive the stand-ins
//   show-window                  shows a new top-level window with
//                                SW_SHOWNORMAL, as the program shows its own,
//                                and ends with 1 when it came out minimised,
//                                2 when maximised, 0 otherwise: whether the
//                                system applied a show command given in
//                                STARTUPINFO
//   exit CODE                    ends with CODE (the default end is exit 0)
//
// TEXT understands \n \r \t \0 \\ and \xHH.
//
// Where the scenario comes from:
//   stand_in.exe --run "out a" "exit 3"   the commands as arguments
//   KAVRO_DOUBLE_<ROLE>=file               a scenario file, where ROLE is
//       SCRIPT for powershell.exe with -File, COMMAND for powershell.exe with
//       -Command, otherwise the upper-case program name (TASKKILL, NET, ...).
// Without a scenario the program exits 0 silently.
//
// KAVRO_DOUBLE_RECORD=file appends one line per start: the program name and
// then every argument (CommandLineToArgvW's reading of the command line) as
// hexadecimal UTF-8, separated by tabs. Tests read it to check quoting.
// KAVRO_DOUBLE_RECORD_COMMAND_LINE=file appends the whole command line, as
// the system gives it, in UTF-8 and one line per start.

#include <windows.h>
#include <shellapi.h>
#include <userenv.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string env(const char* name) {
    wchar_t buffer[32768];
    DWORD n = GetEnvironmentVariableW(wide(name).c_str(), buffer, 32768);
    if (n == 0 || n >= 32768) return {};
    return utf8(std::wstring(buffer, n));
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out.push_back(c);
            continue;
        }
        char e = text[++i];
        switch (e) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case '0': out.push_back('\0'); break;
        case '\\': out.push_back('\\'); break;
        case 'x':
            if (i + 2 < text.size()) {
                out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            }
            break;
        default: out.push_back('\\'), out.push_back(e);
        }
    }
    return out;
}

void writeTo(DWORD which, const std::string& bytes) {
    HANDLE h = GetStdHandle(which);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(h, p, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
        p += written;
        left -= written;
    }
}

std::string utf16le(const std::string& text) {
    std::wstring w = wide(text);
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
}

void appendToFile(const std::string& path, const std::string& bytes) {
    std::wstring w = wide(path);
    // Create the folders on the way, as the install script does.
    for (std::size_t i = 3; i < w.size(); ++i)
        if (w[i] == L'\\') CreateDirectoryW(w.substr(0, i).c_str(), nullptr);
    HANDLE h = CreateFileW(w.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

std::uint64_t preciseNow() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return (std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// Writes at `rate` lines a second for `seconds`: each 10-ms piece holds the
// lines that are due by then, so a late piece catches up instead of
// stretching the run.
void flood(const std::string& path, std::uint64_t rate, std::uint64_t seconds) {
    const std::uint64_t total = rate * seconds;
    const ULONGLONG begin = GetTickCount64();
    std::uint64_t written = 0;
    while (written < total) {
        const std::uint64_t elapsedMs = GetTickCount64() - begin;
        const std::uint64_t due = std::min<std::uint64_t>(total, rate * (elapsedMs + 10) / 1000);
        std::string piece;
        for (; written < due; ++written) {
            const std::string stamp = " #" + std::to_string(written) + " @" + std::to_string(preciseNow());
            piece += written % 10 == 0 ? "[INFO] Flood step" + stamp + "\r\n"
                                       : "  flood detail line for the tunnel component" + stamp + "\r\n";
        }
        if (!piece.empty()) appendToFile(path, piece);
        Sleep(10);
    }
}

std::string readWhole(const std::string& path) {
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(h);
    return out;
}

HANDLE namedEvent(const std::string& name) { return CreateEventW(nullptr, FALSE, FALSE, wide(name).c_str()); }

std::string hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) out.push_back(digits[c >> 4]), out.push_back(digits[c & 15]);
    return out;
}

// The value of the single-quoted literal after `start` (which ends with the
// opening quote) in `command`, with its doubled quote characters made single
// again (the apostrophe and the typographic single quotes).
std::string literalAfter(const std::string& command, const std::string& start) {
    auto at = command.find(start);
    if (at == std::string::npos) return {};
    static const std::string quotes[] = {"'", "\xe2\x80\x98", "\xe2\x80\x99", "\xe2\x80\x9a", "\xe2\x80\x9b"};
    std::string path;
    for (std::size_t i = at + start.size(); i < command.size();) {
        const std::string* quote = nullptr;
        for (const auto& q : quotes)
            if (command.compare(i, q.size(), q) == 0) quote = &q;
        if (!quote) {
            path += command[i++];
            continue;
        }
        if (command.compare(i + quote->size(), quote->size(), *quote) != 0) break;  // the closing quote
        path += *quote;
        i += 2 * quote->size();
    }
    return path;
}

// A new environment block from the user's profile, not this process's, as
// the system builds one for a program started through the elevation prompt,
// with the KAVRO_DOUBLE_* variables of this process added so that the
// stand-ins the child starts still follow their scenarios.
std::wstring freshEnvironment() {
    std::wstring block;
    HANDLE token = nullptr;
    void* built = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token) &&
        CreateEnvironmentBlock(&built, token, FALSE)) {
        for (const wchar_t* entry = static_cast<const wchar_t*>(built); *entry; entry += wcslen(entry) + 1)
            block.append(entry).push_back(L'\0');
        DestroyEnvironmentBlock(built);
    }
    if (token) CloseHandle(token);
    wchar_t* own = GetEnvironmentStringsW();
    for (const wchar_t* entry = own; *entry; entry += wcslen(entry) + 1)
        if (_wcsnicmp(entry, L"KAVRO_DOUBLE_", 13) == 0) block.append(entry).push_back(L'\0');
    FreeEnvironmentStringsW(own);
    block.push_back(L'\0');
    return block;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int main() {
    int argc = 0;
    LPWSTR* argvW = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(utf8(argvW[i]));
    LocalFree(argvW);

    wchar_t modulePath[MAX_PATH];
    GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
    std::string program = utf8(modulePath);
    program = program.substr(program.find_last_of('\\') + 1);
    if (program.size() > 4 && upper(program.substr(program.size() - 4)) == ".EXE")
        program.resize(program.size() - 4);

    if (std::string record = env("KAVRO_DOUBLE_RECORD"); !record.empty()) {
        std::string line = program;
        for (std::size_t i = 1; i < args.size(); ++i) line += "\t" + hex(args[i]);
        appendToFile(record, line + "\n");
    }

    if (std::string record = env("KAVRO_DOUBLE_RECORD_COMMAND_LINE"); !record.empty())
        appendToFile(record, utf8(GetCommandLineW()) + "\n");

    std::vector<std::string> commands;
    if (args.size() > 1 && args[1] == "--run") {
        commands.assign(args.begin() + 2, args.end());
    } else {
        std::string role = upper(program);
        for (const auto& a : args) {
            if (a == "-File") role = "SCRIPT";
            if (a == "-Command") role = "COMMAND";
        }
        if (std::string file = env(("KAVRO_DOUBLE_" + role).c_str()); !file.empty()) {
            std::string text = readWhole(file);
            for (std::size_t start = 0; start < text.size();) {
                std::size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                std::string line = text.substr(start, end - start);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                commands.push_back(line);
                start = end + 1;
            }
        }
    }

    std::string logFile = "C:\\KavroProxy\\logs\\install.log";
    bool utf16Started[2] = {false, false};
    for (const std::string& command : commands) {
        if (command.empty() || command[0] == '#') continue;
        auto space = command.find(' ');
        std::string verb = command.substr(0, space);
        std::string rest = space == std::string::npos ? std::string() : command.substr(space + 1);
        if (verb == "out" || verb == "err") {
            writeTo(verb == "out" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, unescape(rest) + "\r\n");
        } else if (verb == "out-raw" || verb == "err-raw") {
            writeTo(verb == "out-raw" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, unescape(rest));
        } else if (verb == "out-utf16" || verb == "err-utf16") {
            int index = verb == "out-utf16" ? 0 : 1;
            std::string bytes = utf16le(unescape(rest) + "\r\n");
            if (!utf16Started[index]) bytes = "\xFF\xFE" + bytes, utf16Started[index] = true;
            writeTo(index == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, bytes);
        } else if (verb == "log") {
            appendToFile(logFile, unescape(rest));
        } else if (verb == "flood") {
            const auto space = rest.find(' ');
            flood(logFile, std::stoull(rest.substr(0, space)), std::stoull(rest.substr(space + 1)));
        } else if (verb == "log-file") {
            logFile = rest;
        } else if (verb == "sleep") {
            Sleep(static_cast<DWORD>(std::stoul(rest)));
        } else if (verb == "wait") {
            HANDLE e = namedEvent(rest);
            WaitForSingleObject(e, 120000);
            CloseHandle(e);
        } else if (verb == "signal") {
            HANDLE e = namedEvent(rest);
            SetEvent(e);
            CloseHandle(e);
        } else if (verb == "echo-args") {
            for (std::size_t i = 1; i < args.size(); ++i) writeTo(STD_OUTPUT_HANDLE, args[i] + "\r\n");
        } else if (verb == "read-stdin") {
            char buffer[4096];
            DWORD got = 0;
            std::string all;
            while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0)
                all.append(buffer, got);
            writeTo(STD_OUTPUT_HANDLE, "stdin:" + std::to_string(all.size()) + "\r\n");
        } else if (verb == "record-stdin") {
            char buffer[4096];
            DWORD got = 0;
            std::string all;
            while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0)
                all.append(buffer, got);
            appendToFile(rest, all);
        } else if (verb == "key-file") {
            std::string path;
            for (std::size_t i = 1; i + 1 < args.size(); ++i)
                if (args[i] == "-AuthKeyFile") path = args[i + 1];
            HANDLE h = path.empty() ? INVALID_HANDLE_VALUE
                                    : CreateFileW(wide(path).c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            BY_HANDLE_FILE_INFORMATION info{};
            if (h != INVALID_HANDLE_VALUE &&
                (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
                CloseHandle(h);
                h = INVALID_HANDLE_VALUE;
            }
            if (h == INVALID_HANDLE_VALUE) {
                writeTo(STD_OUTPUT_HANDLE, "[FAIL] no key file\r\n");
                ExitProcess(2);
            }
            std::string key;
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) key.append(buffer, got);
            CloseHandle(h);
            writeTo(STD_OUTPUT_HANDLE, "key-file:" + hex(key) + "\r\n");
        } else if (verb == "spawn-holder") {
            std::wstring self = modulePath;
            std::wstring commandLine =
                L"\"" + self + L"\" --run \"sleep " + wide(std::to_string(std::stoul(rest) * 1000)) + L"\"";
            STARTUPINFOW startup{};
            startup.cb = sizeof(startup);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
            startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
            PROCESS_INFORMATION started{};
            if (CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &started)) {
                writeTo(STD_OUTPUT_HANDLE, "holder:" + std::to_string(started.dwProcessId) + "\r\n");
                CloseHandle(started.hProcess);
                CloseHandle(started.hThread);
            } else {
                writeTo(STD_OUTPUT_HANDLE, "holder-failed:" + std::to_string(GetLastError()) + "\r\n");
            }
        } else if (verb == "start-file-path") {
            std::string command;
            for (std::size_t i = 1; i + 1 < args.size(); ++i)
                if (args[i] == "-Command") command = args[i + 1];
            std::wstring path = wide(literalAfter(command, "$psi.FileName = '"));
            std::wstring commandLine = L"\"" + path + L"\"";
            if (std::string given = literalAfter(command, "$psi.Arguments = '"); !given.empty())
                commandLine += L" " + wide(given);
            std::wstring environment;
            if (rest == "fresh-environment") environment = freshEnvironment();
            STARTUPINFOW startup{};
            startup.cb = sizeof(startup);
            PROCESS_INFORMATION started{};
            if (CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                               environment.empty() ? nullptr : environment.data(), nullptr, &startup, &started)) {
                CloseHandle(started.hProcess);
                CloseHandle(started.hThread);
            }
        } else if (verb == "show-window") {
            HWND window = CreateWindowExW(0, L"STATIC", L"show-window probe", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200,
                                          nullptr, nullptr, nullptr, nullptr);
            ShowWindow(window, SW_SHOWNORMAL);
            UINT state = (IsIconic(window) ? 1u : 0u) | (IsZoomed(window) ? 2u : 0u);
            DestroyWindow(window);
            ExitProcess(state);
        } else if (verb == "hang") {
            Sleep(600000);
        } else if (verb == "exit") {
            ExitProcess(static_cast<UINT>(std::stoll(rest)));
        }
    }
    return 0;
}
