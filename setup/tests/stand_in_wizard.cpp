// A stand-in for kavro_tunnel.exe inside the test Setup files. It writes what
// it was given to the file named by KAVRO_STAND_IN_REPORT, one "key=value"
// line each (UTF-8): its own path, KAVRO_SETUP_PATH, each argument, the
// carried data file beside it and, with --read-stdin, standard input. Then it
// writes a line to standard output and error, and ends with --exit <code>
// (0 when not given), or waits to be ended with --wait.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::wstring variable(const wchar_t* name) {
    wchar_t buffer[32768];
    DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    return length && length < 32768 ? std::wstring(buffer, length) : std::wstring(L"<unset>");
}

std::string readAll(HANDLE handle) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (handle && handle != INVALID_HANDLE_VALUE && ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got)
        text.append(buffer, got);
    return text;
}

void say(DWORD which, const char* text) {
    HANDLE handle = GetStdHandle(which);
    DWORD written = 0;
    if (handle && handle != INVALID_HANDLE_VALUE)
        WriteFile(handle, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t self[32768];
    DWORD length = GetModuleFileNameW(nullptr, self, 32768);
    std::wstring path(self, length);
    std::wstring folder = path.substr(0, path.find_last_of(L'\\'));

    std::string report = "exe=" + utf8(path) + "\npid=" + std::to_string(GetCurrentProcessId()) +
                         "\nsetup=" + utf8(variable(L"KAVRO_SETUP_PATH")) + "\n";
    int code = 0;
    bool wait = false, readStdin = false;
    for (int i = 1; i < argc; ++i) {
        report += "arg=" + utf8(argv[i]) + "\n";
        if (std::wcscmp(argv[i], L"--exit") == 0 && i + 1 < argc) code = _wtoi(argv[i + 1]);
        if (std::wcscmp(argv[i], L"--wait") == 0) wait = true;
        if (std::wcscmp(argv[i], L"--read-stdin") == 0) readStdin = true;
    }
    HANDLE carried = CreateFileW((folder + L"\\data\\carried.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    std::string data = readAll(carried);
    if (carried != INVALID_HANDLE_VALUE) CloseHandle(carried);
    while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.pop_back();
    report += "carried=" + data + "\n";
    if (readStdin) report += "stdin=" + readAll(GetStdHandle(STD_INPUT_HANDLE)) + "\n";

    std::wstring reportPath = variable(L"KAVRO_STAND_IN_REPORT");
    HANDLE out = CreateFileW(reportPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE) {
        WriteFile(out, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
        CloseHandle(out);
    }
    say(STD_OUTPUT_HANDLE, "stand-in wizard output\n");
    say(STD_ERROR_HANDLE, "stand-in wizard error\n");
    if (wait) Sleep(INFINITE);
    return code;
}
