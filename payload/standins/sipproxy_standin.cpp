// Development stand-in for sipproxy.exe, the Kavro Proxy service program,
// built when the vendor's binary is not supplied (see payload/README.md).
// It is not the proxy: run under the nssm stand-in (as the real proxy runs
// under nssm) it notes on its standard output, which nssm appends to the
// service log, which configuration it was given, and runs until it is
// ended; run as a service of its own it reports "running", notes the same in
// its log, and waits to be stopped. Either way the install scripts can be
// exercised end to end on a development machine.
//
//   sipproxy.exe --config FILE                            (under nssm)
//   sipproxy.exe --service [--log FILE] [--config FILE]   (as the service)
//   sipproxy.exe                                          (prints what it is)

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;
std::wstring logFile, configFile;

void report(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    SetServiceStatus(statusHandle, &status);
}

void note(const std::string& line) {
    if (logFile.empty()) return;
    HANDLE h = CreateFileW(logFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
}

// The PBX domain from the configuration; the auth key is never repeated.
std::string configuredDomain() {
    HANDLE h = CreateFileW(configFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(configuration not readable)";
    char buffer[4096];
    DWORD got = 0;
    ReadFile(h, buffer, sizeof buffer - 1, &got, nullptr);
    CloseHandle(h);
    std::string text(buffer, got);
    auto at = text.find("pbx_domain=");
    if (at == std::string::npos) return "(no pbx_domain)";
    auto end = text.find_first_of("\r\n", at);
    return text.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11);
}

DWORD WINAPI control(DWORD code, DWORD, LPVOID, LPVOID) {
    if (code == SERVICE_CONTROL_STOP || code == SERVICE_CONTROL_SHUTDOWN) {
        report(SERVICE_STOP_PENDING);
        SetEvent(stopEvent);
    }
    return NO_ERROR;
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    statusHandle = RegisterServiceCtrlHandlerExW(L"KavroProxy", control, nullptr);
    if (!statusHandle) return;
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    report(SERVICE_RUNNING);
    note("Kavro Proxy development stand-in running for " + configuredDomain() +
         " (this is not the real proxy; no calls are tunnelled)");
    WaitForSingleObject(stopEvent, INFINITE);
    note("Kavro Proxy development stand-in stopped");
    report(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    bool service = false;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--service") service = true;
        else if (arg == L"--log" && i + 1 < argc) logFile = argv[++i];
        else if (arg == L"--config" && i + 1 < argc) configFile = argv[++i];
    }
    if (!service && !configFile.empty()) {
        std::printf("Kavro Proxy development stand-in running for %s (this is not the real proxy; no calls are "
                    "tunnelled)\n",
                    configuredDomain().c_str());
        std::fflush(stdout);
        Sleep(INFINITE);
        return 0;
    }
    if (!service) {
        std::puts("Kavro Proxy development stand-in. The real sipproxy.exe is supplied with the payload binaries;");
        std::puts("this one only runs as the KavroProxy service and waits to be stopped.");
        return 0;
    }
    wchar_t name[] = L"KavroProxy";
    SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
}
