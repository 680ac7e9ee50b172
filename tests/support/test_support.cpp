#include "test_support.h"

#include <sddl.h>

#include "ui/async/event_loop.h"

namespace kavro_test {

std::wstring currentUserSidText() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    alignas(TOKEN_USER) unsigned char buffer[256] = {};
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size);
    CloseHandle(token);
    LPWSTR text = nullptr;
    if (!read || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return {};
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

ScopedRegistryValue::ScopedRegistryValue(std::wstring key, std::wstring name)
    : _key(std::move(key)), _name(std::move(name)) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, _key.c_str(), _name.c_str(), RRF_RT_ANY, &_type, nullptr, &size) ==
        ERROR_SUCCESS) {
        _data.resize(size);
        _existed = RegGetValueW(HKEY_CURRENT_USER, _key.c_str(), _name.c_str(), RRF_RT_ANY, &_type, _data.data(),
                                &size) == ERROR_SUCCESS;
        _data.resize(size);
    }
}

ScopedRegistryValue::~ScopedRegistryValue() {
    if (_existed) {
        RegSetKeyValueW(HKEY_CURRENT_USER, _key.c_str(), _name.c_str(), _type, _data.data(),
                        static_cast<DWORD>(_data.size()));
    } else {
        remove();
    }
}

void ScopedRegistryValue::setDword(DWORD value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, _key.c_str(), _name.c_str(), REG_DWORD, &value, sizeof(value));
}

void ScopedRegistryValue::setString(const std::wstring& value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, _key.c_str(), _name.c_str(), REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void ScopedRegistryValue::remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, _key.c_str(), _name.c_str()); }

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        ui::EventLoop::instance().drainPosted();
        if (done()) return true;
        // Checked after done(), so even a zero timeout pumps once and asks once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Wakes on new input or after 10 ms, so a condition that changes without a message is
        // still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

std::wstring thisExecutable() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// For the value "1" the call returns 2, the size with terminator; for an unset variable, 0.
bool isChild() { return GetEnvironmentVariableW(L"KAVRO_TEST_CHILD", nullptr, 0) > 0; }

std::optional<std::string> runChild(const std::wstring& test, const std::wstring& arguments, DWORD creationFlags) {
    auto run = runChildWithExitCode(test, arguments, creationFlags);
    if (!run || run->exitCode != 0) return std::nullopt;
    return std::move(run->output);
}

std::optional<ChildRun> runChildWithExitCode(const std::wstring& test, const std::wstring& arguments,
                                             DWORD creationFlags) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return std::nullopt;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine = L"\"" + thisExecutable() + L"\" --gtest_filter=" + test + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // The child gets a copy of this process's environment, so the mark is set just for the launch
    // and cleared right after.
    SetEnvironmentVariableW(L"KAVRO_TEST_CHILD", L"1");
    BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, creationFlags, nullptr, nullptr, &startup,
                                  &process);
    SetEnvironmentVariableW(L"KAVRO_TEST_CHILD", nullptr);
    // While the parent holds a write end, ReadFile would never see the pipe end.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0) output.append(buffer, read);
    CloseHandle(readEnd);
    // Waiting comes after draining the pipe, since a child blocked on a full pipe could not exit.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // The child writes in text mode; its line ends become plain LF here.
    std::erase(output, '\r');
    return ChildRun{exitCode, std::move(output)};
}

}  // namespace kavro_test
